// Which threads of the program keep to the exchange's processor
// (clock/exchange-cpu.h), so that the keeper's wakes and their waits are
// switches on one processor. The library's link thread always does. A thread
// of the program's own does from the end of its first wait on the clock, while
// it computes little between its waits: once it has computed for more than
// kComputesFor of processor time between two waits it goes back, for good, to
// the processors the program started with (a program that computes on several
// threads keeps them all). A thread that runs on processors of its own
// choosing when it first waits is left alone, and a new thread (unless made
// with processors of its own) or a forked child of a thread that keeps to the
// processor starts on the processors the program started with.
#pragma once

#include <cstdint>

namespace sim::clock::shim {

inline constexpr std::int64_t kComputesFor = 1'000'000;  // processor ns

// At start-up, on the main thread: the processors the program started with.
void noteStartingProcessors();
// The library's link thread: it keeps to the processor from now on.
void keepToExchangeCpu();
// As a wait on the clock begins, and after it ends.
void waitBegins();
void waitEnded();
// The calling thread keeps to the exchange's processor now.
bool onExchangeCpu();
// The processor the calling thread keeps to, for a thread it creates; -1 if none.
int keptCpu();
// A new thread whose creator kept to processor `cpu` (and that was not made
// with processors of its own): back on the starting ones.
void leaveInheritedCpu(int cpu);
// The child after a fork: as a new thread.
void startAfresh();

}  // namespace sim::clock::shim
