/*
 * Replaces the running process with a fresh start of the same program, since the dynamic linker
 * reads LD_PRELOAD only at start-up. The library's name in that variable also tells the second run
 * not to restart again.
 */
#include "dongle/preload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sim {
namespace {

// An unset or empty variable gets the item alone, without a stray separator.
void appendTo(const char* variable, const std::string& item, char separator) {
    const char* current = std::getenv(variable);
    std::string value = item;
    if (current != nullptr && *current != '\0') value = std::string(current) + separator + item;
    setenv(variable, value.c_str(), 1);
}

}  // namespace

void restartUnderPreload(char** argv) {
    const char* current = std::getenv("LD_PRELOAD");
    if (current != nullptr && std::strstr(current, "libumockdev-preload") != nullptr) return;
    appendTo("LD_PRELOAD", "libumockdev-preload.so.0", ':');
    // gcc's ASan checks that it comes first; the preload does not interpose on it.
    appendTo("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    execv("/proc/self/exe", argv);
    std::perror("cannot restart under the umockdev preload");
    std::exit(127);
}

}  // namespace sim
