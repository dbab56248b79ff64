// Waiting for a condition in a test or benchmark, never for a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `done` every `step` for up to `limit`; true once it held (it is asked a
// last time at the limit, so a slow machine that got there late still passes).
template <class Predicate>
bool eventually(Predicate&& done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000),
                std::chrono::microseconds step = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

}  // namespace testsupport
