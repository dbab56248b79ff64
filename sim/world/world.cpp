#include "world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "arena-bodies.h"
#include "box-units.h"
#include "floor.h"
#include "proximity.h"
#include "robot-scales.h"

namespace sim::world {
namespace {

using namespace scale;

constexpr double kLongestSubstep = 0.010;  // s
constexpr double kPi = std::numbers::pi;

constexpr std::uint8_t kBackIr = 0x01, kFrontIrs = 0x02, kSleep = 0x08, kCalibrateSensors = 0x10,
                       kObstacleAvoidance = 0x40, kCliffAvoidance = 0x80;
constexpr std::uint8_t kCalibrateOdometry = 0x01;
constexpr std::uint8_t kCharging = 0x01, kCharged = 0x04;

double radians(double degrees) { return degrees * kPi / 180.0; }

double wrapAngle(double a) {
    a = std::remainder(a, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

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

std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

struct Robot {
    std::uint16_t address = 0;
    b2Body* body = nullptr;
    b2MotorJoint* grip = nullptr;  // the wheels' hold on the floor against turning
    b2Vec2 velocity{0, 0};          // after the latest substep, box units per second
    double accAhead = 0, accLeft = 0;  // mm/s², the body's acceleration as the sensor's filter passes it

    // The latest commands.
    int leftSpeed = 0, rightSpeed = 0;
    std::uint8_t red = 0, green = 0, blue = 0, smallLeds = 0, firstFlags = 0, secondFlags = 0;
    bool heard = false;  // a command has arrived

    // Its own state.
    std::array<double, 8> proxBias{}, ambientBias{};
    std::array<double, 8> proxGain{};  // no two IR sensors are equally sensitive
    std::array<double, 4> groundBias{}, groundAmbientBias{};
    double battery = kBatteryFull;
    double leftTravel = 0, rightTravel = 0;  // mm the wheels turned
    double odoX = 0, odoY = 0, odoTheta = 0;  // mm and rad, in the robot's own frame
    double leftGain = 1, rightGain = 1, trackBelieved = kWheelTrack;
    std::uint8_t selector = 0, tvRemote = 0;
    std::uint8_t nextType = 3;
    bool onCharger = false;
    std::uint64_t commands = 0, replies = 0;
    std::uint64_t lastPacket = 0;  // the packet it last heard; 0 before any

    // Sensor readings, computed at most once per substep.
    std::uint64_t sensedAt = std::numeric_limits<std::uint64_t>::max();
    SensorValues sensed;

    bool sleeping() const { return (firstFlags & kSleep) != 0; }
    Point position() const { return toMm(body->GetPosition()); }
    double heading() const { return body->GetAngle(); }
};

}  // namespace

struct World::Impl {
    Impl(const Arena& arena, const WorldOptions& options)
        : arena(arena), options(options), physics(b2Vec2(0, 0)), noise(options.seed), loss(options.seed ^ 0x9E3779B9u) {
        ground = addArenaBodies(physics, arena);
    }

    const Arena& arena;
    WorldOptions options;
    b2World physics;
    b2Body* ground = nullptr;
    std::mt19937 noise, loss;
    std::map<std::uint16_t, Robot> robots;  // ordered by address: a fixed order for determinism
    std::uint64_t substeps = 0;
    std::uint64_t packets = 0;  // command packets begun so far
    std::int64_t nanoseconds = 0;

    Point freeSpot(double margin) const;
    void addRobot(const RobotPlacement& placement);
    void step(double seconds);
    void drive(Robot& r, double dt);
    void feelAcceleration(Robot& r, double dt);
    void sense(Robot& r);
    std::vector<const Robot*> emittersNear(const Robot& r) const;
    double emitterLight(const Robot& r, const std::vector<const Robot*>& emitters, double sensorDirection) const;
    // What the robot reports; without sensors only the odometry, steps and switches are fresh.
    SensorValues report(Robot& r, bool withSensors = true);
    void take(Robot& r, const RobotCommand& c);
    double gauss(double sigma) { return options.noise ? std::normal_distribution<double>(0.0, sigma)(noise) : 0.0; }
};

// A free place as far as can be from the robots already there and from the
// walls (which count as mirrored robots), so that robots added one by one
// spread over the arena; the first goes to the middle.
Point World::Impl::freeSpot(double margin) const {
    struct Cell { Point at; double room; };
    std::vector<Cell> cells;
    const double pitch = 30, low = kBodyRadius + margin;
    for (double y = low; y <= arena.height - low; y += pitch) {
        for (double x = low; x <= arena.width - low; x += pitch) {
            double room = 2 * (std::min({x, y, arena.width - x, arena.height - y}) - kBodyRadius);
            for (const auto& [address, r] : robots) {
                const Point o = r.position();
                room = std::min(room, std::hypot(o.x - x, o.y - y) - 2 * kBodyRadius);
            }
            cells.push_back({{x, y}, room});
        }
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.room > b.room; });
    for (const Cell& c : cells) {
        if (discFits(physics, arena, c.at, kBodyRadius + margin)) return c.at;
    }
    throw std::invalid_argument("no free place is left in the arena for another robot");
}

void World::Impl::addRobot(const RobotPlacement& placement) {
    if (robots.count(placement.address) != 0) {
        throw std::invalid_argument("robot address " + std::to_string(placement.address) + " is given twice");
    }
    if (robots.size() >= static_cast<std::size_t>(kMostRobots)) {
        throw std::invalid_argument("at most " + std::to_string(kMostRobots) + " robots fit the radio link");
    }
    Point at;
    if (placement.position) {
        at = *placement.position;
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !discFits(physics, arena, at, kBodyRadius)) {
            throw std::invalid_argument("robot " + std::to_string(placement.address) + " at (" +
                                        std::to_string(std::lround(at.x)) + ", " + std::to_string(std::lround(at.y)) +
                                        ") does not fit: it overlaps a wall, an obstacle or another robot");
        }
    } else {
        at = freeSpot(10);
    }

