// RealtimeKit through libsystemd's bus client, loaded when first needed: where
// libsystemd is not installed the library loads and runs all the same, and the
// thread stays as it is.
#include "mirevo-lib/realtime-kit.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace mirevo {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
// The service answers within milliseconds, also on busy cores; the link's first
// exchange waits for it, so a service that hangs delays it at most this long.
constexpr std::uint64_t kCallTimeoutUs = 200'000;

struct BusFunctions {
    decltype(&sd_bus_open_system) openSystem = nullptr;
    decltype(&sd_bus_set_method_call_timeout) setCallTimeout = nullptr;
    decltype(&sd_bus_get_property_trivial) getProperty = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_close_unref) closeUnref = nullptr;  // nothing is left to flush after a call
};

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept: libsystemd is not made to be unloaded.
const BusFunctions* busFunctions() {
    static const BusFunctions* const loaded = []() -> const BusFunctions* {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static BusFunctions functions;
        if (lookUp(library, "sd_bus_open_system", functions.openSystem) &&
            lookUp(library, "sd_bus_set_method_call_timeout", functions.setCallTimeout) &&
            lookUp(library, "sd_bus_get_property_trivial", functions.getProperty) &&
            lookUp(library, "sd_bus_call_method", functions.callMethod) &&
            lookUp(library, "sd_bus_close_unref", functions.closeUnref))
            return &functions;
        dlclose(library);
        return nullptr;
    }();
    return loaded;
}

// The service grants only to a process whose real-time threads must block
// within its limit. Only lowers the limit: it binds real-time threads alone,
// and the process had none (the kernel refused it real-time scheduling).
bool limitRealtimeCpu(std::int64_t mostUs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    limit.rlim_max = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(mostUs));
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool askOn(const BusFunctions& bus, sd_bus* connection, int priority) {
    bus.setCallTimeout(connection, kCallTimeoutUs);
    std::int64_t mostUs = 0;
    if (bus.getProperty(connection, kService, kObject, kService, "RTTimeUSecMax", nullptr, 'x', &mostUs) < 0 ||
        mostUs <= 0 || !limitRealtimeCpu(mostUs))
        return false;
    std::int32_t highest = 0;
    if (bus.getProperty(connection, kService, kObject, kService, "MaxRealtimePriority", nullptr, 'i', &highest) >= 0 &&
        highest > 0)
        priority = std::min(priority, static_cast<int>(highest));
    return bus.callMethod(connection, kService, kObject, kService, "MakeThreadRealtime", nullptr, nullptr, "tu",
                          static_cast<std::uint64_t>(gettid()), static_cast<std::uint32_t>(priority)) >= 0;
}

}  // namespace

bool askRealtimeKit(int priority) {
    const BusFunctions* bus = busFunctions();
    if (bus == nullptr) return false;
    sd_bus* connection = nullptr;
    if (bus->openSystem(&connection) < 0) return false;
    const bool granted = askOn(*bus, connection, priority);
    bus->closeUnref(connection);
    return granted;
}

}  // namespace mirevo
