#include "world/robot.h"

namespace sim::world {
namespace {

using namespace scale;

constexpr double kNewtons = 1000 / kMmPerUnit;  // Box2D's force unit here is kg·cm/s²
constexpr float kBulletSpeed = 5;               // units/s (50 mm/s: 0.2 mm a substep)

double weightOf(const b2Body& body) { return body.GetMass() * units(kGravity); }

// Across the wheels the robot's centre keeps to the line of its heading: a
// constraint inside the solver, so that a push meets the whole grip at once.
void holdAcross(b2World& physics, Robot& r) {
    b2WheelJointDef def;
    def.Initialize(r.track, r.body, r.body->GetPosition(), b2Rot(r.body->GetAngle()).GetXAxis());
    def.stiffness = 0;  // free along the wheels: the motors' joint acts there
    def.damping = 0;
    r.grip = static_cast<b2WheelJoint*>(physics.CreateJoint(&def));
}

// The motors' joint anew, the same but for what they pull against.
void pullAgainst(Robot& r, b2Body* frame) {
    b2MotorJointDef def;
    def.bodyA = frame;
    def.bodyB = r.body;
    def.linearOffset = r.motors->GetLinearOffset();
    def.angularOffset = r.motors->GetAngularOffset();
    def.maxForce = r.motors->GetMaxForce();
    def.maxTorque = r.motors->GetMaxTorque();
    def.correctionFactor = r.motors->GetCorrectionFactor();
    def.collideConnected = true;  // the walls and obstacles are the ground's
    b2World& physics = *r.body->GetWorld();
    physics.DestroyJoint(r.motors);
    r.motors = static_cast<b2MotorJoint*>(physics.CreateJoint(&def));
}

}  // namespace

MotorFrames addMotorFrames(b2Body* ground) {
    b2BodyDef def;
    def.type = b2_kinematicBody;  // never moving, where the static ground lies
    return {ground, ground->GetWorld()->CreateBody(&def)};
}

void mountWheels(b2World& physics, const MotorFrames& frames, Robot& r) {
    b2BodyDef def;
    def.type = b2_kinematicBody;  // no fixtures, never moving by itself: only a frame for the grip
    def.position = r.body->GetPosition();
    def.angle = r.body->GetAngle();
    r.track = physics.CreateBody(&def);
    b2MotorJointDef motors;
    motors.Initialize(frames.standing, r.body);  // targets in the world's coordinates: both frames lie on them
    motors.maxForce = 0;   // set by driveWheels() in each substep
    motors.maxTorque = 0;
    motors.correctionFactor = 1;  // the target one substep ahead is the wheels' own motion
    motors.collideConnected = true;  // the walls and obstacles are the ground's
    r.motors = static_cast<b2MotorJoint*>(physics.CreateJoint(&motors));
    holdAcross(physics, r);
}

// A robot set down elsewhere stands still on its wheels there, gripping the
// floor along its new heading; a lifted one's wheels leave the floor with it.
void reseatWheels(b2World& physics, Robot& r) {
    if (r.grip != nullptr) physics.DestroyJoint(r.grip);
    r.grip = nullptr;
    r.track->SetTransform(r.body->GetPosition(), r.body->GetAngle());
    r.motors->SetLinearOffset(r.track->GetPosition());
    r.motors->SetAngularOffset(r.track->GetAngle());
    holdAcross(physics, r);
    r.track->SetEnabled(r.body->IsEnabled());
}

// Top-down friction as for a wheeled vehicle, all inside the solver: the track
// lies under the robot along its heading (settleWheels() put it there); the motors' joint aims the body at
// where the wheels take the track in this substep, within the motors' force and torque (or,
// undriven, rolling resistance's), at most what the wheels' grip passes to the
// floor; the grip holds the body across its heading. While the wheels slide
// sideways the motors' joint alone acts, within the grip in every direction.
void driveWheels(Robot& r, const MotorFrames& frames, const BodyFigures& f, double dt, double forward, double turn,
                 bool driven) {
    if (b2Body* frame = driven ? frames.driving : frames.standing; r.motors->GetBodyA() != frame) {
        pullAgainst(r, frame);
    }
    const double weight = weightOf(*r.body), grip = f.lateralGrip * weight;
    double force = driven ? 2 * f.motorForce * kNewtons : f.rollingResistance * weight;
    double torque = (driven ? f.motorForce * kNewtons : f.rollingResistance * weight / 2) * units(kWheelTrack);
    force = std::min(force, grip);
    torque = std::min(torque, grip * units(kWheelTrack) / 2);
    if (r.grip == nullptr) force = grip;  // sliding: the friction of sliding wheels, whichever way
    r.motors->SetMaxForce(static_cast<float>(force));
    r.motors->SetMaxTorque(static_cast<float>(torque));
    r.motors->SetLinearOffset(r.track->GetWorldPoint(b2Vec2(units(forward * dt), 0)));
    r.motors->SetAngularOffset(r.track->GetAngle() + static_cast<float>(turn * dt));
    if (driven) r.body->SetAwake(true);
    // Continuous collision keeps fast bodies from ever overlapping; it costs a
    // time of impact for each contact, which a robot at a crawl does not need.
    r.body->SetBullet(r.body->GetLinearVelocity().LengthSquared() > kBulletSpeed * kBulletSpeed);
}

// A hold that took more than the grip lets go: the wheels slide; sliding wheels
// that the motors' joint held within the grip grip again. The track moves on
// as the wheels did while they held the body, so that a body held still stays
// put however long it is pressed; it goes to where the body is once the motors
// gave all they have (stalled, pushed or sliding), so that nothing winds up.
void settleWheels(b2World& physics, Robot& r, const BodyFigures& f, double dt) {
    const float perSecond = static_cast<float>(1 / dt);
    const double grip = f.lateralGrip * weightOf(*r.body);
    const bool spent = r.motors->GetReactionForce(perSecond).Length() >= 0.999 * r.motors->GetMaxForce();
    if (r.grip != nullptr) {
        if (r.grip->GetReactionForce(perSecond).Length() > grip) {
            physics.DestroyJoint(r.grip);
            r.grip = nullptr;
        }
    } else if (!spent) {
        r.track->SetTransform(r.body->GetPosition(), r.body->GetAngle());
        holdAcross(physics, r);
    }
    const b2Vec2 anchor = spent || r.grip == nullptr ? r.body->GetPosition()
                                                     : r.motors->GetLinearOffset();
    r.track->SetTransform(anchor, r.body->GetAngle());
}

}  // namespace sim::world
