#include "records/pending-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim::records {
namespace {

constexpr std::size_t kSpillAt = 1 << 20;  // bytes buffered before they go to the file between syncs

// A new file beside `target`, named TARGET.partial-XXXXXX, with the mode a plain
// creation would give (mkstemp's is 0600); its name goes to `name`.
int createBeside(const std::string& target, std::string& name) {
    std::vector<char> pattern(target.begin(), target.end());
    for (const char c : std::string_view(".partial-XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    name = pattern.data();
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// A rename is on disk once its folder is.
void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::open(const std::string& target, std::string& why) {
    target_ = target;
    if (struct stat status{}; stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        fd_ = createBeside(target, temporary_);
    }
    if (fd_ < 0) why = std::strerror(errno);
    return fd_ >= 0;
}

void PendingFile::fail(const std::string& reason) {
    if (error_.empty()) error_ = target_ + ": " + reason;
}

void PendingFile::failWithErrno() { fail(std::strerror(errno)); }

void PendingFile::writeOut() {
    if (!failed() && !buffer_.empty() && !writeAll(fd_, buffer_.data(), buffer_.size())) failWithErrno();
    buffer_.clear();
}

void PendingFile::write(const void* data, std::size_t size) {
    if (fd_ < 0 || failed() || size == 0) return;
    buffer_.append(static_cast<const char*>(data), size);
    if (buffer_.size() >= kSpillAt) writeOut();  // after a whole write
}

bool PendingFile::sync() {
    if (fd_ < 0 || failed()) return !failed();
    writeOut();
    if (failed()) return false;
    struct stat status{};
    if (fstat(fd_, &status) != 0 || (S_ISREG(status.st_mode) && fdatasync(fd_) != 0)) {
        failWithErrno();
    } else if (!temporary_.empty() && status.st_nlink == 0) {  // removed, with its folder perhaps: it could never be renamed
        fail(std::string(std::strerror(ENOENT)) + " (" + temporary_ + " was removed)");
    }
    return !failed();
}

bool PendingFile::rewrite(std::string_view text) {
    if (fd_ < 0 || failed()) return !failed();
    if (temporary_.empty()) {  // a device takes the last contents once, at close()
        rewritten_ = text;
        return true;
    }
    std::string next;
    const int fd = createBeside(target_, next);
    if (fd < 0 || !writeAll(fd, text.data(), text.size()) || fdatasync(fd) != 0 ||
        std::rename(next.c_str(), temporary_.c_str()) != 0) {
        failWithErrno();
        if (fd >= 0) ::close(fd);
        if (!next.empty()) unlink(next.c_str());
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    buffer_.clear();
    return sync();
}

bool PendingFile::close() {
    if (fd_ < 0) return !failed();
    if (rewritten_) write(*rewritten_);
    sync();
    if (::close(fd_) != 0) failWithErrno();
    fd_ = -1;
    closed_ = true;
    return !failed();
}

bool PendingFile::commit() {
    if (!close() || !closed_) return false;
    if (temporary_.empty()) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        failWithErrno();
        return false;
    }
    committed_ = true;
    syncFolder(target_);
    return true;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty() && !committed_) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace sim::records