    Robot r;
    r.address = placement.address;
    r.selector = placement.selector;
    r.tvRemote = placement.tvRemote;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.bullet = true;  // continuous collision between robots as well, so that fast ones never overlap
    def.position = toBox(at);
    def.angle = static_cast<float>(std::isfinite(placement.heading) ? wrapAngle(placement.heading) : 0.0);
    r.body = physics.CreateBody(&def);
    b2CircleShape shape;
    shape.m_radius = units(kBodyRadius);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 1;
    fixture.friction = 0.3f;
    fixture.restitution = 0;
    r.body->CreateFixture(&fixture);
    {
        b2MotorJointDef gripDef;
        gripDef.bodyA = ground;
        gripDef.bodyB = r.body;
        gripDef.linearOffset = r.body->GetPosition();
        gripDef.angularOffset = r.body->GetAngle();
        gripDef.maxForce = 0;
        gripDef.maxTorque = static_cast<float>(kWheelGrip * r.body->GetMass() * units(kGravity) * units(kWheelTrack / 2));
        gripDef.correctionFactor = 1;
        gripDef.collideConnected = true;
        r.grip = static_cast<b2MotorJoint*>(physics.CreateJoint(&gripDef));
    }

    for (int s = 0; s < 8; ++s) {
        r.proxBias[s] = std::round(8 * bias(r.address, s, 0));
        r.proxGain[s] = 1 + kProxGainSpread * (2 * bias(r.address, s, 4) - 1);
        r.ambientBias[s] = kRoomLight + std::round(20 * bias(r.address, s, 1));
    }
    for (int s = 0; s < 4; ++s) {
        r.groundBias[s] = std::round(30 * bias(r.address, s, 2) - 15);
        r.groundAmbientBias[s] = kGroundRoomLight + std::round(10 * bias(r.address, s, 3));
    }
    if (options.noise) {
        // Wheels that are not quite the size the robot believes: odometry drifts.
        r.leftGain = 1 + std::normal_distribution<double>(0, 0.004)(noise);
        r.rightGain = 1 + std::normal_distribution<double>(0, 0.004)(noise);
        r.trackBelieved = kWheelTrack * (1 + std::normal_distribution<double>(0, 0.005)(noise));
    }
    robots.emplace(r.address, r);
}

std::vector<const Robot*> World::Impl::emittersNear(const Robot& r) const {
    std::vector<const Robot*> emitters;
    const Point c = r.position();
    for (const auto& [address, other] : robots) {
        if (&other == &r || (other.firstFlags & (kFrontIrs | kBackIr)) == 0 || other.sleeping()) continue;
        const Point o = other.position();
        if (std::hypot(o.x - c.x, o.y - c.y) - 2 * kBodyRadius < kEmitterRange) emitters.push_back(&other);
    }
    return emitters;
}

// Light from other robots' IR emitters that reaches a sensor looking along sensorDirection.
double World::Impl::emitterLight(const Robot& r, const std::vector<const Robot*>& emitters, double sensorDirection) const {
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
        if ((other.firstFlags & kFrontIrs) != 0) {
            lit = lit || std::abs(wrapAngle(back - other.heading())) <= radians(kEmitterHalfAngle);
        }
        if ((other.firstFlags & kBackIr) != 0) {
            lit = lit || std::abs(wrapAngle(back - other.heading() - kPi)) <= radians(kEmitterHalfAngle);
        }
        if (!lit) continue;
        const double f = 1 - std::max(gap, 0.0) / kEmitterRange;
        light += kEmitterAtContact * f * f;
    }
    return light;
}

