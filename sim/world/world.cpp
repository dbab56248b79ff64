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

#include "floor.h"
#include "robot-scales.h"

namespace sim::world {
namespace {

using namespace scale;

// Box2D is tuned for bodies of 0.1 to 10 units; one unit is 1 cm here, so a
// robot is 4 units across and contacts settle within 0.05 mm.
constexpr double kMmPerUnit = 10;
constexpr double kLongestSubstep = 0.005;  // s
constexpr double kPi = std::numbers::pi;
constexpr double kWallThickness = 50;  // mm, outside the arena

constexpr std::uint8_t kBackIr = 0x01, kFrontIrs = 0x02, kSleep = 0x08, kCalibrateSensors = 0x10,
                       kObstacleAvoidance = 0x40, kCliffAvoidance = 0x80;
constexpr std::uint8_t kCalibrateOdometry = 0x01;
constexpr std::uint8_t kCharging = 0x01, kCharged = 0x04;

b2Vec2 toBox(Point p) { return {static_cast<float>(p.x / kMmPerUnit), static_cast<float>(p.y / kMmPerUnit)}; }
Point toMm(b2Vec2 v) { return {v.x * kMmPerUnit, v.y * kMmPerUnit}; }
float units(double mm) { return static_cast<float>(mm / kMmPerUnit); }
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

double proximityResponse(double distanceMm) {
    if (distanceMm >= kProxRange) return 0;
    const double f = 1.0 - std::max(distanceMm, 0.0) / kProxRange;
    return kProxAtContact * f * f * f;
}

// The nearest fixture along a ray that is not the robot's own body.
class NearestHit : public b2RayCastCallback {
  public:
    explicit NearestHit(const b2Body* self) : self_(self) {}
    float ReportFixture(b2Fixture* fixture, const b2Vec2&, const b2Vec2&, float fraction) override {
        if (fixture->GetBody() == self_) return -1;
        nearest = fraction;
        return fraction;
    }
    float nearest = 1;

  private:
    const b2Body* self_;
};

class OverlapQuery : public b2QueryCallback {
  public:
    OverlapQuery(const b2Shape& shape, const b2Transform& at) : shape_(shape), at_(at) {}
    bool ReportFixture(b2Fixture* fixture) override {
        const b2Shape* other = fixture->GetShape();
        for (int i = 0; i < other->GetChildCount(); ++i) {
            if (b2TestOverlap(&shape_, 0, other, i, at_, fixture->GetBody()->GetTransform())) overlaps = true;
        }
        return !overlaps;
    }
    bool overlaps = false;

  private:
    const b2Shape& shape_;
    b2Transform at_;
};

struct Robot {
    std::uint16_t address = 0;
    b2Body* body = nullptr;

    // The latest commands.
    int leftSpeed = 0, rightSpeed = 0;
    std::uint8_t red = 0, green = 0, blue = 0, smallLeds = 0, firstFlags = 0, secondFlags = 0;
    bool heard = false;  // a command has arrived

    // Its own state.
    std::array<double, 8> proxBias{}, ambientBias{};
    std::array<double, 4> groundBias{}, groundAmbientBias{};
    double battery = kBatteryFull;
    double leftTravel = 0, rightTravel = 0;  // mm the wheels turned
    double odoX = 0, odoY = 0, odoTheta = 0;  // mm and rad, in the robot's own frame
    double leftGain = 1, rightGain = 1, trackBelieved = kWheelTrack;
    std::uint8_t selector = 0, tvRemote = 0;
    std::uint8_t nextType = 3;
    bool onCharger = false;
    std::uint64_t commands = 0, replies = 0;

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
        buildArena();
    }

    const Arena& arena;
    WorldOptions options;
    b2World physics;
    b2Body* ground = nullptr;
    std::mt19937 noise, loss;
    std::map<std::uint16_t, Robot> robots;  // ordered by address: a fixed order for determinism
    std::uint64_t substeps = 0;
    std::int64_t nanoseconds = 0;

