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

// What the reflexes read: the proximity ring and the ground sensors; the
// snapshots' readings add the accelerometer (and the battery), which cost no ray cast.
constexpr Report kRingAndGround{.proximity = 0xFF, .ground = true};
constexpr Report kLogged{.proximity = 0xFF, .ground = true, .motion = true};

// The parts of `want` that `have` lacks, and both together.
Report without(const Report& want, const Report& have) {
    return {.odometry = want.odometry && !have.odometry,
            .proximity = static_cast<std::uint8_t>(want.proximity & ~have.proximity),
            .ambient = want.ambient && !have.ambient,
            .ground = want.ground && !have.ground,
            .groundAmbient = want.groundAmbient && !have.groundAmbient,
            .motion = want.motion && !have.motion};
}
Report joined(const Report& a, const Report& b) {
    return {.odometry = a.odometry || b.odometry,
            .proximity = static_cast<std::uint8_t>(a.proximity | b.proximity),
            .ambient = a.ambient || b.ambient,
            .ground = a.ground || b.ground,
            .groundAmbient = a.groundAmbient || b.groundAmbient,
            .motion = a.motion || b.motion};
}

}  // namespace

struct World::Impl {
    Impl(const Arena& theArena, const WorldOptions& worldOptions)
        : arena(theArena), options(worldOptions), physics(b2Vec2(0, 0)) {
        ground = addArenaBodies(physics, theArena);
        objects = addObjects(physics, ground, theArena);
        frames = addMotorFrames(ground);
    }

    const Arena& arena;
    WorldOptions options;
    b2World physics;
    b2Body* ground = nullptr;
    MotorFrames frames{};
    std::vector<b2Body*> objects;  // the movable obstacles, in the arena's order
    Robots robots;
    FreeSpots spots;
    int emitting = 0;  // robots awake with an IR emitter on: while none is, no light is looked for
    std::uint64_t substeps = 0;
    std::uint64_t packets = 0;  // command packets that reached the robots so far
    std::int64_t nanoseconds = 0;
    std::shared_ptr<StepObserver> observer;
    struct Scheduled {
        std::int64_t at;
        WorldAction action;
    };
    std::vector<Scheduled> scheduled;  // in the order given; those due are done in that order
    std::vector<ScenarioEvent> events;
    std::vector<char> eventDone, eventInside;  // per event: done; for an entry, whether the robot was inside
    std::function<void(const AppliedAction&)> listener;

    void step(double seconds);
    bool act(const WorldAction& a, std::string& why);
    bool act(const WorldAction& a, int event, bool duringStep, std::string& why);
    void doDue();  // at the end of a step: what is scheduled, then the events, that are due
    // Reads the parts of `want` not read yet in this substep into the robot's readings.
    void sense(Robot& r, const Report& want);
    // The parts of what the robot senses now that `parts` names, into v.
    void measure(const Robot& r, NoiseStream source, Sensors& v, const Report& parts);
    // The robot's own stream for `use` at this substep.
    NoiseStream noise(const Robot& r, NoiseUse use) const {
        return NoiseStream(options.noise, options.seed, r.address, use, substeps);
    }
    Snapshot snapshotAt(std::int64_t at, bool withReadings);
    // What the robot reports: its odometry, steps and switches, and its
    // readings, of which the parts `parts` names are fresh.
    Sensors report(Robot& r, const Report& parts);
    void take(Robot& r, const Command& c);
};

void World::Impl::sense(Robot& r, const Report& want) {
    if (r.sensedAt != substeps) {
        r.sensedAt = substeps;
        r.fresh = Report::Nothing;
    }
    const Report missing = without(want, r.fresh);
    if (without(missing, Report::Odometry) == Report::Nothing) return;
    measure(r, noise(r, NoiseUse::Sensing), r.sensed, missing);
    r.fresh = joined(r.fresh, missing);
}

void World::Impl::measure(const Robot& r, NoiseStream source, Sensors& v, const Report& parts) {
    const double heading = r.heading();
    if (parts.proximity != 0) {
        const std::array<double, 8> reflections =
            proximityReflections(physics, r.body, r.position(), heading, parts.proximity);
        for (int s = 0; s < 8; ++s) {
            if ((parts.proximity >> s & 1) == 0) continue;
            const double reflection = reflections[s] * r.proxGain[s];
            source.skipTo(draws::prox(s));
            v.prox[s] = clamp16(std::max(0.0, reflection + r.proxBias[s] + source.gauss(2 + 0.03 * reflection)));
        }
    }
    if (parts.ambient) {
        // The IR light that reaches the ring comes from other robots' emitters alone;
        // an object that reflected it would add its light here.
        const std::vector<const Robot*> emitters = emitting > 0 ? emittersNear(physics, r) : std::vector<const Robot*>{};
        for (int s = 0; s < 8; ++s) {
            const double direction = heading - s * kPi / 4;  // sensor 0 ahead, then clockwise
            const double light = emitters.empty() ? 0.0 : emitterLight(r, emitters, direction);
            source.skipTo(draws::ambient(s));
            v.proxAmbient[s] = clamp16(std::max(0.0, r.ambientBias[s] + light + source.gauss(2)));
        }
    }
    if (parts.ground) senseGround(arena, r, source, v);
    if (parts.groundAmbient) senseGroundAmbient(r, source, v);
    if (parts.motion) {
        senseAcceleration(r, source, v);
        source.skipTo(draws::battery);
        v.battery = clamp16(r.battery + source.gauss(0.7));
    }
}