void World::Impl::sense(Robot& r) {
    if (r.sensedAt == substeps) return;
    r.sensedAt = substeps;
    SensorValues& v = r.sensed;
    const double heading = r.heading();
    const Point c = r.position();
    const std::array<double, 8> reflections = proximityReflections(physics, r.body, c, heading);
    const std::vector<const Robot*> emitters = emittersNear(r);
    for (int s = 0; s < 8; ++s) {
        const double direction = heading - s * kPi / 4;  // sensor 0 ahead, then clockwise
        const double reflection = reflections[s] * r.proxGain[s];
        v.prox[s] = clamp16(std::max(0.0, reflection + r.proxBias[s] + gauss(2 + 0.03 * reflection)));
        const double light = emitters.empty() ? 0.0 : emitterLight(r, emitters, direction);
        v.proxAmbient[s] = clamp16(std::max(0.0, r.ambientBias[s] + light + gauss(2)));
    }
    static constexpr double kGroundAngles[4] = {60, 15, -15, -60};  // left, front-left, front-right, right
    for (int s = 0; s < 4; ++s) {
        const double a = heading + radians(kGroundAngles[s]);
        const Point under{c.x + 15 * std::cos(a), c.y + 15 * std::sin(a)};
        const double grey = floorGreyAt(arena, under);
        v.ground[s] = clamp16(std::max(0.0, kGroundBlack + (kGroundWhite - kGroundBlack) * grey + r.groundBias[s] + gauss(3)));
        v.groundAmbient[s] = clamp16(std::max(0.0, r.groundAmbientBias[s] + gauss(1)));
    }
    const auto axis = [&](double mmPerSecondSquared) {
        const double reading = mmPerSecondSquared / kGravity * kOneG + gauss(1);
        return clamp16(std::clamp(reading, -kAccelerometerRange * kOneG, kAccelerometerRange * kOneG));
    };
    v.accX = axis(r.accAhead);
    v.accY = axis(r.accLeft);
    v.accZ = clamp16(kOneG + gauss(1));
    v.battery = clamp16(r.battery + gauss(0.7));
}

