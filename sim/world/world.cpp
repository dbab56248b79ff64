#include "world/world.h"

#include <box2d/box2d.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "world/arena-bodies.h"
#include "world/proximity.h"
#include "world/robot.h"
#include "world/step-observer.h"

namespace sim::world {
namespace {

using namespace scale;

constexpr double kLongestSubstep = 0.010;  // s

}  // namespace

struct World::Impl {
    Impl(const Arena& theArena, const WorldOptions& worldOptions)
        : arena(theArena), options(worldOptions), physics(b2Vec2(0, 0)) {
        ground = addArenaBodies(physics, theArena);
    }

    const Arena& arena;
    WorldOptions options;
    b2World physics;
    b2Body* ground = nullptr;
    Robots robots;
    std::uint64_t substeps = 0;
    std::uint64_t packets = 0;  // command packets that reached the robots so far
    std::int64_t nanoseconds = 0;
    std::shared_ptr<StepObserver> observer;

    void step(double seconds);
    void sense(Robot& r);
    void measure(const Robot& r, NoiseStream source, Sensors& v);
    // The robot's own stream for `use` at this substep.
    NoiseStream noise(const Robot& r, NoiseUse use) const {
        return NoiseStream(options.noise, options.seed, r.address, use, substeps);
    }
    Snapshot snapshotAt(std::int64_t at, bool withReadings);
    // What the robot reports; without sensors only the odometry, steps and switches are fresh.
    Sensors report(Robot& r, bool withSensors = true);
    void take(Robot& r, const Command& c);
};

void World::Impl::sense(Robot& r) {
    if (r.sensedAt == substeps) return;
    r.sensedAt = substeps;
    measure(r, noise(r, NoiseUse::Sensing), r.sensed);
}

void World::Impl::measure(const Robot& r, NoiseStream source, Sensors& v) {
    const double heading = r.heading();
    const std::array<double, 8> reflections = proximityReflections(physics, r.body, r.position(), heading);
    const std::vector<const Robot*> emitters = emittersNear(robots, r);
    for (int s = 0; s < 8; ++s) {
        const double direction = heading - s * kPi / 4;  // sensor 0 ahead, then clockwise
        const double reflection = reflections[s] * r.proxGain[s];
        v.prox[s] = clamp16(std::max(0.0, reflection + r.proxBias[s] + source.gauss(2 + 0.03 * reflection)));
        const double light = emitters.empty() ? 0.0 : emitterLight(r, emitters, direction);
        v.proxAmbient[s] = clamp16(std::max(0.0, r.ambientBias[s] + light + source.gauss(2)));
    }
    senseGround(arena, r, source, v);
    senseAcceleration(r, source, v);
    v.battery = clamp16(r.battery + source.gauss(0.7));
}

Sensors World::Impl::report(Robot& r, bool withSensors) {
    if (withSensors) sense(r);
    Sensors v = r.sensed;
    v.selector = r.selector;
    v.tvRemote = r.tvRemote;
    senseCharge(r, v);
    double degrees = wrapAngle(r.odoTheta) * 180.0 / kPi;
    long tenths = std::lround(degrees * 10);
    if (tenths <= -1800) tenths += 3600;
    v.thetaTenths = static_cast<std::int16_t>(tenths);
    v.xPos = clamp16(r.odoX);
    v.yPos = clamp16(r.odoY);
    v.leftSteps = motorSteps(r.leftTravel);
    v.rightSteps = motorSteps(r.rightTravel);
    return v;
}

void World::Impl::step(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    const int count = static_cast<int>(std::ceil(seconds / kLongestSubstep - 1e-9));
    const double dt = seconds / count;
    const std::int64_t start = nanoseconds, length = std::llround(seconds * 1e9);
    for (int i = 0; i < count; ++i) {
        for (auto& [address, r] : robots) {
            NoiseStream drift = noise(r, NoiseUse::Drift);
            const WheelSpeeds speeds = drive(r, dt, drift, [this](Robot& robot) { sense(robot); });
            r.leftWheel = speeds.left * kSpeedUnit;
            r.rightWheel = speeds.right * kSpeedUnit;
            updateBattery(arena, r, speeds, dt);
        }
        physics.Step(static_cast<float>(dt), 8, 3);
        for (auto& [address, r] : robots) feelAcceleration(r, dt);
        ++substeps;
        const std::int64_t at = start + length * (i + 1) / count;
        if (observer) observer->observe(snapshotAt(at, observer->wantsReadings(at)));
    }
    nanoseconds = start + length;
}

Snapshot World::Impl::snapshotAt(std::int64_t at, bool withReadings) {
    Snapshot s;
    s.nanoseconds = at;
    s.time = static_cast<double>(at) * 1e-9;
    s.packets = packets;
    s.robots.reserve(robots.size());
    for (const auto& [address, r] : robots) {
        RobotState state = stateOf(r);
        if (withReadings) {
            Sensors v;
            measure(r, NoiseStream(), v);  // the readings that observers see are without noise
            state.readings = RobotState::Readings{v.prox, v.ground, {v.accX, v.accY, v.accZ}};
        }
        s.robots.push_back(state);
    }
    return s;
}

void World::Impl::take(Robot& r, const Command& c) {
    r.command = c;
    if (c.calibrateSensors) {
        r.proxBias.fill(0);
        r.ambientBias.fill(0);
        r.groundAmbientBias.fill(0);
        r.sensedAt = std::numeric_limits<std::uint64_t>::max();
    }
    if (c.calibrateOdometry) r.odoX = r.odoY = r.odoTheta = 0;
}

namespace {

bool positive(double v) { return std::isfinite(v) && v > 0; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// World files are checked when they are read; this guards arenas built in code.
void checkArena(const Arena& a) {
    if (!positive(a.width) || !positive(a.height)) throw std::invalid_argument("the arena needs a positive width and height");
    for (const Obstacle& o : a.obstacles) {
        const bool sound = o.kind == Obstacle::Kind::Box      ? finite(o.center) && positive(o.width) && positive(o.height) &&
                                                                    std::isfinite(o.angle)
                           : o.kind == Obstacle::Kind::Cylinder ? finite(o.center) && positive(o.radius)
                                                                : finite(o.from) && finite(o.to) && std::isfinite(o.thickness);
        if (!sound) throw std::invalid_argument("an obstacle has a size or place that is not a positive, finite number");
    }
}

}  // namespace

World::World(const Arena& arena, const WorldOptions& options) : arena_(arena) {
    checkArena(arena_);
    impl_ = std::make_unique<Impl>(arena_, options);
}

World::~World() = default;

void World::addRobot(const RobotPlacement& placement) {
    std::lock_guard lock(mutex_);
    Robot r = placeRobot(impl_->physics, impl_->arena, impl_->robots, placement, impl_->options.placement,
                         impl_->options.noise, impl_->options.seed);
    gripFloor(impl_->physics, impl_->ground, r);
    impl_->robots.emplace(r.address, r);
}

void World::addRobots(const std::vector<RobotPlacement>& placements) {
    if (!impl_->options.placement.random) {
        for (const RobotPlacement& p : placements) addRobot(p);
        return;
    }
    std::size_t unplaced = 0;
    for (const RobotPlacement& p : placements) {
        if (p.position) addRobot(p);
        else ++unplaced;
    }
    checkRandomRoom(arena_, impl_->options.placement, unplaced);
    for (const RobotPlacement& p : placements) {
        if (!p.position) addRobot(p);
    }
}

void World::step(double seconds) {
    std::lock_guard lock(mutex_);
    impl_->step(seconds);
}

double World::time() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(impl_->nanoseconds) * 1e-9;
}

const Arena& World::arena() const { return arena_; }

Snapshot World::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s = impl_->snapshotAt(impl_->nanoseconds, false);
    std::size_t i = 0;
    for (auto& [address, r] : impl_->robots) s.robots[i++].reported = impl_->report(r, false);
    return s;
}

