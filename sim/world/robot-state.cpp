#include <algorithm>

#include "world/arena-bodies.h"
#include "world/robot.h"

namespace sim::world {

RobotState stateOf(const Robot& r) {
    RobotState state;
    state.address = r.address;
    state.position = r.position();
    state.heading = wrapAngle(r.heading());
    state.radius = scale::kBodyRadius;
    state.red = r.command.red;
    state.green = r.command.green;
    state.blue = r.command.blue;
    state.smallLeds = r.command.smallLeds;
    state.sleeping = r.sleeping();
    state.leftSpeed = r.command.leftSpeed;
    state.rightSpeed = r.command.rightSpeed;
    const b2Vec2 velocity = r.body->GetLinearVelocity();
    const double heading = r.heading();
    state.speed = (velocity.x * std::cos(heading) + velocity.y * std::sin(heading)) * kMmPerUnit;
    state.turnRate = r.body->GetAngularVelocity();
    state.velocity = toMm(velocity);
    state.leftWheel = r.leftWheel;
    state.rightWheel = r.rightWheel;
    state.odometry = {r.odoX, r.odoY, wrapAngle(r.odoTheta), motorSteps(r.leftTravel), motorSteps(r.rightTravel)};
    state.battery = r.battery;
    state.onCharger = r.onCharger;
    state.lifted = r.lifted;
    state.silenced = r.silenced;
    for (const b2ContactEdge* e = r.body->GetContactList(); e != nullptr; e = e->next) {
        if (!e->contact->IsTouching()) continue;
        const b2Fixture* other = e->contact->GetFixtureA()->GetBody() == e->other ? e->contact->GetFixtureA()
                                                                                   : e->contact->GetFixtureB();
        const Robot* robot = e->other->GetType() == b2_staticBody ? nullptr : robotOf(e->other);
        const std::optional<Touch> touch = robot != nullptr ? Touch{Touch::Kind::Robot, robot->address} : touchOf(other);
        if (!touch) continue;
        (touch->kind == Touch::Kind::Robot  ? state.contacts.robot
         : touch->kind == Touch::Kind::Wall ? state.contacts.wall
                                            : state.contacts.obstacle) = true;  // an object counts as an obstacle
        state.touches.push_back(*touch);
    }
    std::sort(state.touches.begin(), state.touches.end());
    state.touches.erase(std::unique(state.touches.begin(), state.touches.end()), state.touches.end());
    state.touching = state.contacts.wall || state.contacts.obstacle;
    state.commands = r.radio.commands;
    state.replies = r.radio.replies;
    state.lost = r.radio.lost;
    state.received = r.radio.received;
    return state;
}

}  // namespace sim::world
