#include "world/robot.h"

namespace sim::world {

using namespace scale;

// What the body did in the substep, its change of velocity in the robot's own
// frame, through a first-order low-pass filter as a real sensor's bandwidth gives it.
void feelAcceleration(Robot& r, double dt) {
    const b2Vec2 now = r.body->GetLinearVelocity();
    const b2Vec2 change = now - r.velocity;
    r.velocity = now;
    const double ax = change.x * kMmPerUnit / dt, ay = change.y * kMmPerUnit / dt, heading = r.heading();
    const double ahead = ax * std::cos(heading) + ay * std::sin(heading);
    const double left = -ax * std::sin(heading) + ay * std::cos(heading);
    const double pass = 1 - std::exp(-dt / kAccelerometerTimeConstant);
    r.accAhead += (ahead - r.accAhead) * pass;
    r.accLeft += (left - r.accLeft) * pass;
}

void senseAcceleration(const Robot& r, NoiseStream& noise, Sensors& v) {
    const auto axis = [&](double mmPerSecondSquared) {
        const double reading = mmPerSecondSquared / kGravity * kOneG + noise.gauss(1);
        return clamp16(std::clamp(reading, -kAccelerometerRange * kOneG, kAccelerometerRange * kOneG));
    };
    noise.skipTo(draws::acceleration);
    v.accX = axis(r.accAhead);
    v.accY = axis(r.accLeft);
    v.accZ = clamp16(kOneG + noise.gauss(1));  // the floor is flat
}

}  // namespace sim::world
