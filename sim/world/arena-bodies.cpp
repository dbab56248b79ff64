#include "world/arena-bodies.h"

#include <algorithm>
#include <cmath>

#include "world/box-units.h"

namespace sim::world {
namespace {

constexpr double kWallThickness = 50;  // mm, outside the arena

// Fixtures' tags: 0 none, then the four walls, then the obstacles.
constexpr std::uintptr_t kFirstWallTag = 1, kFirstObstacleTag = kFirstWallTag + 4;

std::uintptr_t tagOf(const b2Fixture* fixture) {
    return const_cast<b2Fixture*>(fixture)->GetUserData().pointer;  // Box2D has no const getter
}

void addStatic(b2Body* body, const b2Shape& shape, std::uintptr_t tag) {
    b2FixtureDef def;
    def.shape = &shape;
    def.userData.pointer = tag;
    def.friction = 0.3f;
    def.restitution = 0;
    body->CreateFixture(&def);
}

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
    return Touch{Touch::Kind::Obstacle, static_cast<int>(tag - kFirstObstacleTag)};
}

b2Body* addArenaBodies(b2World& physics, const Arena& arena) {
    b2BodyDef def;
    b2Body* ground = physics.CreateBody(&def);
    const double w = arena.width, h = arena.height, t = kWallThickness;
    auto box = [&](double cx, double cy, double width, double height, double angle, std::uintptr_t tag) {
        b2PolygonShape shape;
        shape.SetAsBox(units(width / 2), units(height / 2), toBox({cx, cy}), static_cast<float>(angle));
        addStatic(ground, shape, tag);
    };
    box(w / 2, -t / 2, w + 2 * t, t, 0, kFirstWallTag + kBottomWall);
    box(w / 2, h + t / 2, w + 2 * t, t, 0, kFirstWallTag + kTopWall);
    box(-t / 2, h / 2, t, h, 0, kFirstWallTag + kLeftWall);
    box(w + t / 2, h / 2, t, h, 0, kFirstWallTag + kRightWall);
    for (std::size_t i = 0; i < arena.obstacles.size(); ++i) {
        const Obstacle& o = arena.obstacles[i];
        const std::uintptr_t tag = kFirstObstacleTag + i;
        switch (o.kind) {
            case Obstacle::Kind::Box:
                box(o.center.x, o.center.y, o.width, o.height, o.angle, tag);
                break;
            case Obstacle::Kind::Cylinder: {
                b2CircleShape shape;
                shape.m_p = toBox(o.center);
                shape.m_radius = units(o.radius);
                addStatic(ground, shape, tag);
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

bool discFits(const b2World& physics, const Arena& arena, Point centre, double radius) {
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
