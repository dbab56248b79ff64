// What the benchmarks that run the virtual dongle in their own process share.
#pragma once

#include <sys/prctl.h>

#include <cstdint>
#include <memory>

#include "radio/dongle-model.h"
#include "support/robots/round-robin-responder.h"
#include "dongle/preload.h"

namespace bench {

// Restarts the program under umockdev's preload (returns once it runs there),
// with a timer slack of 1 ns: the dongle's threads answer within microseconds.
inline void runBesideTheDongle(char** argv) {
    sim::restartUnderPreload(argv);
    prctl(PR_SET_TIMERSLACK, 1UL);
}

// Robots 1 to `count`, answering in turn with canned replies.
inline std::shared_ptr<sim::RoundRobinResponder> cannedRobots(int count = 1) {
    auto robots = std::make_shared<sim::RoundRobinResponder>();
    for (int i = 1; i <= count; ++i) robots->addRobot(static_cast<std::uint16_t>(i));
    return robots;
}

}  // namespace bench
