// A text file the launcher writes as it goes: plain, or gzip-compressed when
// its name ends in ".gz". A failed write is remembered and told at close.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <zlib.h>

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
    // Flushes and closes; false, with the reason, when any write failed.
    bool close(std::string& why);

  private:
    std::FILE* plain_ = nullptr;
    gzFile compressed_ = nullptr;
    std::string error_;
};

bool endsWith(std::string_view text, std::string_view end);

}  // namespace sim::records