    void buildArena();
    void addStatic(const b2Shape& shape);
    bool fits(Point at, double margin) const;
    Point freeSpot(double margin) const;
    void addRobot(const RobotPlacement& placement);
    void step(double seconds);
    void drive(Robot& r, double dt);
    void sense(Robot& r);
    double rayDistance(const Robot& r, double direction) const;
    double emitterLight(const Robot& r, double sensorDirection) const;
    SensorValues report(Robot& r);
    void take(Robot& r, const RobotCommand& c);
    double gauss(double sigma) { return options.noise ? std::normal_distribution<double>(0.0, sigma)(noise) : 0.0; }
};

void World::Impl::addStatic(const b2Shape& shape) {
    b2FixtureDef def;
    def.shape = &shape;
    def.friction = 0.3f;
    def.restitution = 0;
    ground->CreateFixture(&def);
}

void World::Impl::buildArena() {
    b2BodyDef def;
    ground = physics.CreateBody(&def);
    const double w = arena.width, h = arena.height, t = kWallThickness;
    auto box = [&](double cx, double cy, double width, double height, double angle) {
        b2PolygonShape shape;
        shape.SetAsBox(units(width / 2), units(height / 2), toBox({cx, cy}), static_cast<float>(angle));
        addStatic(shape);
    };
    box(w / 2, -t / 2, w + 2 * t, t, 0);
    box(w / 2, h + t / 2, w + 2 * t, t, 0);
    box(-t / 2, h / 2, t, h, 0);
    box(w + t / 2, h / 2, t, h, 0);
    for (const Obstacle& o : arena.obstacles) {
        switch (o.kind) {
            case Obstacle::Kind::Box:
                box(o.center.x, o.center.y, o.width, o.height, o.angle);
                break;
            case Obstacle::Kind::Cylinder: {
                b2CircleShape shape;
                shape.m_p = toBox(o.center);
                shape.m_radius = units(o.radius);
                addStatic(shape);
                break;
            }
            case Obstacle::Kind::Segment: {
                const double dx = o.to.x - o.from.x, dy = o.to.y - o.from.y;
                box((o.from.x + o.to.x) / 2, (o.from.y + o.to.y) / 2, std::hypot(dx, dy) + o.thickness,
                    std::max(o.thickness, 1.0), std::atan2(dy, dx));
                break;
            }
        }
    }
}

bool World::Impl::fits(Point at, double margin) const {
    const double r = kBodyRadius + margin;
    if (at.x < r || at.y < r || at.x > arena.width - r || at.y > arena.height - r) return false;
    b2CircleShape shape;
    shape.m_radius = units(r);
    const b2Transform transform(toBox(at), b2Rot(0));
    b2AABB box;
    shape.ComputeAABB(&box, transform, 0);
    OverlapQuery query(shape, transform);
    physics.QueryAABB(&query, box);
    return !query.overlaps;
}

// The free grid cell nearest the arena's centre.
Point World::Impl::freeSpot(double margin) const {
    const double pitch = 2 * kBodyRadius + 20;
    std::vector<Point> cells;
    for (double y = kBodyRadius + margin; y <= arena.height - kBodyRadius - margin; y += pitch) {
        for (double x = kBodyRadius + margin; x <= arena.width - kBodyRadius - margin; x += pitch) cells.push_back({x, y});
    }
    const Point middle{arena.width / 2, arena.height / 2};
    auto distance = [&](Point p) { return std::hypot(p.x - middle.x, p.y - middle.y); };
    std::stable_sort(cells.begin(), cells.end(), [&](Point a, Point b) { return distance(a) < distance(b); });
    for (const Point& p : cells) {
        if (fits(p, margin)) return p;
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
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !fits(at, 0)) {
            throw std::invalid_argument("robot " + std::to_string(placement.address) + " at (" +
                                        std::to_string(std::lround(at.x)) + ", " + std::to_string(std::lround(at.y)) +
                                        ") does not fit: it overlaps a wall, an obstacle or another robot");
        }
    } else {
        at = freeSpot(5);
    }

