#include "records/text-output.h"

#include <cerrno>
#include <cstring>

namespace sim::records {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TextOutput::~TextOutput() {
    std::string ignored;
    close(ignored);
}

bool TextOutput::open(const std::string& path, std::string& why) {
    std::FILE* file = std::fopen(path.c_str(), "wbe");  // "e": not inherited by the program;
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    if (!endsWith(path, ".gz")) {
        plain_ = file;
        return true;
    }
    // zlib writes no name and no time into the header: the same rows give the same bytes.
    compressed_ = gzdopen(fileno(file), "wb6");
    if (compressed_ == nullptr) {
        std::fclose(file);
        why = "cannot start compression";
        return false;
    }
    gzbuffer(compressed_, 1 << 16);
    return true;
}

void TextOutput::write(std::string_view text) {
    if (!error_.empty() || text.empty()) return;
    if (plain_ != nullptr && std::fwrite(text.data(), 1, text.size(), plain_) != text.size()) {
        error_ = std::strerror(errno);
    } else if (compressed_ != nullptr && gzwrite(compressed_, text.data(), static_cast<unsigned>(text.size())) == 0) {
        int code = 0;
        error_ = gzerror(compressed_, &code);
    }
}

bool TextOutput::close(std::string& why) {
    if (plain_ != nullptr) {
        if (std::fclose(plain_) != 0 && error_.empty()) error_ = std::strerror(errno);
        plain_ = nullptr;
    }
    if (compressed_ != nullptr) {
        if (gzclose(compressed_) != Z_OK && error_.empty()) error_ = "compression failed at the end";
        compressed_ = nullptr;
    }
    why = error_;
    return error_.empty();
}

}  // namespace sim::records
