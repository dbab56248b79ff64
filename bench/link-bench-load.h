// The free-transport link under load: pacing, CPU and how fast it stops, on a
// machine left free and beside two processes that keep the same cores busy.
#pragma once

namespace linkbench {

// Runs each case for `seconds` of exchanges and prints one table.
void printLoadFigures(double seconds);

}  // namespace linkbench
