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
    state.battery = r.battery;
    state.onCharger = r.onCharger;
    state.lifted = r.lifted;
    state.silenced = r.silenced;
    for (const b2ContactEdge* e = r.body->GetContactList(); e != nullptr; e = e->next) {
        if (!e->contact->IsTouching()) continue;
        const b2Fixture* fixture = e->contact->GetFixtureA()->GetBody() == e->other ? e->contact->GetFixtureA()
                                                                                     : e->contact->GetFixtureB();
        (isWall(fixture) ? state.contacts.wall
         : isObject(fixture) || e->other->GetType() == b2_staticBody ? state.contacts.obstacle
                                                                     : state.contacts.robot) = true;
    }
    state.touching = state.contacts.wall || state.contacts.obstacle;
    state.commands = r.radio.commands;
    state.replies = r.radio.replies;
    state.lost = r.radio.lost;
    return state;
}

}  // namespace sim::world
