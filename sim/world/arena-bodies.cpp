#include "world/arena-bodies.h"

#include <algorithm>
#include <cmath>

#include "world/box-units.h"

namespace sim::world {
namespace {

constexpr double kWallThickness = 50;  // mm, outside the arena
constexpr double kGravityMm = 9810;    // mm/s²

// Fixtures' tags: 0 none, then the four walls, then the obstacles (fixed or
// movable) by their index in the world file.
constexpr std::uintptr_t kFirstWallTag = 1, kFirstObstacleTag = kFirstWallTag + 4;

std::uintptr_t tagOf(const b2Fixture* fixture) {
    return const_cast<b2Fixture*>(fixture)->GetUserData().pointer;  // Box2D has no const getter
}

void addFixture(b2Body* body, const b2Shape& shape, const BodyFigures& figures, std::uintptr_t tag, double density = 0) {
    b2FixtureDef def;
    def.shape = &shape;
    def.userData.pointer = tag;
    def.friction = static_cast<float>(figures.bodyFriction);
    def.restitution = 0;
    def.density = static_cast<float>(density);
    body->CreateFixture(&def);
}

// A movable object's body: its mass from the file, and a friction joint to the
// ground (Box2D's top-down friction) for its sliding on the floor, against
// `friction` times its weight and the torque that friction gives about its centre.
b2Body* addObject(b2World& physics, b2Body* ground, const Obstacle& o, std::uintptr_t tag, const BodyFigures& figures) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = toBox(o.center);
    def.angle = static_cast<float>(o.angle);
    b2Body* body = physics.CreateBody(&def);
    double meanReach = 0;  // mm, the mean distance of the footprint from its centre
    if (o.kind == Obstacle::Kind::Box) {
        b2PolygonShape shape;
        shape.SetAsBox(units(o.width / 2), units(o.height / 2));
        addFixture(body, shape, figures, tag, o.mass / (units(o.width) * units(o.height)));
        meanReach = 0.38 * (o.width + o.height) / 2;  // a square's is 0.383 of its side
    } else {
        b2CircleShape shape;
        shape.m_radius = units(o.radius);
        addFixture(body, shape, figures, tag, o.mass / (b2_pi * units(o.radius) * units(o.radius)));
        meanReach = 2 * o.radius / 3;
    }
    b2FrictionJointDef joint;
    joint.Initialize(ground, body, body->GetPosition());
    joint.collideConnected = true;  // the walls are the ground's
    const double weight = body->GetMass() * units(kGravityMm);
    joint.maxForce = static_cast<float>(o.friction * weight);
    joint.maxTorque = static_cast<float>(o.friction * weight * units(meanReach));
    physics.CreateJoint(&joint);
    return body;
}

// The world query reports fixtures by bounding box alone, so each one gets an exact shape test
// here; returning false ends the query at the first real overlap. The shape is held by reference
// and must outlive the query.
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

}  // namespace

std::optional<Touch> touchOf(const b2Fixture* fixture) {
    const std::uintptr_t tag = tagOf(fixture);
    if (tag == 0) return std::nullopt;
    if (tag < kFirstObstacleTag) return Touch{Touch::Kind::Wall, static_cast<int>(tag - kFirstWallTag)};
    const int obstacle = static_cast<int>(tag - kFirstObstacleTag);
    const bool movable = const_cast<b2Fixture*>(fixture)->GetBody()->GetType() == b2_dynamicBody;
    return Touch{movable ? Touch::Kind::Object : Touch::Kind::Obstacle, obstacle};
}

b2Body* addArenaBodies(b2World& physics, const Arena& arena) {
    b2BodyDef def;
    b2Body* ground = physics.CreateBody(&def);
    const double w = arena.width, h = arena.height, t = kWallThickness;
    auto box = [&](double cx, double cy, double width, double height, double angle, std::uintptr_t tag) {
        b2PolygonShape shape;
        shape.SetAsBox(units(width / 2), units(height / 2), toBox({cx, cy}), static_cast<float>(angle));
        addFixture(ground, shape, arena.bodies, tag);
    };
    box(w / 2, -t / 2, w + 2 * t, t, 0, kFirstWallTag + kBottomWall);
    box(w / 2, h + t / 2, w + 2 * t, t, 0, kFirstWallTag + kTopWall);
    box(-t / 2, h / 2, t, h, 0, kFirstWallTag + kLeftWall);
    box(w + t / 2, h / 2, t, h, 0, kFirstWallTag + kRightWall);
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        const Obstacle& o = arena.obstacles[i];
        if (o.movable) continue;  // a body of its own (addObjects)
        const std::uintptr_t tag = kFirstObstacleTag + i;
        switch (o.kind) {
            case Obstacle::Kind::Box:
                box(o.center.x, o.center.y, o.width, o.height, o.angle, tag);
                break;
            case Obstacle::Kind::Cylinder: {
                b2CircleShape shape;
                shape.m_p = toBox(o.center);
                shape.m_radius = units(o.radius);
                addFixture(ground, shape, arena.bodies, tag);
                break;
            }
            case Obstacle::Kind::Segment: {
                // A thin box whose rounded-off ends reach half the thickness past each end point.
                const double dx = o.to.x - o.from.x, dy = o.to.y - o.from.y;
                box((o.from.x + o.to.x) / 2, (o.from.y + o.to.y) / 2, std::hypot(dx, dy) + o.thickness,
                    std::max(o.thickness, 1.0), std::atan2(dy, dx), tag);
                break;
            }
        }
    }
    return ground;
}

std::vector<b2Body*> addObjects(b2World& physics, b2Body* ground, const Arena& arena) {
    std::vector<b2Body*> objects;
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        const Obstacle& o = arena.obstacles[i];
        if (o.movable) objects.push_back(addObject(physics, ground, o, kFirstObstacleTag + i, arena.bodies));
    }
    return objects;
}

bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius) {
    // A centre far beyond the walls would overlap nothing, so the query alone could not reject it.
    if (centre.x < radius || centre.y < radius || centre.x > arena.width - radius || centre.y > arena.height - radius) {
        return false;
    }
    b2CircleShape shape;
    shape.m_radius = units(radius);
    const b2Transform transform(toBox(centre), b2Rot(0));
    b2AABB box;
    shape.ComputeAABB(&box, transform, 0);
    OverlapQuery query(shape, transform);
    physics.QueryAABB(&query, box);
    return !query.overlaps;
}

}  // namespace sim::world
