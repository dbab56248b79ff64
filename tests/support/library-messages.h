// Lines the library prints, as a user sees them.
#pragma once

namespace testsupport {

// What a start without any dongle on the bus prints on standard error.
inline constexpr char kNoDongleLine[] = "Could not find/open device\n";
inline constexpr char kNoDongleHint[] =
    "No dongle is plugged in: plug it in, or run this program under the simulator "
    "(mirevo-sim -- PROGRAM) to drive simulated robots\n";

}  // namespace testsupport
