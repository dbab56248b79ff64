#include "data/pending-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim::data {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside `target`, named TARGET.partial-XXXXXX, with the mode a plain
// creation would give (mkstemp's is 0600); its name goes to `name`.
std::FILE* createBeside(const std::string& target, std::string& name) {
    std::vector<char> pattern(target.begin(), target.end());
    for (const char c : std::string_view(".partial-XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    name = pattern.data();
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(name.c_str());
        errno = error;
    }
    return file;
}

// A rename is on disk once its folder is.
void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

bool PendingFile::open(const std::string& target, std::string& why) {
    target_ = target;
    if (struct stat status{}; stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (file_ == nullptr) {
            why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        return true;
    }
    file_ = createBeside(target, temporary_);
    if (file_ == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

int PendingFile::descriptor() const { return file_ != nullptr ? fileno(file_) : -1; }

void PendingFile::fail(const std::string& reason) {
    if (error_.empty()) error_ = target_ + ": " + reason;
}

void PendingFile::failWithErrno() { fail(std::strerror(errno)); }

void PendingFile::write(const void* data, std::size_t size) {
    if (file_ == nullptr || failed() || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) failWithErrno();
}

bool PendingFile::sync() {
    if (file_ == nullptr || failed()) return !failed();
    struct stat status{};
    if (std::fflush(file_) != 0 || fstat(fileno(file_), &status) != 0 ||
        (S_ISREG(status.st_mode) && fdatasync(fileno(file_)) != 0)) {
        failWithErrno();
    } else if (!temporary_.empty() && status.st_nlink == 0) {  // removed, with its folder perhaps: it could never be renamed
        fail(std::string(std::strerror(ENOENT)) + " (" + temporary_ + " was removed)");
    }
    return !failed();
}

bool PendingFile::rewrite(std::string_view text) {
    if (file_ == nullptr || failed()) return !failed();
    if (temporary_.empty()) {  // a device takes the last contents once, at close()
        rewritten_ = text;
        return true;
    }
    std::string next;
    std::FILE* file = createBeside(target_, next);
    if (file == nullptr) {
        failWithErrno();
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0 ||
        fdatasync(fileno(file)) != 0 || std::rename(next.c_str(), temporary_.c_str()) != 0) {
        failWithErrno();
        std::fclose(file);
        unlink(next.c_str());
        return false;
    }
    std::fclose(file_);
    file_ = file;
    return sync();
}

bool PendingFile::close() {
    if (file_ == nullptr) return !failed();
    if (rewritten_) write(*rewritten_);
    sync();
    if (std::fclose(file_) != 0) failWithErrno();
    file_ = nullptr;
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
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty() && !committed_) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace sim::data
