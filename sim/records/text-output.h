// A text file the launcher writes as it goes: plain, or gzip-compressed when
// its name ends in ".gz", under a temporary name until it is committed
// (data/pending-file.h). flush() may come from another thread than write():
// it brings whole writes to disk, and a gzip stream flushed so that zcat
// reads it up to there, in whole rows; no compressed byte after a flush point
// reaches the file before the next one.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "records/pending-file.h"

namespace sim::records {

class TextOutput {
  public:
    TextOutput() = default;
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // False, with the reason in `why`, when the file cannot be created.
    bool open(const std::string& path, std::string& why);
    void write(std::string_view text);
    // What was written so far, on disk; false once any write failed.
    bool flush();
    // Ends the stream and closes the file, still under its temporary name; false when any write failed.
    bool close();
    // "FILE: REASON" once something failed.
    std::string error() const;
    PendingFile& file() { return file_; }

  private:
    // Compresses `text` with `mode` (Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FINISH) into compressed_.
    void deflateText(std::string_view text, int mode);
    void writeCompressed();  // up to a flush point, to the file

    mutable std::mutex mutex_;
    PendingFile file_;
    std::optional<z_stream> stream_;  // a compressed file's
    std::string compressed_;          // since the last flush point
};

bool endsWith(std::string_view text, std::string_view end);

}  // namespace sim::records
