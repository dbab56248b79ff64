#include "trace.h"

#include <cmath>

namespace sim::pictures {

Trace::Trace(double minStep, std::size_t maxSamplesPerRobot)
    : minStep_(minStep), maxSamples_(std::max<std::size_t>(maxSamplesPerRobot, 16)) {}

void Trace::record(const world::Snapshot& snapshot) {
    if (!started_) {
        startTime_ = snapshot.time;
        started_ = true;
    }
    endTime_ = std::max(endTime_, snapshot.time);
    for (const world::RobotState& robot : snapshot.robots) {
        const TraceSample sample{snapshot.time, robot.position, robot.heading,
                                 ledColour(robot.red, robot.green, robot.blue)};
        auto [it, isNew] = robots_.try_emplace(robot.address);
        Entry& entry = it->second;
        RobotTrace& trace = entry.trace;
        trace.last = sample;
        trace.touched = trace.touched || robot.touching;
        if (isNew) {
            trace.address = robot.address;
            trace.radius = robot.radius;
            entry.minStep = minStep_;
            trace.samples.push_back(sample);
            continue;
        }
        const TraceSample& previous = trace.samples.back();
        const double moved = std::hypot(sample.position.x - previous.position.x,
                                        sample.position.y - previous.position.y);
        if (moved >= entry.minStep || !(sample.colour == previous.colour)) {
            trace.samples.push_back(sample);
            if (trace.samples.size() > maxSamples_) thin(entry);
        }
    }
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
    entry.minStep *= 2;
}

// The pointers lead into map nodes, which stay in place as robots are added, but later record()
// calls change what they show, and they must not outlive the Trace.
std::vector<const RobotTrace*> Trace::robots() const {
    std::vector<const RobotTrace*> list;
    list.reserve(robots_.size());
    for (const auto& [address, entry] : robots_) list.push_back(&entry.trace);
    return list;
}

}  // namespace sim::pictures
