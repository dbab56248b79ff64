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

// Top-down friction, as for a wheeled vehicle: the force along the wheels that
// brings the body to the wheels' speed in this substep, within what the motors
// give (or, undriven, what rolling resistance takes); the force across them
// that stops sideways sliding, within the wheels' grip; and the torque that
// gives the wheels' turn, within the motors' (or rolling resistance's) torque.
void pushBody(Robot& r, const BodyFigures& f, double dt, double forward, double turn, bool driven) {
    b2Body& body = *r.body;
    const double mass = body.GetMass();  // kg
    const double weight = mass * units(kGravity);  // box force units (kg·cm/s²)
    const double toBoxForce = 1000 / kMmPerUnit;   // N to kg·cm/s²
    const double heading = r.heading();
    const b2Vec2 along(static_cast<float>(std::cos(heading)), static_cast<float>(std::sin(heading)));
    const b2Vec2 across(-along.y, along.x);
    const b2Vec2 v = body.GetLinearVelocity();
    const double alongLimit = driven ? 2 * f.motorForce * toBoxForce : f.rollingResistance * weight;
    const double alongForce = std::clamp(mass * (units(forward) - b2Dot(v, along)) / dt, -alongLimit, alongLimit);
    const double acrossLimit = f.lateralGrip * weight;
    const double acrossForce = std::clamp(-mass * b2Dot(v, across) / dt, -acrossLimit, acrossLimit);
    const b2Vec2 force = static_cast<float>(alongForce) * along + static_cast<float>(acrossForce) * across;
    body.ApplyForceToCenter(force, driven);
    if (r.grip != nullptr) {  // this substep's turn is the wheels' own; more takes a torque beyond the motors'
        const double torque = (driven ? f.motorForce * toBoxForce : f.rollingResistance * weight / 2) * units(kWheelTrack);
        r.grip->SetMaxTorque(static_cast<float>(torque));
        r.grip->SetLinearOffset(body.GetPosition());
        r.grip->SetAngularOffset(static_cast<float>(heading + turn * dt));
    }
}

}  // namespace

// A motor joint to the ground that controls only the turn (no force on the
// position), aiming at the turn the wheels give in each substep, with the
// motors' torque as its limit; inside the physics' solver, so that a contact's
// torque meets it as it arises.
void gripFloor(b2World& physics, b2Body* ground, Robot& r) {
    b2MotorJointDef def;
    def.bodyA = ground;
    def.bodyB = r.body;
    def.collideConnected = true;  // the walls and obstacles are the ground's
    def.linearOffset = r.body->GetPosition();
    def.angularOffset = r.body->GetAngle();
    def.maxForce = 0;
    def.maxTorque = 0;            // set by drive() in each substep
    def.correctionFactor = 1;     // the angular target one substep ahead is the wheels' turn rate
    r.grip = static_cast<b2MotorJoint*>(physics.CreateJoint(&def));
}

WheelSpeeds drive(Robot& r, const BodyFigures& figures, double dt, NoiseStream& drift,
                  const std::function<void(Robot&)>& sense) {
    const WheelSpeeds speeds = reflexSpeeds(r, sense);
    // The firmware ramps each wheel toward its commanded speed.
    const double step = figures.accelerationLimit * dt;
    r.leftWheel = approach(r.leftWheel, speeds.left * kSpeedUnit, step);
    r.rightWheel = approach(r.rightWheel, speeds.right * kSpeedUnit, step);
    const double vl = r.leftWheel, vr = r.rightWheel;  // mm/s
    const bool driven = vl != 0 || vr != 0 || speeds.left != 0 || speeds.right != 0;
    pushBody(r, figures, dt, (vl + vr) / 2, (vr - vl) / kWheelTrack, driven);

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
