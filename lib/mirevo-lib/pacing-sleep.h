// The communication thread's sleep between exchanges, as fine-grained as the
// platform allows (the thread polls the clock only for the last few
// microseconds), and cut short at once when the link is to stop.
#pragma once

#include <chrono>

namespace mirevo {

// Returns once the steady clock has reached `deadline`, never before unless
// woken; at once for a deadline that has passed. A wake ends the sleep under way
// or, if none is, the next one: the caller then looks again at why it sleeps.
void pacingSleepUntil(std::chrono::steady_clock::time_point deadline);
// From any thread.
void wakePacingSleep();

}  // namespace mirevo