Sensors World::Impl::report(Robot& r, const Report& parts) {
    sense(r, parts);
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
            if (r.lifted) continue;
            NoiseStream drift = noise(r, NoiseUse::Drift);
            // drive() leaves in r.leftWheel, r.rightWheel the ramped speeds the motors aim at (the log's wheel columns).
            const WheelSpeeds speeds = drive(r, frames, arena.bodies, dt, drift, [this](Robot& robot) { sense(robot, kRingAndGround); });
            updateBattery(arena, r, speeds, dt);
        }
        physics.Step(static_cast<float>(dt), 5, 3);  // velocity iterations: enough for a row of pushed robots
        for (auto& [address, r] : robots) {
            if (r.lifted) continue;
            settleWheels(physics, r, arena.bodies, dt);
            feelAcceleration(r, dt);
        }
        ++substeps;
        const std::int64_t at = start + length * (i + 1) / count;
        if (observer) observer->observe(snapshotAt(at, observer->wantsReadings(at)));
    }
    nanoseconds = start + length;
    doDue();
}

void World::Impl::doDue() {
    std::string why;
    for (std::size_t i = 0; i < scheduled.size();) {
        if (scheduled[i].at > nanoseconds) {
            ++i;
            continue;
        }
        const WorldAction action = scheduled[i].action;
        scheduled.erase(scheduled.begin() + static_cast<std::ptrdiff_t>(i));
        act(action, -1, true, why);  // checked when scheduled; a place that no longer fits is left undone
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (eventDone[i]) continue;
        const ScenarioEvent& e = events[i];
        bool due = e.at && *e.at <= nanoseconds;
        if (e.when) {
            const auto it = robots.find(e.when->address);
            const bool inside = it != robots.end() && e.when->region.holds(it->second.position());
            due = inside && !eventInside[i];
            eventInside[i] = inside;
        }
        if (!due) continue;
        eventDone[i] = 1;
        act(e.action, static_cast<int>(i), true, why);
    }
}

bool World::Impl::act(const WorldAction& a, int event, bool duringStep, std::string& why) {
    if (!act(a, why)) return false;
    if (listener) listener(AppliedAction{nanoseconds, a, event, duringStep});
    return true;
}

bool World::Impl::act(const WorldAction& a, std::string& why) {
    const auto it = robots.find(a.address);
    if (it == robots.end()) {
        why = "robot " + std::to_string(a.address) + " is not in the world";
        return false;
    }
    Robot& r = it->second;
    r.sensedAt = std::numeric_limits<std::uint64_t>::max();  // what it senses is read anew
    switch (a.kind) {
        case WorldAction::Kind::Lift:
            r.lifted = true;
            r.body->SetEnabled(false);
            reseatWheels(physics, r);
            return true;
        case WorldAction::Kind::Silence: r.silenced = a.on; return true;
        case WorldAction::Kind::Battery: r.battery = a.level; return true;
        case WorldAction::Kind::Place:
        case WorldAction::Kind::PutBack: break;
    }
    if (a.kind == WorldAction::Kind::PutBack && !r.lifted) {
        why = "robot " + std::to_string(a.address) + " is not lifted out";
        return false;
    }
    const Point at = a.position ? *a.position : r.position();
    const double heading = a.position ? wrapAngle(a.heading) : r.heading();
    r.body->SetEnabled(false);  // it may stand where it stood
    if (!discFits(physics, arena, at, kBodyRadius)) {
        r.body->SetEnabled(!r.lifted);
        why = "robot " + std::to_string(a.address) + " at (" + std::to_string(std::lround(at.x)) + ", " +
              std::to_string(std::lround(at.y)) + ") does not fit: it overlaps a wall, an obstacle or another robot";
        return false;
    }
    if (a.kind == WorldAction::Kind::PutBack) r.lifted = false;
    r.body->SetTransform(toBox(at), static_cast<float>(heading));
    r.body->SetLinearVelocity(b2Vec2(0, 0));
    r.body->SetAngularVelocity(0);
    r.velocity = b2Vec2(0, 0);
    r.body->SetEnabled(!r.lifted);
    reseatWheels(physics, r);
    return true;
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
            measure(r, NoiseStream(), v, kLogged);  // the readings that observers see are without noise
            state.readings = RobotState::Readings{v.prox, v.ground, {v.accX, v.accY, v.accZ}};
        }
        s.robots.push_back(state);
    }
    s.objects.reserve(objects.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < arena.obstacles.size() && next < objects.size(); ++i) {
        if (!arena.obstacles[i].movable) continue;
        const b2Body* body = objects[next++];
        s.objects.push_back({i, toMm(body->GetPosition()), wrapAngle(body->GetAngle())});
    }
    return s;
}

