/*
 * Searches the process's threads in /proc for the first with the given name and converts its user
 * and system clock ticks to seconds.
 */
#include "named-thread-cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

double namedThreadCpuSeconds(const char* name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        // Linux keeps only 15 characters of a thread name, so a longer one never matches.
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // The name may itself contain spaces or brackets, hence the search for the last bracket;
        // the text left starts at field 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after "pid (name) "
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
        double user = 0, system = 0;
        fields >> user >> system;
        return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return 0.0;
}
