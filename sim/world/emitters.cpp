#include "world/robot.h"

namespace sim::world {

using namespace scale;

std::vector<const Robot*> emittersNear(const Robots& robots, const Robot& r) {
    std::vector<const Robot*> emitters;
    const Point c = r.position();
    for (const auto& [address, other] : robots) {
        if (&other == &r || !(other.command.frontIrs || other.command.backIr) || other.sleeping()) continue;
        const Point o = other.position();
        if (std::hypot(o.x - c.x, o.y - c.y) - 2 * kBodyRadius < kEmitterRange) emitters.push_back(&other);
    }
    return emitters;
}

double emitterLight(const Robot& r, const std::vector<const Robot*>& emitters, double sensorDirection) {
    double light = 0;
    const Point c = r.position();
    for (const Robot* emitter : emitters) {
        const Robot& other = *emitter;
        const Point o = other.position();
        const double gap = std::hypot(o.x - c.x, o.y - c.y) - 2 * kBodyRadius;
        const double toOther = std::atan2(o.y - c.y, o.x - c.x);
        if (std::abs(wrapAngle(toOther - sensorDirection)) > radians(kReceiverHalfAngle)) continue;
        const double back = toOther + kPi;  // from the other robot towards this one
        bool lit = false;
        if (other.command.frontIrs) {
            lit = lit || std::abs(wrapAngle(back - other.heading())) <= radians(kEmitterHalfAngle);
        }
        if (other.command.backIr) {
            lit = lit || std::abs(wrapAngle(back - other.heading() - kPi)) <= radians(kEmitterHalfAngle);
        }
        if (!lit) continue;
        const double f = 1 - std::max(gap, 0.0) / kEmitterRange;
        light += kEmitterAtContact * f * f;
    }
    return light;
}

}  // namespace sim::world
