#include <algorithm>
#include <stdexcept>
#include <string>

#include "world/arena-bodies.h"
#include "world/robot.h"

namespace sim::world {
namespace {

using namespace scale;

// A fixed per-robot, per-sensor value in 0..1: the robot's uncalibrated biases.
double bias(std::uint16_t address, int sensor, int kind) {
    std::uint32_t h = 2166136261u;
    for (const std::uint32_t part : {static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(sensor),
                                     static_cast<std::uint32_t>(kind)}) {
        h = (h ^ part) * 16777619u;
        h ^= h >> 13;
    }
    return static_cast<double>(h % 1000) / 999.0;
}

b2Body* addBody(b2World& physics, Point at, double heading, const BodyFigures& figures) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.bullet = false;  // set while it moves fast (wheels.cpp)
    def.position = toBox(at);
    def.angle = static_cast<float>(std::isfinite(heading) ? wrapAngle(heading) : 0.0);
    b2Body* body = physics.CreateBody(&def);
    b2CircleShape shape;
    shape.m_radius = units(kBodyRadius);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = static_cast<float>(figures.robotMass / (kPi * units(kBodyRadius) * units(kBodyRadius)));
    fixture.friction = static_cast<float>(figures.bodyFriction);
    fixture.restitution = 0;
    body->CreateFixture(&fixture);
    return body;
}

}  // namespace

// A free place as far as can be from the robots already there and from the
// walls (which count as mirrored robots), so that robots added one by one
// spread over the arena; the first goes to the middle. Each cell's room is
// kept from one call to the next and only the robots added since are folded
// in, as long as the robots counted stand where they stood.
Point FreeSpots::find(const b2World& physics, const Arena& arena, const Robots& robots, double margin) {
    const bool moved = std::any_of(counted_.begin(), counted_.end(), [&](const Counted& c) {
        const auto it = robots.find(c.address);
        const Point now = it == robots.end() ? Point{} : it->second.position();
        return it == robots.end() || now.x != c.at.x || now.y != c.at.y;
    });
    if (moved || margin != margin_ || cells_.empty()) {
        cells_.clear();
        counted_.clear();
        margin_ = margin;
        // A 30 mm grid, coarser in a large arena so that it holds at most some 20000
        // cells: a 30 m hall would otherwise take minutes to people.
        const double pitch = std::max(30.0, std::sqrt(arena.width * arena.height / 20000.0)), low = kBodyRadius + margin;
        for (double y = low; y <= arena.height - low; y += pitch) {
            for (double x = low; x <= arena.width - low; x += pitch) {
                cells_.push_back({{x, y}, 2 * (std::min({x, y, arena.width - x, arena.height - y}) - kBodyRadius)});
            }
        }
    }
    for (const auto& [address, r] : robots) {
        if (std::any_of(counted_.begin(), counted_.end(), [&](const Counted& c) { return c.address == address; })) continue;
        const Point o = r.position();
        for (Cell& cell : cells_) cell.room = std::min(cell.room, std::hypot(o.x - cell.at.x, o.y - cell.at.y) - 2 * kBodyRadius);
        counted_.push_back({address, o});
    }
    // The roomiest cell that is free, the first in the grid of equally roomy ones;
    // a heap, since the first one tried is nearly always free.
    std::vector<std::size_t> order(cells_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto later = [this](std::size_t a, std::size_t b) {
        return cells_[a].room < cells_[b].room || (cells_[a].room == cells_[b].room && a > b);
    };
    std::make_heap(order.begin(), order.end(), later);
    for (auto end = order.end(); end != order.begin(); --end) {
        std::pop_heap(order.begin(), end, later);
        const Cell& c = cells_[*(end - 1)];
        if (discFits(physics, arena, c.at, kBodyRadius + margin)) return c.at;
    }
    throw std::invalid_argument("no free place is left in the arena for another robot");
}

Robot placeRobot(b2World& physics, const Arena& arena, const Robots& robots, FreeSpots& spots,
                 const RobotPlacement& placement, const StartPlacement& start, bool noise, std::uint32_t seed) {
    if (robots.count(placement.address) != 0) {
        throw std::invalid_argument("robot address " + std::to_string(placement.address) + " is given twice");
    }
    if (robots.size() >= static_cast<std::size_t>(kMostRobots)) {
        throw std::invalid_argument("at most " + std::to_string(kMostRobots) + " robots fit the radio link");
    }
    Point at;
    double heading = placement.heading;
    if (placement.position) {
        at = *placement.position;
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !discFits(physics, arena, at, kBodyRadius)) {
            throw std::invalid_argument("robot " + std::to_string(placement.address) + " at (" +
                                        std::to_string(std::lround(at.x)) + ", " + std::to_string(std::lround(at.y)) +
                                        ") does not fit: it overlaps a wall, an obstacle or another robot");
        }
    } else if (start.random) {
        const StartPose pose = randomStart(physics, arena, robots, start, seed, placement.address);
        at = pose.at;
        if (!placement.headingGiven) heading = pose.heading;
    } else {
        at = spots.find(physics, arena, robots, 10);
    }

    Robot r;
    r.address = placement.address;
    r.selector = placement.selector;
    r.tvRemote = placement.tvRemote;
    r.body = addBody(physics, at, heading, arena.bodies);
    for (int s = 0; s < 8; ++s) {
        r.proxBias[s] = std::round(8 * bias(r.address, s, 0));
        r.proxGain[s] = 1 + kProxGainSpread * (2 * bias(r.address, s, 4) - 1);
        r.ambientBias[s] = kRoomLight + std::round(20 * bias(r.address, s, 1));
    }
    for (int s = 0; s < 4; ++s) {
        r.groundBias[s] = std::round(30 * bias(r.address, s, 2) - 15);
        r.groundAmbientBias[s] = kGroundRoomLight + std::round(10 * bias(r.address, s, 3));
    }
    if (noise) {
        // Wheels that are not quite the size the robot believes: odometry drifts.
        NoiseStream sizes(true, seed, r.address, NoiseUse::Placement, 0);
        r.leftGain = 1 + sizes.gauss(0.004);
        r.rightGain = 1 + sizes.gauss(0.004);
        r.trackBelieved = kWheelTrack * (1 + sizes.gauss(0.005));
    }
    return r;
}

}  // namespace sim::world
