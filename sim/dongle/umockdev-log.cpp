#include "dongle/umockdev-log.h"

#include <glib.h>

#include <cstring>

namespace sim {
namespace {

// umockdev keeps the connection of each program that opened the device node
// and, when the testbed goes, complains about those still open: the ones of a
// program that was killed and never closed the device. Nothing is wrong then;
// every other message passes.
void filterLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message != nullptr && std::strstr(message, "Destroying IoctlClient with open stream") != nullptr) return;
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void quietenClosedProgramsOnce() {
    static const guint handler = g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, filterLog, nullptr);
    (void)handler;
}

}  // namespace sim
