// The link's thread asks for real-time scheduling where the system grants it,
// for itself alone, silently when refused, and not at all with MIREVO_REALTIME=0.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "mirevo-lib/library-context.h"
#include "mirevo.h"
#include "support/core/scripted-transport.h"
#include "support/core/table-reset.h"

using namespace std::chrono;

namespace {

void setRealtimeSetting(const char* value) {
#if defined(_WIN32)
    _putenv_s("MIREVO_REALTIME", value == nullptr ? "" : value);
#else
    if (value == nullptr) unsetenv("MIREVO_REALTIME");
    else setenv("MIREVO_REALTIME", value, 1);
#endif
}

// Starts the link and waits for its first exchange: by then the thread has
// set its own scheduling.
bool startAndWait() {
    scripted::reset();
    const int32_t one[] = {1};
    startCommunication(one, 1);
    const auto limit = steady_clock::now() + seconds(10);
    while (scripted::sendTimes().empty() && steady_clock::now() < limit) std::this_thread::sleep_for(milliseconds(1));
    return !scripted::sendTimes().empty();
}

#if defined(_WIN32)
bool linkThreadIsRealtime() {
    return GetThreadPriority(pthread_gethandle(mirevo::linkState().commThread)) == THREAD_PRIORITY_TIME_CRITICAL;
}
bool callerIsRealtime() { return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL; }
// Windows grants the thread's own priority to any process.
int grantedPriority() { return 1; }
#else
int policyOf(pthread_t thread, int* priority = nullptr) {
    int policy = -1;
    sched_param param{};
    if (pthread_getschedparam(thread, &policy, &param) != 0) return -1;
    if (priority != nullptr) *priority = param.sched_priority;
    return policy & ~SCHED_RESET_ON_FORK;
}
bool linkThreadIsRealtime() { return policyOf(mirevo::linkState().commThread) == SCHED_FIFO; }
bool callerIsRealtime() { return policyOf(pthread_self()) != SCHED_OTHER; }
// The priority the kernel would give a new thread of this process (0: none),
// tried on a thread of its own.
int grantedPriority() {
    int granted = 0;
    std::thread probe([&] {
        rlimit limit{};
        getrlimit(RLIMIT_RTPRIO, &limit);
        for (const int priority : {5, static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 5))}) {
            sched_param param{};
            param.sched_priority = priority;
            if (priority > 0 && sched_setscheduler(0, SCHED_FIFO, &param) == 0) {
                granted = priority;
                return;
            }
        }
    });
    probe.join();
    return granted;
}
#endif

class ThreadScheduling : public testsupport::LibraryTest {
  protected:
    void TearDown() override {
        stopCommunication();
        setRealtimeSetting(nullptr);
    }
};

}  // namespace

TEST_F(ThreadScheduling, TheLinkThreadRunsRealTimeWhereAllowedAndTheCallerStaysAsItWas) {
    const int granted = grantedPriority();
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(linkThreadIsRealtime(), granted > 0);
#if !defined(_WIN32)
    int priority = 0;
    policyOf(mirevo::linkState().commThread, &priority);
    if (granted > 0) {
        EXPECT_EQ(priority, granted) << "a low priority";
    }
#endif
    EXPECT_FALSE(callerIsRealtime()) << "the application's thread was changed";
}

TEST_F(ThreadScheduling, ZeroInTheEnvironmentTurnsItOff) {
    for (const char* value : {"0", "1"}) {
        setRealtimeSetting(value);
        const bool expected = std::string(value) != "0" && grantedPriority() > 0;
        ASSERT_TRUE(startAndWait()) << value;
        EXPECT_EQ(linkThreadIsRealtime(), expected) << "MIREVO_REALTIME=" << value;
        stopCommunication();
    }
}

#if !defined(_WIN32)
// In a child process: takes the rights away, runs the link, exits 0 if its
// thread stayed ordinary.
[[noreturn]] void runRefused() {
    std::fflush(stdout);  // what the test program wrote before
    dup2(STDERR_FILENO, STDOUT_FILENO);  // both streams are checked
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(2);  // no CAP_SYS_NICE either
    if (grantedPriority() > 0) std::_Exit(3);
    // Nor a desktop's RealtimeKit service to grant it (realtime-kit-test has one).
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system-bus", 1);
    const bool ran = startAndWait();
    const bool ordinary = ran && !linkThreadIsRealtime();
    stopCommunication();
    std::fflush(stdout);
    std::_Exit(ordinary ? 0 : 1);
}

// As a user whom the system refuses real-time scheduling: the link runs as
// before and says nothing about it.
TEST_F(ThreadScheduling, RefusedItIsSilent) {
    GTEST_FLAG_SET(death_test_style, "fast");  // no link thread runs now; the emulator cannot exec the test again
    EXPECT_EXIT(runRefused(), testing::ExitedWithCode(0), "^$");
}
#endif
