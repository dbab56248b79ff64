#include "world/arena-changes.h"

#include <optional>

#include "world/arena-bodies.h"
#include "world/box-units.h"

namespace sim::world {
namespace {

template <class Part>
std::optional<std::size_t> named(const std::vector<Part>& parts, const std::string& name) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].removed && parts[i].name == name) return i;
    }
    return std::nullopt;
}

// A name for one added: its own, or the one its index gives; false, with why, when it is taken or no room is left.
bool nameNew(const std::vector<Obstacle>& obstacles, Obstacle& added, std::string& why) {
    if (obstacles.size() >= kMostArenaParts) {
        why = "the arena holds " + std::to_string(kMostArenaParts) + " obstacles, the most it may";
        return false;
    }
    if (added.name.empty()) added.name = "obstacle " + std::to_string(obstacles.size());
    if (named(obstacles, added.name)) {
        why = "an obstacle is named \"" + added.name + "\" already";
        return false;
    }
    return true;
}

// A floor mark by its name, when no other mark there is has it, or as "mark N"; why not, in why.
std::optional<std::size_t> markNamed(const std::vector<FloorMark>& marks, const std::string& name, std::string& why) {
    std::optional<std::size_t> found;
    int count = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i].removed && marks[i].name == name && count++ == 0) found = i;
    }
    if (count > 1) {
        why = std::to_string(count) + " floor marks are named \"" + name + "\" (one region): name one as \"mark N\"";
        return std::nullopt;
    }
    if (found) return found;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i].removed && name == "mark " + std::to_string(i)) return i;
    }
    why = "no floor mark is named \"" + name + "\"";
    return std::nullopt;
}

bool overlapping(const ArenaParts& p, const Obstacle& o, const b2Body* except, std::string& why) {
    if (!overlapsMoving(p.physics, o, except)) return false;
    why = "obstacle \"" + o.name + "\" would overlap a robot or a movable obstacle";
    return true;
}

}  // namespace

bool changeArena(ArenaParts p, WorldAction& a, std::string& why) {
    std::vector<Obstacle>& obstacles = p.arena.obstacles;
    std::vector<FloorMark>& marks = p.arena.floor;
    if (a.kind == WorldAction::Kind::AddObstacle) {
        Obstacle o = *a.obstacle;
        if (!nameNew(obstacles, o, why) || overlapping(p, o, nullptr, why)) return false;
        p.objects.push_back(addObstacle(p.physics, p.ground, o, obstacles.size(), p.arena.bodies));
        obstacles.push_back(o);
        a.name = o.name;
        return true;
    }
    if (a.kind == WorldAction::Kind::AddMark) {
        if (marks.size() >= kMostArenaParts) {
            why = "the arena holds " + std::to_string(kMostArenaParts) + " floor marks, the most it may";
            return false;
        }
        // Its own name (a region's, which other marks may share) or, told, the one its place gives.
        if (a.mark->name.empty()) a.name = "mark " + std::to_string(marks.size());
        marks.push_back(*a.mark);
        return true;
    }
    const bool onObstacle = a.kind == WorldAction::Kind::MoveObstacle || a.kind == WorldAction::Kind::RemoveObstacle;
    const std::optional<std::size_t> index = onObstacle ? named(obstacles, a.name) : markNamed(marks, a.name, why);
    if (!index) {
        if (onObstacle) why = "no obstacle is named \"" + a.name + "\"";
        return false;
    }
    const std::size_t i = *index;
    switch (a.kind) {
        case WorldAction::Kind::MoveObstacle: {
            b2Body* const body = p.objects[i];  // a movable one has turned since it started: its angle is its body's
            const double angle = a.angle.value_or(body != nullptr ? body->GetAngle() : angleOf(obstacles[i]));
            const Obstacle moved = movedTo(obstacles[i], *a.position, angle);
            if (overlapping(p, moved, body, why)) return false;
            if (body != nullptr) {
                body->SetTransform(toBox(moved.center), static_cast<float>(moved.angle));
                body->SetLinearVelocity(b2Vec2(0, 0));
                body->SetAngularVelocity(0);
                body->SetAwake(true);
            } else {
                removeObstacle(p.physics, p.ground, nullptr, i);
                addObstacle(p.physics, p.ground, moved, i, p.arena.bodies);
            }
            obstacles[i] = moved;
            return true;
        }
        case WorldAction::Kind::RemoveObstacle:
            removeObstacle(p.physics, p.ground, p.objects[i], i);
            p.objects[i] = nullptr;
            obstacles[i].removed = true;
            return true;
        case WorldAction::Kind::MoveMark: marks[i] = movedTo(marks[i], *a.position); return true;
        case WorldAction::Kind::RemoveMark: marks[i].removed = true; return true;
        default: break;
    }
    why = "not an action on the arena";
    return false;
}

}  // namespace sim::world
