// An output file that replaces its target only when it is complete: it is
// written under TARGET.partial-XXXXXX beside the target, brought to disk on
// sync(), and renamed onto the target by commit(). Until then a file that was
// at TARGET stays as it was; a PendingFile dropped without commit() removes
// its temporary file, and one whose process is killed leaves it behind, with
// all that the last sync() brought to disk. Each write() reaches the file
// whole or not at all, so the file always ends after a whole record. A target
// that is there and is not a plain file (/dev/stdout, a FIFO) is written
// straight into: a rename would put a file in place of the device.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sim::records {

// The folder a file of that name is in ("." for a bare name).
std::string folderOf(const std::string& path);

class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file; false, with the system's reason in `why`.
    bool open(const std::string& target, std::string& why);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& target() const { return target_; }
    // Empty for a target written straight into.
    const std::string& temporary() const { return temporary_; }

    // Buffered; the first failure is kept and every later call is a no-op.
    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // What was written so far, on disk; also fails when the file was removed
    // (its folder was, say). False once anything has failed.
    bool sync();
    // The whole contents replaced by `text` at once: a reader of the
    // temporary name sees the old contents or the new, never a mix.
    bool rewrite(std::string_view text);
    // Synced and closed, still under the temporary name.
    bool close();
    // Renames the closed file onto its target.
    bool commit();
    // Removes the temporary file (nothing if it was committed).
    void discard();

    bool failed() const { return !error_.empty(); }
    // "TARGET: REASON" after a failure.
    const std::string& error() const { return error_; }
    // Keeps the first failure, naming the file; for writers of their own.
    void fail(const std::string& reason);

  private:
    void failWithErrno();
    void writeOut();  // the buffer, whole, to the file

    std::string target_, temporary_;
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false, committed_ = false;
    std::optional<std::string> rewritten_;  // for a target written straight into
    std::string error_;
};

}  // namespace sim::records
