// The link's statistics interval is 5 s; tests of the statistics would wait
// 5-10 s for each interval. An object of this type shortens it until it goes and
// then gives the library its own interval back. The interval is part of the
// library's context, which a test's reset brings back to 5 s: a fixture makes
// one in its SetUp, after the reset.
#pragma once

#include <cstdint>

#include "mirevo-lib/library-context.h"
#include "concurrency/shared-access.h"

namespace testsupport {

class ShortStatisticsInterval {
  public:
    // One second: still about 250 exchanges per interval, so that a percentage
    // moves by less than half a point per missed reply.
    explicit ShortStatisticsInterval(std::int64_t us = 1000000)
        : saved_(mirevo::load(mirevo::linkState().statisticsIntervalUs)) {
        mirevo::store(mirevo::linkState().statisticsIntervalUs, us);
    }
    ~ShortStatisticsInterval() { mirevo::store(mirevo::linkState().statisticsIntervalUs, saved_); }
    ShortStatisticsInterval(const ShortStatisticsInterval&) = delete;
    ShortStatisticsInterval& operator=(const ShortStatisticsInterval&) = delete;

  private:
    std::int64_t saved_;
};

}  // namespace testsupport
