#include "launcher/testbed-folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim::launcher {
namespace {

constexpr const char* kPrefix = "mirevo-sim.";
constexpr const char* kLockName = "running";
constexpr const char* kFallbackParent = "/tmp";

// umockdev puts the device node's ioctl socket at ROOT/ioctl/dev/bus/usb/001/001,
// its ROOT being umockdev.XXXXXX in the testbed folder mirevo-sim.PID (a pid
// has at most 7 digits). A Unix socket's path holds 107 bytes, but a program
// under umockdev's preload reaches one of at most 106 (tried: 107 is not reached).
constexpr std::size_t kLongestSocketPath = 106;
constexpr std::size_t kBelowParent =
    std::char_traits<char>::length("/mirevo-sim.1234567/umockdev.XXXXXX/ioctl/dev/bus/usb/001/001");

int removeEntry(const char* path, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) rmdir(path);
    else unlink(path);
    return 0;
}

// The process id in a folder name mirevo-sim.PID, or 0.
pid_t pidOf(const char* name) {
    if (std::strncmp(name, kPrefix, std::strlen(kPrefix)) != 0) return 0;
    const char* digits = name + std::strlen(kPrefix);
    if (*digits == '\0' || *digits == '0') return 0;
    long long value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > 4194304) return 0;
        value = value * 10 + (*p - '0');
    }
    return static_cast<pid_t>(value);
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A launcher holds the lock file in its folder for as long as it runs, and the
// kernel lets go of it however the launcher ends: a folder whose lock can be
// taken has no launcher, even one whose pid this process cannot see.
bool lockHeld(const std::string& folder) {
    const int fd = open((folder + "/" + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // none: an old folder, judged by its pid alone
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string testbedParent() {
    const std::string folder = temporaryFolder();
    if (folder.size() + kBelowParent <= kLongestSocketPath) return folder;
    if (access(kFallbackParent, W_OK | X_OK) == 0) return kFallbackParent;
    throw std::runtime_error("the temporary folder " + folder + " is " + std::to_string(folder.size()) +
                             " characters long, too long for the testbed's sockets (at most " +
                             std::to_string(kLongestSocketPath - kBelowParent) + "), and " + kFallbackParent +
                             " cannot be written: set TMPDIR to a shorter folder");
}

void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT); }

int clearStaleTestbeds(const std::string& parent) {
    DIR* dir = opendir(parent.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const pid_t pid = pidOf(entry->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        const std::string path = parent + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        if (!processGone(pid) || lockHeld(path)) continue;  // its launcher runs: not ours to remove
        removeTree(path);
        ++removed;
    }
    closedir(dir);
    return removed;
}

TestbedFolder::TestbedFolder() {
    const std::string parent = testbedParent();
    clearStaleTestbeds(parent);
    path_ = parent + "/" + kPrefix + std::to_string(getpid());
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
        removeTree(path_);  // left by an earlier process that had our id
    }
    if (mkdir(path_.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create the testbed folder " + path_ + ": " + std::strerror(errno));
    }
    lock_ = open((path_ + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ >= 0) flock(lock_, LOCK_EX | LOCK_NB);
}

TestbedFolder::~TestbedFolder() {
    removeTree(path_);
    if (lock_ >= 0) close(lock_);
}

TestbedFolder::Scope::Scope(const std::string& folder) {
    const char* value = std::getenv("TMPDIR");
    hadValue = value != nullptr;
    if (hadValue) previous = value;
    setenv("TMPDIR", folder.c_str(), 1);
}

TestbedFolder::Scope::~Scope() {
    if (hadValue) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace sim::launcher
