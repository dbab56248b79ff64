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

}  // namespace

// A motor joint to the ground that controls only the turn (no force on the
// position), aiming at the turn the wheels give in each substep, with the
// grip's torque as its limit; inside the physics' solver, so that a contact's
// torque meets it as it arises.
void gripFloor(b2World& physics, b2Body* ground, Robot& r) {
    b2MotorJointDef def;
    def.bodyA = ground;
    def.bodyB = r.body;
    def.collideConnected = true;  // the walls and obstacles are the ground's
    def.linearOffset = r.body->GetPosition();
    def.angularOffset = r.body->GetAngle();
    def.maxForce = 0;
    def.maxTorque = static_cast<float>(kWheelGrip * r.body->GetMass() * units(kGravity) * units(kWheelTrack / 2));
    def.correctionFactor = 1;  // the angular target one substep ahead is the wheels' turn rate
    r.grip = static_cast<b2MotorJoint*>(physics.CreateJoint(&def));
}

WheelSpeeds drive(Robot& r, double dt, NoiseStream& drift, const std::function<void(Robot&)>& sense) {
    const WheelSpeeds speeds = reflexSpeeds(r, sense);
    const double vl = speeds.left * kSpeedUnit, vr = speeds.right * kSpeedUnit;  // mm/s
    const double forward = (vl + vr) / 2, turn = (vr - vl) / kWheelTrack;
    const double heading = r.heading();
    r.body->SetLinearVelocity(b2Vec2(units(forward * std::cos(heading)), units(forward * std::sin(heading))));
    r.body->SetAngularVelocity(static_cast<float>(turn));
    if (r.grip != nullptr) {  // this substep's turn is the wheels' own; more takes a torque beyond the grip
        r.grip->SetLinearOffset(r.body->GetPosition());
        r.grip->SetAngularOffset(static_cast<float>(heading + turn * dt));
    }
    if (forward != 0 || turn != 0) r.body->SetAwake(true);

    // The wheels turn as commanded, whether or not the body moves (they slip when it is held).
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