    Robot r;
    r.address = placement.address;
    r.selector = placement.selector;
    r.tvRemote = placement.tvRemote;
    b2BodyDef def;
    def.type = b2_dynamicBody;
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

    for (int s = 0; s < 8; ++s) {
        r.proxBias[s] = std::round(8 * bias(r.address, s, 0));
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

double World::Impl::rayDistance(const Robot& r, double direction) const {
    // From inside the body, so that a surface already touching it is still hit.
    const double start = kBodyRadius / 2, end = kBodyRadius + kProxRange;
    const Point c = r.position();
    const double cx = std::cos(direction), sy = std::sin(direction);
    NearestHit hit(r.body);
    physics.RayCast(&hit, toBox({c.x + start * cx, c.y + start * sy}), toBox({c.x + end * cx, c.y + end * sy}));
    return hit.nearest * (end - start) + start - kBodyRadius;
}

// Light from other robots' IR emitters that reaches a sensor looking along sensorDirection.
double World::Impl::emitterLight(const Robot& r, double sensorDirection) const {
    double light = 0;
    const Point c = r.position();
    for (const auto& [address, other] : robots) {
        if (&other == &r || (other.firstFlags & (kFrontIrs | kBackIr)) == 0 || other.sleeping()) continue;
        const Point o = other.position();
        const double gap = std::hypot(o.x - c.x, o.y - c.y) - 2 * kBodyRadius;
        if (gap >= kEmitterRange) continue;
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
    const double cone = radians(kProxConeHalfAngle);
    for (int s = 0; s < 8; ++s) {
        const double direction = heading - s * kPi / 4;  // sensor 0 ahead, then clockwise
        const double reflection = std::max({proximityResponse(rayDistance(r, direction)),
                                            kProxSideWeight * proximityResponse(rayDistance(r, direction - cone)),
                                            kProxSideWeight * proximityResponse(rayDistance(r, direction + cone))});
        v.prox[s] = clamp16(std::max(0.0, reflection + r.proxBias[s] + gauss(2 + 0.03 * reflection)));
        v.proxAmbient[s] = clamp16(std::max(0.0, r.ambientBias[s] + emitterLight(r, direction) + gauss(2)));
    }
    static constexpr double kGroundAngles[4] = {60, 15, -15, -60};  // left, front-left, front-right, right
    for (int s = 0; s < 4; ++s) {
        const double a = heading + radians(kGroundAngles[s]);
        const Point under{c.x + 15 * std::cos(a), c.y + 15 * std::sin(a)};
        const double grey = floorGreyAt(arena, under);
        v.ground[s] = clamp16(std::max(0.0, kGroundBlack + (kGroundWhite - kGroundBlack) * grey + r.groundBias[s] + gauss(3)));
        v.groundAmbient[s] = clamp16(std::max(0.0, r.groundAmbientBias[s] + gauss(1)));
    }
    v.accX = 0;
    v.accY = 0;
    v.accZ = clamp16(kOneG + gauss(1));
    v.battery = clamp16(r.battery + gauss(0.7));
}

SensorValues World::Impl::report(Robot& r) {
    sense(r);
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

void World::Impl::step(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    const int count = static_cast<int>(std::ceil(seconds / kLongestSubstep - 1e-9));
    const double dt = seconds / count;
    for (int i = 0; i < count; ++i) {
        for (auto& [address, r] : robots) drive(r, dt);
        physics.Step(static_cast<float>(dt), 8, 3);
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

World::World(const Arena& arena, const WorldOptions& options) : arena_(arena) {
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

std::optional<ReplySlot> World::respond(const RobotCommand& command) {
    std::lock_guard lock(mutex_);
    const auto it = impl_->robots.find(command.address);
    if (it == impl_->robots.end()) return std::nullopt;
    Robot& r = it->second;
    ++r.commands;
    impl_->take(r, command);
    if (r.sleeping()) return std::nullopt;
    const std::uint8_t type = r.nextType;
    r.nextType = type == 7 ? 3 : static_cast<std::uint8_t>(type + 1);
    const ReplySlot slot = encodeReply(type, impl_->report(r));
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