void World::observe(std::shared_ptr<StepObserver> observer) {
    std::lock_guard lock(mutex_);
    impl_->observer = std::move(observer);
    if (impl_->observer) {
        impl_->observer->observe(impl_->snapshotAt(impl_->nanoseconds, impl_->observer->wantsReadings(impl_->nanoseconds)));
    }
}

void World::setSelector(std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it != impl_->robots.end()) it->second.selector = value;
}

void World::setTvRemote(std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it != impl_->robots.end()) it->second.tvRemote = value;
}

void World::countPacket() {
    std::lock_guard lock(mutex_);
    ++impl_->packets;
}

std::optional<Sensors> World::command(std::uint16_t address, const Command& command, Report report) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it == impl_->robots.end()) return std::nullopt;
    Robot& r = it->second;
    impl_->take(r, command);
    if (report == Report::Nothing) return Sensors{};
    return impl_->report(r, report == Report::Everything);
}

void World::tally(std::uint16_t address, const RadioTally& tally) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it != impl_->robots.end()) it->second.radio = tally;
}

std::optional<Sensors> World::sensors(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it == impl_->robots.end()) return std::nullopt;
    return impl_->report(it->second);
}

std::size_t World::robotCount() const {
    std::lock_guard lock(mutex_);
    return impl_->robots.size();
}

}  // namespace sim::world
