// The packet trace: every USB transfer with the dongle written to a capture
// file (usbmon-frame.h) by a thread of its own, so that the thread that
// transfers never waits for the disk.
#pragma once

#include <atomic>
#include <cstdint>

#include "trace/transfer-record.h"

namespace mirevo::trace {

// Bit 0: a trace runs; the bits above: its generation.
extern std::atomic<std::uint32_t> traceState;

// The transferring thread's one test per transfer.
inline bool enabled() { return (traceState.load(std::memory_order_relaxed) & 1u) != 0; }

std::int64_t wallMicros();

// The transferring thread: queues one transfer for the writer; never blocks.
void record(TransferRecord& transfer);

// Application side, at the start and stop of the link: MIREVO_TRACE=FILE
// starts a trace unless one runs already, and the stop ends that trace (a
// later start in the same process appends to the same file). The start never
// waits for the file: the writer's thread opens it.
void startFromEnvironment();
void endEnvironmentTrace();

}  // namespace mirevo::trace
