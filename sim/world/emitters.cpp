#include <algorithm>

#include "world/robot.h"

namespace sim::world {
namespace {

using namespace scale;

// Every robot's body in a box around r that reaches as far as any emitter's
// light, found in the physics' own tree of bodies instead of by visiting every robot.
class RobotsAround : public b2QueryCallback {
  public:
    explicit RobotsAround(const Robot& self) : self_(self) {}
    bool ReportFixture(b2Fixture* fixture) override {
        const Robot* other = robotOf(fixture->GetBody());
        if (other != nullptr && other != &self_) found.push_back(other);
        return true;
    }
    std::vector<const Robot*> found;

  private:
    const Robot& self_;
};

}  // namespace

std::vector<const Robot*> emittersNear(const b2World& physics, const Robot& r) {
    const Point c = r.position();
    // Within kEmitterRange of each other's edges, the centres are less than this apart in x and y.
    const double reach = kEmitterRange + 2 * kBodyRadius;
    b2AABB box;
    box.lowerBound = toBox({c.x - reach, c.y - reach});
    box.upperBound = toBox({c.x + reach, c.y + reach});
    RobotsAround query(r);
    physics.QueryAABB(&query, box);
    std::vector<const Robot*> emitters;
    for (const Robot* other : query.found) {
        if (!(other->command.frontIrs || other->command.backIr) || other->sleeping()) continue;
        const Point o = other->position();
        if (std::hypot(o.x - c.x, o.y - c.y) - 2 * kBodyRadius < kEmitterRange) emitters.push_back(other);
    }
    // In address order, as their light adds up in emitterLight().
    std::sort(emitters.begin(), emitters.end(), [](const Robot* a, const Robot* b) { return a->address < b->address; });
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
