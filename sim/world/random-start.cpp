// Robots laid out at random ("placement": { "random": true }): each robot's
// tries come from a stream of its own, keyed by the run's seed and its
// address (world/noise-stream.h), apart from its noise; so a seed gives the
// same start whatever --noise says, and another seed another start.
#include <cmath>
#include <stdexcept>
#include <string>

#include "world/arena-bodies.h"
#include "world/robot.h"

namespace sim::world {
namespace {

using namespace scale;

constexpr int kTries = 10000;  // per robot

std::string mm(double v) { return std::to_string(std::lround(v)); }

Region regionOf(const Arena& arena, const StartPlacement& start) {
    return start.region.value_or(Region{0, 0, arena.width, arena.height});
}

std::string described(const Arena& arena, const StartPlacement& start) {
    if (!start.region) return "the arena";
    const Region g = regionOf(arena, start);
    return "the region (" + mm(g.x) + ", " + mm(g.y) + ", " + mm(g.width) + " x " + mm(g.height) + " mm)";
}

}  // namespace

void checkRandomRoom(const Arena& arena, const StartPlacement& start, std::size_t count) {
    // Discs of the spacing's diameter around the centres cannot overlap, and no
    // packing of discs covers more than pi / (2 sqrt 3) of the plane.
    const Region g = regionOf(arena, start);
    const double s = start.minSpacing;
    const double room = (g.width - 2 * kBodyRadius + s) * (g.height - 2 * kBodyRadius + s);
    const double most = std::floor(2 * room / (std::sqrt(3.0) * s * s) + 1e-9);
    if (static_cast<double>(count) > most) {
        throw std::invalid_argument("placement: " + described(arena, start) + " cannot hold " + std::to_string(count) +
                                    " robots " + mm(s) + " mm apart (at most " + mm(most) +
                                    "): give a larger region or a smaller min_spacing");
    }
}

StartPose randomStart(const b2World& physics, const Arena& arena, const Robots& robots, const StartPlacement& start,
                      std::uint32_t seed, std::uint16_t address) {
    const Region g = regionOf(arena, start);
    const double low = kBodyRadius;
    NoiseStream draws(true, seed, address, NoiseUse::Start, 0);
    for (int i = 0; i < kTries; ++i) {
        const Point at{g.x + low + draws.uniform() * (g.width - 2 * low), g.y + low + draws.uniform() * (g.height - 2 * low)};
        const double heading = (2 * draws.uniform() - 1) * kPi;
        bool spaced = true;
        for (const auto& [other, r] : robots) {
            const Point o = r.position();
            spaced = spaced && std::hypot(o.x - at.x, o.y - at.y) >= start.minSpacing;
        }
        if (spaced && discFits(physics, arena, at, kBodyRadius)) return {at, heading};
    }
    throw std::invalid_argument("placement: found no place for robot " + std::to_string(address) + " in " +
                                described(arena, start) + ", " + mm(start.minSpacing) + " mm from the others, in " +
                                std::to_string(kTries) + " tries: give a larger region or a smaller min_spacing");
}

}  // namespace sim::world
