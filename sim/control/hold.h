// Where the supervisor holds the world: the clock may move up to a world step
// and no further, so that the world stops between two steps at a simulated
// time that the requests name (pause: the next step; run: the first step at
// or after a time; step: the first step after N more exchanges; a waiting
// notification: its step), never where the wall clock happens to be.
// Shared by the clock's keeper (furthest(), stepped()) and the channel.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace sim::control {

inline constexpr std::int64_t kWorldStepNs = 4'000'000;

class Hold {
  public:
    // The keeper's side: how far the clock may go now.
    std::int64_t furthest() const;
    struct Stepped {
        bool held = false;    // the world has reached the hold
        bool notify = false;  // a step notification is due
    };
    // The world has taken a step to `ns`, with `packets` command packets so far.
    Stepped stepped(std::int64_t ns, std::uint64_t packets);

    // The channel's side.
    bool held() const;
    std::int64_t worldAt() const;
    void holdAt(std::int64_t ns);            // the first step at or after ns (or where the world is)
    // As soon as it can, with the clock at `clockNs`: where it is held already, or at the next step.
    void pause(std::int64_t clockNs);
    void holdAfter(std::uint64_t packets);   // the first step after the world has seen this many packets
    void release();                          // runs on (a waiting notification too)
    void notifyEvery(std::int64_t steps, bool wait);
    void throttle(bool on);                  // held where it is while the supervisor is behind
    void letGo();                            // for good: no supervisor any more

  private:
    mutable std::mutex mutex_;
    std::int64_t worldAt_ = 0;
    std::optional<std::int64_t> hold_ = 0;  // a run starts held at 0 s
    std::optional<std::uint64_t> afterPackets_;
    std::int64_t every_ = 0;
    bool wait_ = false, throttled_ = false, free_ = false;
};

}  // namespace sim::control
