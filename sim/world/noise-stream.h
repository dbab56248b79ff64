// The robots' noise: a counter-based generator. Every draw is a hash of the
// run's seed, the robot's address, what the draw is for, a counter (the substep
// for sensing and drift, the robot's own answers for reply loss) and the draw's
// place within that moment. So a robot's noise depends only on the seed, its
// address and what it does: not on how many robots share the world, nor on the
// order in which they are read, nor on how often it was read before.
//
// The hash is splitmix64's finaliser applied to each part in turn; a Gaussian
// comes from two uniform draws by Box and Muller's transform.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace sim::world {

enum class NoiseUse : std::uint8_t {
    Placement,  // the wheels' sizes, drawn once
    Drift,      // the wheels' slip in a substep, which the odometry counts
    Sensing,    // a reading of the sensors in a substep
    ReplyLoss,  // whether the radio loses a reply
    Start,      // where a robot laid out at random starts, drawn once, noise or not
};

class NoiseStream {
  public:
    NoiseStream() = default;  // silent: every draw is 0
    NoiseStream(bool on, std::uint32_t seed, std::uint16_t address, NoiseUse use, std::uint64_t counter)
        : on_(on),  // a silent stream, made for every robot at every substep, skips the hashing
          key_(on ? mix(mix(mix(mix(0x6D69726576u) ^ seed) ^ address) ^ static_cast<std::uint64_t>(use)) ^ counter : 0) {}

    // Uniform in [0, 1); 0 when silent.
    double uniform() {
        if (!on_) return 0.0;
        return static_cast<double>(mix(key_ ^ next_++) >> 11) * 0x1.0p-53;
    }
    // On to the place-th draw of its moment: a reading taken alone then gets the
    // draws it gets when all are taken in one pass.
    void skipTo(std::uint64_t place) { next_ = place; }
    // Normal with mean 0; 0 when silent.
    double gauss(double sigma) {
        if (!on_) return 0.0;
        const double u1 = 1.0 - uniform(), u2 = uniform();  // u1 in (0, 1]
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

  private:
    static std::uint64_t mix(std::uint64_t x) {
        x += 0x9E3779B97F4A7C15u;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
        return x ^ (x >> 31);
    }

    bool on_ = false;
    std::uint64_t key_ = 0;
    std::uint64_t next_ = 0;  // the draw's place within its moment
};

}  // namespace sim::world