SensorValues World::Impl::report(Robot& r, bool withSensors) {
    if (withSensors) sense(r);
    SensorValues v = r.sensed;
    v.selector = r.selector;
    v.tvRemote = r.tvRemote;
    v.status = static_cast<std::uint8_t>((r.onCharger && r.battery < kBatteryFull ? kCharging : 0) |
                                         (r.onCharger && r.battery >= kBatteryFull ? kCharged : 0));
    double degrees = wrapAngle(r.odoTheta) * 180.0 / kPi;
    long tenths = std::lround(degrees * 10);
    if (tenths <= -1800) tenths += 3600;
    v.thetaTenths = static_cast<std::int16_t>(tenths);
    v.xPos = clamp16(r.odoX);
    v.yPos = clamp16(r.odoY);
    v.leftSteps = static_cast<std::int32_t>(std::lround(r.leftTravel * kStepsPerMm));
    v.rightSteps = static_cast<std::int32_t>(std::lround(r.rightTravel * kStepsPerMm));
    return v;
}

void World::Impl::drive(Robot& r, double dt) {
    double left = r.leftSpeed, right = r.rightSpeed;
    if (r.sleeping()) left = right = 0;
    if ((r.firstFlags & (kObstacleAvoidance | kCliffAvoidance)) != 0 && !r.sleeping()) {
        sense(r);
        const auto& p = r.sensed.prox;
        if ((r.firstFlags & kObstacleAvoidance) != 0) {
            // Each side's obstacles slow the wheel on the other side, enough to turn away.
            const double pace = std::max(std::abs(left), std::abs(right));
            const double rightSide = p[0] / 2.0 + p[1] + p[2] / 2.0, leftSide = p[0] / 2.0 + p[7] + p[6] / 2.0;
            left -= pace * std::min(2.0, rightSide / 200.0);
            right -= pace * std::min(2.0, leftSide / 200.0);
        }
        if ((r.firstFlags & kCliffAvoidance) != 0) {
            const double edge = kGroundBlack + (kGroundWhite - kGroundBlack) * kCliffGrey;
            const auto& g = r.sensed.ground;
            if (std::any_of(g.begin(), g.end(), [&](std::int16_t v) { return v < edge; })) {
                left = std::min(left, 0.0);
                right = std::min(right, 0.0);
            }
        }
    }
    const double vl = left * kSpeedUnit, vr = right * kSpeedUnit;  // mm/s
    const double forward = (vl + vr) / 2, turn = (vr - vl) / kWheelTrack;
    const double heading = r.heading();
    r.body->SetLinearVelocity(b2Vec2(units(forward * std::cos(heading)), units(forward * std::sin(heading))));
    r.body->SetAngularVelocity(static_cast<float>(turn));
    r.grip->SetLinearOffset(r.body->GetPosition());
    r.grip->SetAngularOffset(static_cast<float>(heading + turn * dt));
    if (forward != 0 || turn != 0) r.body->SetAwake(true);

    // The wheels turn as commanded, whether or not the body moves (they slip when it is held).
    const double dl = vl * dt, dr = vr * dt;
    r.leftTravel += dl;
    r.rightTravel += dr;
    if (dl != 0 || dr != 0) {
        const double seenLeft = dl * r.leftGain * (1 + gauss(0.01)), seenRight = dr * r.rightGain * (1 + gauss(0.01));
        const double dTheta = (seenRight - seenLeft) / r.trackBelieved, ds = (seenLeft + seenRight) / 2;
        r.odoX += ds * std::cos(r.odoTheta + dTheta / 2);
        r.odoY += ds * std::sin(r.odoTheta + dTheta / 2);
        r.odoTheta = wrapAngle(r.odoTheta + dTheta);
    }

    r.onCharger = onCharger(arena, r.position());
    if (r.onCharger) {
        r.battery = std::min(kBatteryFull, r.battery + kBatteryChargeRate * dt);
    } else {
        const double drain = kBatteryIdleDrain + kBatteryDrivingDrain * (std::abs(left) + std::abs(right)) / 2;
        r.battery = std::max(kBatteryEmpty, r.battery - drain * dt);
    }
}

