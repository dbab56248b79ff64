// The communication thread's sleep between exchanges, as fine-grained as the
// platform allows: the thread polls the clock only for the last few microseconds.
#pragma once

#include <chrono>

namespace mirevo {

// Returns once the steady clock has reached `deadline`, never before; at once
// for a deadline that has passed.
void pacingSleepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace mirevo
