// Where the replay's page is in the recorded run, and whether it plays: the
// timeline's play, pause, step and seek, and the wall clock moving it on.
// It plays no further than the frames the world has been run to (`ready`),
// and stops at the end. Not thread-safe: its owner locks.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim::web {

class Playhead {
  public:
    // `end`: the run's simulated ns; `rate`: simulated time per wall-clock
    // time while playing, 0 to keep up with the world as it is run.
    Playhead(std::int64_t end, double rate) : end_(end), rate_(rate) {}

    // `wall` has passed; the world has frames up to `ready`.
    void advance(std::chrono::nanoseconds wall, std::int64_t ready);
    void play();  // at the end: from the start again
    void pause() { playing_ = false; }
    void seek(std::int64_t ns);  // held within the run
    void step(std::int64_t by);  // while paused, e.g. one frame on

    std::int64_t position() const { return position_; }
    bool playing() const { return playing_; }
    // How many times it has jumped (seek, a new start): the page then fetches the time before it.
    std::uint64_t jumps() const { return jumps_; }

  private:
    std::int64_t end_;
    double rate_;
    std::int64_t position_ = 0;
    bool playing_ = true;
    std::uint64_t jumps_ = 0;
};

}  // namespace sim::web
