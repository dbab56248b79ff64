#include "data/text-output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim::data {
namespace {

// zlib's own text for a failed system call names a descriptor, not the file: the system's reason instead.
std::string gzipReason(gzFile file) {
    int code = 0;
    const char* text = gzerror(file, &code);
    return code == Z_ERRNO ? std::strerror(errno) : text;
}

}  // namespace

bool endsWith(std::string_view text, std::string_view end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TextOutput::~TextOutput() {
    const std::lock_guard lock(mutex_);
    closeCompressed();
}

bool TextOutput::open(const std::string& path, std::string& why) {
    if (!file_.open(path, why)) return false;
    if (!endsWith(path, ".gz")) return true;
    // zlib writes on a descriptor of its own, into the same file; no name and
    // no time go into the header: the same rows give the same stream.
    const int own = dup(file_.descriptor());
    compressed_ = own < 0 ? nullptr : gzdopen(own, "wb6");
    if (compressed_ == nullptr) {
        if (own >= 0) ::close(own);
        why = "cannot start compression";
        file_.discard();
        return false;
    }
    gzbuffer(compressed_, 1 << 16);
    return true;
}

void TextOutput::write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (file_.failed() || text.empty()) return;
    if (compressed_ == nullptr) {
        file_.write(text);
    } else if (gzwrite(compressed_, text.data(), static_cast<unsigned>(text.size())) == 0) {
        file_.fail(gzipReason(compressed_));
    }
}

bool TextOutput::flush() {
    const std::lock_guard lock(mutex_);
    if (compressed_ != nullptr && !file_.failed() && gzflush(compressed_, Z_SYNC_FLUSH) != Z_OK) {
        file_.fail(gzipReason(compressed_));
    }
    return file_.sync();
}

void TextOutput::closeCompressed() {
    if (compressed_ == nullptr) return;
    const int result = gzclose(compressed_);
    if (result == Z_ERRNO) file_.fail(std::strerror(errno));
    else if (result != Z_OK) file_.fail("compression failed at the end");
    compressed_ = nullptr;
}

bool TextOutput::close() {
    const std::lock_guard lock(mutex_);
    closeCompressed();
    return file_.close();
}

std::string TextOutput::error() const {
    const std::lock_guard lock(mutex_);
    return file_.error();
}

}  // namespace sim::data
