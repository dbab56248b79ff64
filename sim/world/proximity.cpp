#include "world/proximity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "world/box-units.h"
#include "world/robot-scales.h"

namespace sim::world {
namespace {

using namespace scale;

// Contacts settle within a fraction of a millimetre; closer than this reads as touching.
constexpr double kContactGap = 0.25;  // mm

// Every fixture within sensing range but the robot's own body: the rays then
// test only these instead of searching the whole world each time.
class NearbyFixtures : public b2QueryCallback {
  public:
    explicit NearbyFixtures(const b2Body* self) : self_(self) {}
    bool ReportFixture(b2Fixture* fixture) override {
        if (fixture->GetBody() != self_) found.push_back(fixture);
        return true;
    }
    std::vector<b2Fixture*> found;

  private:
    const b2Body* self_;
};

// The gap along one ray from the body's edge to the nearest fixture, or the range.
double rayGap(const std::vector<b2Fixture*>& near, Point centre, double direction) {
    // From inside the body, so that a surface already touching it is still hit.
    const double start = kBodyRadius / 2, end = kBodyRadius + kProxRange;
    const double cx = std::cos(direction), sy = std::sin(direction);
    b2RayCastInput input;
    input.p1 = toBox({centre.x + start * cx, centre.y + start * sy});
    input.p2 = toBox({centre.x + end * cx, centre.y + end * sy});
    input.maxFraction = 1;
    for (b2Fixture* f : near) {
        for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            b2RayCastOutput out;
            if (f->RayCast(&out, input, child) && out.fraction < input.maxFraction) input.maxFraction = out.fraction;
        }
    }
    return input.maxFraction * (end - start) + start - kBodyRadius;
}

}  // namespace

double proximityResponse(double gapMm) {
    if (gapMm >= kProxRange) return 0;
    const double f = 1.0 - (gapMm < kContactGap ? 0.0 : gapMm) / kProxRange;
    return kProxAtContact * f * f * f;
}

std::array<double, 8> proximityReflections(const b2World& physics, const b2Body* self, Point centre, double heading) {
    std::array<double, 8> reflections{};
    const double reach = kBodyRadius + kProxRange;
    b2AABB box;
    box.lowerBound = toBox({centre.x - reach, centre.y - reach});
    box.upperBound = toBox({centre.x + reach, centre.y + reach});
    NearbyFixtures query(self);
    physics.QueryAABB(&query, box);
    if (query.found.empty()) return reflections;

    const double coneStep = kProxConeStep * std::numbers::pi / 180.0;
    for (int s = 0; s < 8; ++s) {
        const double direction = heading - s * std::numbers::pi / 4;
        for (int ray = -2; ray <= 2; ++ray) {
            const double weight = kProxConeWeights[std::abs(ray)];
            reflections[s] = std::max(reflections[s],
                                      weight * proximityResponse(rayGap(query.found, centre, direction + ray * coneStep)));
        }
    }
    return reflections;
}

}  // namespace sim::world