void World::Impl::take(Robot& r, const Command& c) {
    const auto emits = [](const Command& command) { return (command.frontIrs || command.backIr) && !command.sleep; };
    emitting += static_cast<int>(emits(c)) - static_cast<int>(emits(r.command));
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
        if (o.movable && (o.kind == Obstacle::Kind::Segment || !positive(o.mass) || !std::isfinite(o.friction) ||
                          o.friction < 0)) {
            throw std::invalid_argument("a movable obstacle must be a box or cylinder with a positive mass and friction");
        }
    }
    const BodyFigures& b = a.bodies;
    for (const double figure : {b.robotMass, b.accelerationLimit, b.motorForce, b.lateralGrip}) {
        if (!positive(figure)) throw std::invalid_argument("the robots' mass, acceleration, motor force and grip must be positive");
    }
    for (const double figure : {b.rollingResistance, b.bodyFriction}) {
        if (!std::isfinite(figure) || figure < 0) throw std::invalid_argument("rolling resistance and friction must not be negative");
    }
}

}  // namespace

// The check comes before Impl is built, because Impl's constructor already turns the arena into
// bodies.
World::World(const Arena& arena, const WorldOptions& options) : arena_(arena) {
    checkArena(arena_);
    impl_ = std::make_unique<Impl>(arena_, options);
}

// Defined here, where Impl is a complete type, as the unique_ptr needs it to delete one.
World::~World() = default;

void World::addRobot(const RobotPlacement& placement) {
    std::lock_guard lock(mutex_);
    Robot r = placeRobot(impl_->physics, impl_->arena, impl_->robots, impl_->spots, placement,
                         impl_->options.placement, impl_->options.noise, impl_->options.seed);
    mountWheels(impl_->physics, impl_->frames, r);
    Robot& placed = impl_->robots.emplace(r.address, r).first->second;
    placed.body->GetUserData().pointer = reinterpret_cast<std::uintptr_t>(&placed);  // the map's nodes stay put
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

// Needs no lock, since arena_ is const.
const Arena& World::arena() const { return arena_; }

Snapshot World::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s = impl_->snapshotAt(impl_->nanoseconds, false);
    std::size_t i = 0;
    for (auto& [address, r] : impl_->robots) s.robots[i++].reported = impl_->report(r, Report::Nothing);
    return s;
}

void World::observe(std::shared_ptr<StepObserver> observer) {
    std::lock_guard lock(mutex_);
    impl_->observer = std::move(observer);
    if (impl_->observer) {
        // The first view is delivered under the lock that installs the observer, so no step can
        // slip in between.
        impl_->observer->observe(impl_->snapshotAt(impl_->nanoseconds, impl_->observer->wantsReadings(impl_->nanoseconds)));
    }
}

bool World::apply(const WorldAction& action, std::string& why) {
    std::lock_guard lock(mutex_);
    return impl_->act(action, -1, false, why);
}

bool World::schedule(std::int64_t nanoseconds, const WorldAction& action, std::string& why) {
    std::lock_guard lock(mutex_);
    if (nanoseconds <= impl_->nanoseconds) {
        why = "the world is past that time already (it is at " + std::to_string(impl_->nanoseconds * 1e-9) + " s)";
        return false;
    }
    if (impl_->robots.count(action.address) == 0) {
        why = "robot " + std::to_string(action.address) + " is not in the world";
        return false;
    }
    impl_->scheduled.push_back({nanoseconds, action});
    return true;
}

void World::setEvents(std::vector<ScenarioEvent> events) {
    std::lock_guard lock(mutex_);
    impl_->events = std::move(events);
    impl_->eventDone.assign(impl_->events.size(), 0);
    impl_->eventInside.assign(impl_->events.size(), 0);
    for (std::size_t i = 0; i < impl_->events.size(); ++i) {
        const ScenarioEvent& e = impl_->events[i];
        if (!e.when) continue;
        const auto it = impl_->robots.find(e.when->address);
        impl_->eventInside[i] = it != impl_->robots.end() && e.when->region.holds(it->second.position());
    }
}

void World::onAction(std::function<void(const AppliedAction&)> listener) {
    std::lock_guard lock(mutex_);
    impl_->listener = std::move(listener);
}

Snapshot World::snapshotWithReadings() const {
    std::lock_guard lock(mutex_);
    Snapshot s = impl_->snapshotAt(impl_->nanoseconds, true);
    std::size_t i = 0;
    for (auto& [address, r] : impl_->robots) s.robots[i++].reported = impl_->report(r, Report::Nothing);
    return s;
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

std::uint64_t World::packets() const {
    std::lock_guard lock(mutex_);
    return impl_->packets;
}

std::optional<Sensors> World::command(std::uint16_t address, const Command& command, Report report) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(address);
    if (it == impl_->robots.end() || it->second.silenced) return std::nullopt;
    Robot& r = it->second;
    impl_->take(r, command);
    if (report == Report::Nothing) return Sensors{};
    return impl_->report(r, report);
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
    return impl_->report(it->second, Report::Everything);
}

std::size_t World::robotCount() const {
    std::lock_guard lock(mutex_);
    return impl_->robots.size();
}

}  // namespace sim::world
