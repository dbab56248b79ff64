#include "world/proximity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "world/box-units.h"
#include "world/robot-scales.h"

namespace sim::world {
namespace {

using namespace scale;

// Contacts settle within a fraction of a millimetre; closer than this reads as touching.
constexpr double kContactGap = 0.25;  // mm

// Each ray runs from inside the body, so that a surface already touching it is
// still hit, to the sensor's range.
constexpr double kRayStart = kBodyRadius / 2, kRayEnd = kBodyRadius + kProxRange;  // mm from the centre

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
    const double start = kRayStart, end = kRayEnd;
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

// A fixture's box, in mm from the robot's centre: its centre and half sizes.
struct Bounds { double x, y, halfX, halfY; };

Bounds boundsOf(b2Fixture* fixture, Point centre) {
    b2AABB box = fixture->GetAABB(0);  // the broad phase's box, which holds the shape
    for (int child = 1; child < fixture->GetShape()->GetChildCount(); ++child) box.Combine(fixture->GetAABB(child));
    const Point low = toMm(box.lowerBound), high = toMm(box.upperBound);
    return {(low.x + high.x) / 2 - centre.x, (low.y + high.y) / 2 - centre.y, (high.x - low.x) / 2, (high.y - low.y) / 2};
}

// Whether a fixture's box reaches into the strip that holds a sensor's rays:
// seen along the sensor's direction (ux, uy) they lie between kRayStart times
// the cosine of the cone's half width and kRayEnd ahead, and within kRayEnd
// times its sine to either side. A box outside it cannot be hit by any of the
// rays, so the rays need not test it; the millimetre to spare covers rounding.
bool mayBeSeen(const Bounds& b, double ux, double uy) {
    static const double halfWidth = 2 * kProxConeStep * std::numbers::pi / 180.0;
    static const double nearest = kRayStart * std::cos(halfWidth) - 1, farthest = kRayEnd + 1,
                        aside = kRayEnd * std::sin(halfWidth) + 1;
    const double ahead = b.x * ux + b.y * uy, alongReach = b.halfX * std::abs(ux) + b.halfY * std::abs(uy);
    const double across = b.y * ux - b.x * uy, acrossReach = b.halfX * std::abs(uy) + b.halfY * std::abs(ux);
    return ahead + alongReach >= nearest && ahead - alongReach <= farthest && std::abs(across) - acrossReach <= aside;
}

}  // namespace

double proximityResponse(double gapMm) {
    if (gapMm >= kProxRange) return 0;
    const double f = 1.0 - (gapMm < kContactGap ? 0.0 : gapMm) / kProxRange;
    return kProxAtContact * f * f * f;
}

std::array<double, 8> proximityReflections(const b2World& physics, const b2Body* self, Point centre, double heading,
                                           std::uint8_t sensors) {
    std::array<double, 8> reflections{};
    const double reach = kBodyRadius + kProxRange;
    b2AABB box;
    box.lowerBound = toBox({centre.x - reach, centre.y - reach});
    box.upperBound = toBox({centre.x + reach, centre.y + reach});
    NearbyFixtures query(self);
    physics.QueryAABB(&query, box);
    if (query.found.empty()) return reflections;

    std::vector<Bounds> bounds;
    bounds.reserve(query.found.size());
    for (b2Fixture* f : query.found) bounds.push_back(boundsOf(f, centre));
    const double coneStep = kProxConeStep * std::numbers::pi / 180.0;
    const double aheadX = std::cos(heading), aheadY = std::sin(heading), turn = std::sqrt(0.5);
    double ux = aheadX, uy = aheadY;  // sensor s's direction, for sorting out the fixtures it may see
    std::vector<b2Fixture*> seen;
    for (int s = 0; s < 8; ++s) {
        if (s > 0) std::tie(ux, uy) = std::pair(ux * turn + uy * turn, uy * turn - ux * turn);  // 45° clockwise
        if ((sensors >> s & 1) == 0) continue;
        seen.clear();
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            if (mayBeSeen(bounds[i], ux, uy)) seen.push_back(query.found[i]);
        }
        if (seen.empty()) continue;  // every ray reaches its range: no reflection
        const double direction = heading - s * std::numbers::pi / 4;
        for (int ray = -2; ray <= 2; ++ray) {
            const double weight = kProxConeWeights[std::abs(ray)];
            reflections[s] = std::max(reflections[s],
                                      weight * proximityResponse(rayGap(seen, centre, direction + ray * coneStep)));
        }
    }
    return reflections;
}

}  // namespace sim::world
