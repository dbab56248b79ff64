#include <functional>

#include "world/robot.h"

namespace sim::world {
namespace {

using namespace scale;

// The reflexes the robot's firmware runs on its own: obstacle avoidance slows
// the wheel away from an obstacle, cliff avoidance stops forward travel at an edge.
WheelSpeeds reflexSpeeds(Robot& r, const std::function<void(Robot&)>& sense) {
    double left = r.command.leftSpeed, right = r.command.rightSpeed;
    if (r.sleeping()) left = right = 0;
    if ((r.command.obstacleAvoidance || r.command.cliffAvoidance) && !r.sleeping()) {
        sense(r);
        const auto& p = r.sensed.prox;
        if (r.command.obstacleAvoidance) {
            // Each side's obstacles slow the wheel on the other side, enough to turn away.
            const double pace = std::max(std::abs(left), std::abs(right));
            const double rightSide = p[0] / 2.0 + p[1] + p[2] / 2.0, leftSide = p[0] / 2.0 + p[7] + p[6] / 2.0;
            left -= pace * std::min(2.0, rightSide / 200.0);
            right -= pace * std::min(2.0, leftSide / 200.0);
        }
        if (r.command.cliffAvoidance) {
            const double edge = kGroundBlack + (kGroundWhite - kGroundBlack) * kCliffGrey;
            const auto& g = r.sensed.ground;
            if (std::any_of(g.begin(), g.end(), [&](std::int16_t v) { return v < edge; })) {
                left = std::min(left, 0.0);
                right = std::min(right, 0.0);
            }
        }
    }
    return {left, right};
}

// Moves v toward goal by at most step.
double approach(double v, double goal, double step) { return v + std::clamp(goal - v, -step, step); }

}  // namespace

WheelSpeeds drive(Robot& r, const MotorFrames& frames, const BodyFigures& figures, double dt, NoiseStream& drift,
                  const std::function<void(Robot&)>& sense) {
    const WheelSpeeds speeds = reflexSpeeds(r, sense);
    // The firmware ramps each wheel toward its commanded speed.
    const double step = figures.accelerationLimit * dt;
    r.leftWheel = approach(r.leftWheel, speeds.left * kSpeedUnit, step);
    r.rightWheel = approach(r.rightWheel, speeds.right * kSpeedUnit, step);
    const double vl = r.leftWheel, vr = r.rightWheel;  // mm/s
    const bool driven = vl != 0 || vr != 0 || speeds.left != 0 || speeds.right != 0;
    driveWheels(r, frames, figures, dt, (vl + vr) / 2, (vr - vl) / kWheelTrack, driven);

    // The wheels turn as driven, whether or not the body moves (they slip when it is held).
    const double dl = vl * dt, dr = vr * dt;
    r.leftTravel += dl;
    r.rightTravel += dr;
    if (dl != 0 || dr != 0) {
        const double seenLeft = dl * r.leftGain * (1 + drift.gauss(0.01)), seenRight = dr * r.rightGain * (1 + drift.gauss(0.01));
        const double dTheta = (seenRight - seenLeft) / r.trackBelieved, ds = (seenLeft + seenRight) / 2;
        r.odoX += ds * std::cos(r.odoTheta + dTheta / 2);
        r.odoY += ds * std::sin(r.odoTheta + dTheta / 2);
        r.odoTheta = wrapAngle(r.odoTheta + dTheta);
    }
    return speeds;
}

}  // namespace sim::world
