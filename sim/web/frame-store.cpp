#include "web/frame-store.h"

#include <algorithm>

namespace sim::web {

FrameStore::FrameStore(std::size_t mostBytes, std::int64_t every) : mostBytes_(mostBytes), every_(every) {}

void FrameStore::add(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& rates, bool last) {
    std::lock_guard lock(mutex_);
    if (!frames_.empty() && snapshot.nanoseconds <= frames_.back().ns) {
        if (!last || snapshot.nanoseconds < frames_.back().ns) return;
        robots_.resize(frames_.back().first);  // the end at the time of the last frame: the later state
        objects_.resize(frames_.back().firstObject);
        frames_.pop_back();
    } else if (!last && !frames_.empty() && snapshot.nanoseconds < nextDue_) {
        return;
    }
    const std::size_t adding =
        snapshot.robots.size() * sizeof(Robot) + snapshot.objects.size() * sizeof(world::ObjectState) + sizeof(Head);
    if (frames_.size() > 1 && usedBytes() + adding > mostBytes_) thin();
    frames_.push_back({snapshot.nanoseconds, snapshot.packets, robots_.size(), snapshot.robots.size(), objects_.size(),
                       snapshot.objects.size()});
    objects_.insert(objects_.end(), snapshot.objects.begin(), snapshot.objects.end());
    for (const world::RobotState& r : snapshot.robots) {
        const auto& v = r.reported;
        const auto rate = rates.find(r.address);
        robots_.push_back({r.position.x, r.position.y, r.heading,
                           rate == rates.end() ? 0.0f : static_cast<float>(rate->second), r.replies, r.address,
                           r.red, r.green, r.blue, r.touching, r.sleeping, static_cast<std::int8_t>(r.leftSpeed),
                           static_cast<std::int8_t>(r.rightSpeed), v.prox, v.ground, {v.accX, v.accY, v.accZ},
                           v.battery, v.xPos, v.yPos, v.thetaTenths});
    }
    nextDue_ = snapshot.nanoseconds + every_;
}

// Keeps the first frame and every other one after it, and from now on a frame half as often.
void FrameStore::thin() {
    std::deque<Head> frames;
    std::deque<Robot> robots;
    std::deque<world::ObjectState> objects;
    for (std::size_t i = 0; i < frames_.size(); i += 2) {
        Head head = frames_[i];
        const auto from = robots_.begin() + static_cast<std::ptrdiff_t>(head.first);
        head.first = robots.size();
        robots.insert(robots.end(), from, from + static_cast<std::ptrdiff_t>(head.count));
        const auto fromObject = objects_.begin() + static_cast<std::ptrdiff_t>(head.firstObject);
        head.firstObject = objects.size();
        objects.insert(objects.end(), fromObject, fromObject + static_cast<std::ptrdiff_t>(head.objectCount));
        frames.push_back(head);
    }
    frames_.swap(frames);
    robots_.swap(robots);
    objects_.swap(objects);
    every_ *= 2;
    if (!frames_.empty()) nextDue_ = frames_.back().ns + every_;
}

std::size_t FrameStore::index(std::int64_t ns) const {
    const auto after = std::upper_bound(frames_.begin(), frames_.end(), ns,
                                        [](std::int64_t t, const Head& head) { return t < head.ns; });
    return after == frames_.begin() ? 0 : static_cast<std::size_t>(after - frames_.begin()) - 1;
}

bool FrameStore::at(std::int64_t ns, Frame& out) const {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return false;
    const Head& head = frames_[index(ns)];
    out.snapshot.nanoseconds = head.ns;
    out.snapshot.time = static_cast<double>(head.ns) * 1e-9;
    out.snapshot.packets = head.packets;
    out.snapshot.robots.resize(head.count);
    const auto firstObject = objects_.begin() + static_cast<std::ptrdiff_t>(head.firstObject);
    out.snapshot.objects.assign(firstObject, firstObject + static_cast<std::ptrdiff_t>(head.objectCount));
    out.rates.clear();
    for (std::size_t i = 0; i < head.count; ++i) {
        const Robot& s = robots_[head.first + i];
        world::RobotState& r = out.snapshot.robots[i];
        r = {};
        r.address = s.address;
        r.position = {s.x, s.y};
        r.heading = s.heading;
        r.red = s.red, r.green = s.green, r.blue = s.blue;
        r.touching = s.touching, r.sleeping = s.sleeping;
        r.replies = s.replies;
        r.leftSpeed = s.left, r.rightSpeed = s.right;
        r.reported.prox = s.prox;
        r.reported.ground = s.ground;
        r.reported.accX = s.acc[0], r.reported.accY = s.acc[1], r.reported.accZ = s.acc[2];
        r.reported.battery = s.battery;
        r.reported.xPos = s.xPos, r.reported.yPos = s.yPos, r.reported.thetaTenths = s.thetaTenths;
        out.rates[s.address] = s.rate;
    }
    return true;
}

std::vector<std::int64_t> FrameStore::times(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> out;
    const auto first = std::lower_bound(frames_.begin(), frames_.end(), from,
                                        [](const Head& head, std::int64_t t) { return head.ns < t; });
    for (auto it = first; it != frames_.end() && it->ns <= to; ++it) out.push_back(it->ns);
    return out;
}

std::int64_t FrameStore::ready() const {
    std::lock_guard lock(mutex_);
    return frames_.empty() ? -1 : frames_.back().ns;
}

std::int64_t FrameStore::every() const {
    std::lock_guard lock(mutex_);
    return every_;
}

std::size_t FrameStore::bytes() const {
    std::lock_guard lock(mutex_);
    return usedBytes();
}

std::size_t FrameStore::usedBytes() const {
    return frames_.size() * sizeof(Head) + robots_.size() * sizeof(Robot) + objects_.size() * sizeof(world::ObjectState);
}

}  // namespace sim::web
