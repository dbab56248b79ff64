// Lets the emulated device node refuse to open, as one without permission does.
#pragma once

namespace sim {

// While on, opening the dongle's device node fails with EACCES in this process.
void refuseNodeOpen(bool refuse);
// How many opens of the node were refused since the program started.
int refusedOpens();

}  // namespace sim