// The accelerometer feels what the body did in the substep: its change of
// velocity, in the robot's frame, through a first-order low-pass filter as a
// real sensor's bandwidth gives it.
void World::Impl::feelAcceleration(Robot& r, double dt) {
    const b2Vec2 now = r.body->GetLinearVelocity();
    const b2Vec2 change = now - r.velocity;
    r.velocity = now;
    const double ax = change.x * kMmPerUnit / dt, ay = change.y * kMmPerUnit / dt, heading = r.heading();
    const double ahead = ax * std::cos(heading) + ay * std::sin(heading);
    const double left = -ax * std::sin(heading) + ay * std::cos(heading);
    const double pass = 1 - std::exp(-dt / kAccelerometerTimeConstant);
    r.accAhead += (ahead - r.accAhead) * pass;
    r.accLeft += (left - r.accLeft) * pass;
}

void World::Impl::step(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    const int count = static_cast<int>(std::ceil(seconds / kLongestSubstep - 1e-9));
    const double dt = seconds / count;
    for (int i = 0; i < count; ++i) {
        for (auto& [address, r] : robots) drive(r, dt);
        physics.Step(static_cast<float>(dt), 8, 3);
        for (auto& [address, r] : robots) feelAcceleration(r, dt);
        ++substeps;
    }
    nanoseconds += std::llround(seconds * 1e9);
}

void World::Impl::take(Robot& r, const RobotCommand& c) {
    const bool calibrateSensors = (c.firstFlags & kCalibrateSensors) != 0 && (!r.heard || (r.firstFlags & kCalibrateSensors) == 0);
    const bool calibrateOdometry =
        (c.secondFlags & kCalibrateOdometry) != 0 && (!r.heard || (r.secondFlags & kCalibrateOdometry) == 0);
    r.heard = true;
    r.leftSpeed = c.leftSpeed;
    r.rightSpeed = c.rightSpeed;
    r.red = c.red;
    r.green = c.green;
    r.blue = c.blue;
    r.smallLeds = c.smallLeds;
    r.firstFlags = c.firstFlags;
    r.secondFlags = c.secondFlags;
    if (calibrateSensors) {
        r.proxBias.fill(0);
        r.ambientBias.fill(0);
        r.groundAmbientBias.fill(0);
        r.sensedAt = std::numeric_limits<std::uint64_t>::max();
    }
    if (calibrateOdometry) r.odoX = r.odoY = r.odoTheta = 0;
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
    impl_->addRobot(placement);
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
    Snapshot s;
    s.time = static_cast<double>(impl_->nanoseconds) * 1e-9;
    s.robots.reserve(impl_->robots.size());
    for (const auto& [address, r] : impl_->robots) {
        RobotState state;
        state.address = address;
        state.position = r.position();
        state.heading = wrapAngle(r.heading());
        state.radius = kBodyRadius;
        state.red = r.red;
        state.green = r.green;
        state.blue = r.blue;
        state.smallLeds = r.smallLeds;
        state.sleeping = r.sleeping();
        for (const b2ContactEdge* e = r.body->GetContactList(); e != nullptr; e = e->next) {
            if (e->contact->IsTouching() && e->other->GetType() == b2_staticBody) state.touching = true;
        }
        state.commands = r.commands;
        state.replies = r.replies;
        s.robots.push_back(state);
    }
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

void World::beginPacket() {
    std::lock_guard lock(mutex_);
    ++impl_->packets;
}

std::optional<ReplySlot> World::respond(const RobotCommand& command) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(command.address);
    if (it == impl_->robots.end()) return std::nullopt;
    Robot& r = it->second;
    if (impl_->packets != 0 && r.lastPacket == impl_->packets) return std::nullopt;
    r.lastPacket = impl_->packets;
    ++r.commands;
    impl_->take(r, command);
    if (r.sleeping()) return std::nullopt;
    const std::uint8_t type = r.nextType;
    r.nextType = type == 7 ? 3 : static_cast<std::uint8_t>(type + 1);
    const ReplySlot slot = encodeReply(type, impl_->report(r, type != 7));  // type 7 carries no sensor readings
    const double loss = impl_->options.loss;
    if (loss > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(impl_->loss) < loss) return std::nullopt;
    ++r.replies;
    return slot;
}

std::optional<SensorValues> World::sensors(std::uint16_t address) const {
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
