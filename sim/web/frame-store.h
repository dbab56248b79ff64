// The frames of a replay, kept as the world is run ahead so that the page can
// be scrubbed back and forth by lookup: a compact copy of what the page draws
// of each robot and movable object, one frame every `every` of simulated time. Memory is bounded:
// when the frames outgrow `mostBytes`, every other one is dropped and frames
// are kept half as often from then on, so a long replay keeps all of its
// time at a coarser step. The bound holds at every moment, not only between
// thinnings: robots and objects are kept in blocks counted whole, and thinned
// in place. Thread-safe: one thread adds, any reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "web/block-array.h"
#include "world/snapshot.h"

namespace sim::web {

class FrameStore {
  public:
    static constexpr std::size_t kMostBytes = std::size_t{128} << 20;
    static constexpr std::int64_t kEvery = 40'000'000;  // ns: the live page's frame interval

    explicit FrameStore(std::size_t mostBytes = kMostBytes, std::int64_t every = kEvery);

    // The world at a sample, with each robot's replies per second; kept when a
    // frame is due, and always when it is the `last` (the end of the replay).
    void add(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& rates, bool last = false);

    struct Frame {
        world::Snapshot snapshot;  // what a frame of the page carries, no more
        std::map<std::uint16_t, double> rates;
    };
    // The frame at or before `ns` (the first one before it); false while there is none.
    bool at(std::int64_t ns, Frame& out) const;
    // The times of the frames from `from` to `to`, both included, in order.
    std::vector<std::int64_t> times(std::int64_t from, std::int64_t to) const;
    // The time of the last frame kept; -1 while there is none.
    std::int64_t ready() const;
    std::int64_t every() const;
    std::size_t bytes() const;

  private:
    struct Robot {
        double x, y, heading;
        float rate;
        std::uint64_t replies;
        std::uint16_t address;
        std::uint8_t red, green, blue;
        bool touching, sleeping;
        std::int8_t left, right;
        std::array<std::int16_t, 8> prox;
        std::array<std::int16_t, 4> ground;
        std::array<std::int16_t, 3> acc;
        std::int16_t battery, xPos, yPos, thetaTenths;
    };
    struct Head {
        std::int64_t ns;
        std::uint64_t packets;
        std::size_t first, count;  // its robots in robots_
        std::size_t firstObject, objectCount;  // its movable obstacles in objects_
        std::shared_ptr<const world::Arena> arena;  // as it was then, shared by the frames until it changed
        std::uint64_t arenaChanges;
    };
    void thin();
    void dropLast();  // the last frame, its robots and objects
    std::size_t usedBytes() const;  // with mutex_ held
    std::size_t keptArenaBytes() const;  // of the arenas the frames keep, each once; with mutex_ held
    std::size_t index(std::int64_t ns) const;  // of the frame at or before ns; frames_ not empty

    const std::size_t mostBytes_;
    mutable std::mutex mutex_;
    std::int64_t every_, nextDue_ = 0;
    std::deque<Head> frames_;
    BlockArray<Robot> robots_;
    BlockArray<world::ObjectState> objects_;
    std::size_t arenaBytes_ = 0;  // keptArenaBytes(), kept up to date
};

}  // namespace sim::web
