// umockdev's log as the launcher and the tests want it: without the one
// complaint that a killed program's connection always gives.
#pragma once

namespace sim {

// Installs the filter once per process; later calls do nothing.
void quietenClosedProgramsOnce();

}  // namespace sim
