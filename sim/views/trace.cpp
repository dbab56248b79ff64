#include "views/trace.h"

#include <cmath>

namespace sim::views {
namespace {

constexpr double kStraightTolerance = 0.5;  // mm
constexpr std::size_t kMostMerged = 64;

double distanceToLine(world::Point p, world::Point a, world::Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (length < 1e-9) return std::hypot(p.x - a.x, p.y - a.y);
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

}  // namespace

// Extends the last segment if the robot went on in a straight line, else starts a new one.
void Trace::add(Entry& entry, const TraceSample& sample) {
    std::vector<TraceSample>& samples = entry.trace.samples;
    const std::size_t n = samples.size();
    if (n >= 2 && samples[n - 1].colour == sample.colour && samples[n - 2].colour == sample.colour &&
        entry.merged.size() < kMostMerged) {
        const world::Point from = samples[n - 2].position, to = sample.position;
        bool straight = distanceToLine(samples[n - 1].position, from, to) <= kStraightTolerance;
        for (const world::Point& p : entry.merged) {
            straight = straight && distanceToLine(p, from, to) <= kStraightTolerance;
        }
        if (straight) {
            entry.merged.push_back(samples[n - 1].position);
            samples[n - 1] = sample;
            return;
        }
    }
    entry.merged.clear();
    samples.push_back(sample);
    if (samples.size() > maxSamples_) thin(entry);
}

Trace::Trace(double minStep, std::size_t maxSamplesPerRobot)
    : minStep_(minStep), maxSamples_(std::max<std::size_t>(maxSamplesPerRobot, 16)) {}

void Trace::record(const world::Snapshot& snapshot) {
    if (!started_) {
        startTime_ = snapshot.time;
        started_ = true;
    }
    endTime_ = std::max(endTime_, snapshot.time);
    objects_ = snapshot.objects;
    for (const world::ObjectState& object : snapshot.objects) {
        auto [it, isNew] = objectPaths_.try_emplace(object.obstacle);
        follow(it->second, isNew, {snapshot.time, object.position, object.angle, Rgb{}});
    }
    for (const world::RobotState& robot : snapshot.robots) {
        auto [it, isNew] = robots_.try_emplace(robot.address);
        RobotTrace& trace = it->second.trace;
        trace.touched = trace.touched || robot.touching;
        if (isNew) {
            trace.address = robot.address;
            trace.radius = robot.radius;
        }
        follow(it->second, isNew, {snapshot.time, robot.position, robot.heading, ledColour(robot.red, robot.green, robot.blue)});
    }
}

void Trace::follow(Entry& entry, bool isNew, const TraceSample& sample) {
    RobotTrace& trace = entry.trace;
    trace.last = sample;
    if (isNew) {
        entry.minStep = minStep_;
        trace.samples.push_back(sample);
        return;
    }
    const TraceSample& previous = trace.samples.back();
    const double moved = std::hypot(sample.position.x - previous.position.x, sample.position.y - previous.position.y);
    if (moved >= entry.minStep || !(sample.colour == previous.colour)) add(entry, sample);
}

std::vector<world::Point> Trace::objectPath(std::size_t obstacle) const {
    std::vector<world::Point> path;
    const auto it = objectPaths_.find(obstacle);
    if (it == objectPaths_.end()) return path;
    for (const TraceSample& s : it->second.trace.samples) path.push_back(s.position);
    const world::Point last = it->second.trace.last.position;
    if (last.x != path.back().x || last.y != path.back().y) path.push_back(last);  // moved on since its last sample
    return path;
}

// Drops every other sample except the first, the last and those where the colour
// changes, and asks for twice the distance between new ones from now on.
void Trace::thin(Entry& entry) {
    std::vector<TraceSample>& samples = entry.trace.samples;
    std::vector<TraceSample> kept;
    kept.reserve(samples.size() / 2 + 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool edge = i == 0 || i + 1 == samples.size();
        const bool colourChange = i > 0 && !(samples[i].colour == samples[i - 1].colour);
        if (edge || colourChange || i % 2 == 0) kept.push_back(samples[i]);
    }
    if (kept.size() > maxSamples_ * 3 / 4) {  // colour changes all along: thin them too
        kept.clear();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i % 2 == 0 || i + 1 == samples.size()) kept.push_back(samples[i]);
        }
    }
    samples = std::move(kept);
    entry.merged.clear();
    entry.minStep *= 2;
}

std::vector<const RobotTrace*> Trace::robots() const {
    std::vector<const RobotTrace*> list;
    list.reserve(robots_.size());
    for (const auto& [address, entry] : robots_) list.push_back(&entry.trace);
    return list;
}

}  // namespace sim::views
