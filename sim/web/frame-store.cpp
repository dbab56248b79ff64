#include "web/frame-store.h"

#include <algorithm>

namespace sim::web {

namespace {

// What an arena copy holds, about: the frames that keep it count it once.
std::size_t arenaBytes(const world::Arena& a) {
    std::size_t bytes = sizeof a + a.obstacles.size() * sizeof(world::Obstacle) + a.floor.size() * sizeof(world::FloorMark);
    for (const world::FloorMark& m : a.floor) bytes += m.points.size() * sizeof(world::Point);
    return bytes;
}

// A block is a small part of the bound (a 64th), from a page to about 700 KiB.
std::size_t blockBytes(std::size_t mostBytes) { return std::clamp<std::size_t>(mostBytes / 64, 4096, 176 * 4096); }

}  // namespace

FrameStore::FrameStore(std::size_t mostBytes, std::int64_t every)
    : mostBytes_(mostBytes), every_(every), robots_(blockBytes(mostBytes)), objects_(blockBytes(mostBytes)) {}

void FrameStore::add(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& rates, bool last) {
    std::lock_guard lock(mutex_);
    if (!frames_.empty() && snapshot.nanoseconds <= frames_.back().ns) {
        if (!last || snapshot.nanoseconds < frames_.back().ns) return;
        dropLast();  // the end at the time of the last frame: the later state
    } else if (!last && !frames_.empty() && snapshot.nanoseconds < nextDue_) {
        return;
    }
    const bool newArena = snapshot.arena && (frames_.empty() || frames_.back().arena != snapshot.arena);
    const std::size_t arena = newArena ? arenaBytes(*snapshot.arena) : 0;
    const auto with = [&] {
        return (frames_.size() + 1) * sizeof(Head) + robots_.bytesWith(snapshot.robots.size()) +
               objects_.bytesWith(snapshot.objects.size()) + arenaBytes_ + arena;
    };
    if (frames_.size() > 1 && with() > mostBytes_) thin();
    arenaBytes_ += frames_.empty() || frames_.back().arena != snapshot.arena ? arena : 0;
    frames_.push_back({snapshot.nanoseconds, snapshot.packets, robots_.size(), snapshot.robots.size(), objects_.size(),
                       snapshot.objects.size(), snapshot.arena, snapshot.arenaChanges});
    for (const world::ObjectState& o : snapshot.objects) objects_.push_back(o);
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

// Keeps the first frame and every other one after it, and from now on a frame
// half as often. In place: the kept frames move towards the front (never
// ahead of where they were) and the rest is let go, so that thinning never
// holds more than the bound (a copy would hold half as much again).
void FrameStore::thin() {
    std::size_t frames = 0, robots = 0, objects = 0;
    for (std::size_t i = 0; i < frames_.size(); i += 2, ++frames) {
        Head head = frames_[i];
        for (std::size_t k = 0; k < head.count; ++k) robots_[robots + k] = robots_[head.first + k];
        for (std::size_t k = 0; k < head.objectCount; ++k) objects_[objects + k] = objects_[head.firstObject + k];
        head.first = robots;
        head.firstObject = objects;
        robots += head.count;
        objects += head.objectCount;
        frames_[frames] = head;
    }
    frames_.resize(frames);  // a deque gives back its blocks past the end
    robots_.keepFirst(robots);
    objects_.keepFirst(objects);
    every_ *= 2;
    if (!frames_.empty()) nextDue_ = frames_.back().ns + every_;
    arenaBytes_ = keptArenaBytes();
}

void FrameStore::dropLast() {
    robots_.keepFirst(frames_.back().first);
    objects_.keepFirst(frames_.back().firstObject);
    frames_.pop_back();
    arenaBytes_ = keptArenaBytes();
}

std::size_t FrameStore::index(std::int64_t ns) const {
    const auto after = std::upper_bound(frames_.begin(), frames_.end(), ns,
                                        [](std::int64_t t, const Head& head) { return t < head.ns; });
    // The search finds the first later frame, and the one before it is wanted. With frames at 0,
    // 40 and 80, a time of 79 gives index 1; a time before the first frame gives index 0.
    return after == frames_.begin() ? 0 : static_cast<std::size_t>(after - frames_.begin()) - 1;
}

bool FrameStore::at(std::int64_t ns, Frame& out) const {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return false;
    const Head& head = frames_[index(ns)];
    out.snapshot.nanoseconds = head.ns;
    out.snapshot.time = static_cast<double>(head.ns) * 1e-9;
    out.snapshot.packets = head.packets;
    out.snapshot.arena = head.arena;
    out.snapshot.arenaChanges = head.arenaChanges;
    out.snapshot.robots.resize(head.count);
    out.snapshot.objects.resize(head.objectCount);
    for (std::size_t i = 0; i < head.objectCount; ++i) out.snapshot.objects[i] = objects_[head.firstObject + i];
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
    // Thinning doubles this step, so it can differ from the constructor's value and is read under
    // the lock.
    return every_;
}

std::size_t FrameStore::bytes() const {
    std::lock_guard lock(mutex_);
    return usedBytes();
}

// The blocks as allocated, whole, and the arenas the frames keep.
std::size_t FrameStore::usedBytes() const {
    return frames_.size() * sizeof(Head) + robots_.bytes() + objects_.bytes() + arenaBytes_;
}

std::size_t FrameStore::keptArenaBytes() const {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const auto& arena = frames_[i].arena;
        if (arena && (i == 0 || frames_[i - 1].arena != arena)) bytes += arenaBytes(*arena);
    }
    return bytes;
}

}  // namespace sim::web
