// POSIX: a condition variable waits on the steady clock itself (with the
// thread's timer slack), and a wake notifies it. A timed condition wait, not a
// raw futex: the simulator's clock stands in for it under the launcher.
#include <condition_variable>
#include <mutex>

#include "concurrency/kept-sync.h"
#include "mirevo-lib/pacing-sleep.h"

namespace mirevo {
namespace {

// Kept: the communication thread may be in its pacing sleep as the program exits.
Kept<std::mutex> wakeMutex;
Kept<std::condition_variable> wakeSignal;
bool wakePending = false;  // guarded by wakeMutex: a wake that no sleep has taken yet

}  // namespace

void pacingSleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(wakeMutex);
    wakeSignal->wait_until(lock, deadline, [] { return wakePending; });
    wakePending = false;
}

void wakePacingSleep() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakePending = true;
    }
    wakeSignal->notify_all();
}

}  // namespace mirevo
