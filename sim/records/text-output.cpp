#include "records/text-output.h"

namespace sim::records {
namespace {

constexpr int kLevel = 6;
constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header (no name, no time)
constexpr std::size_t kFlushPointAt = 1 << 20;  // compressed bytes held before a flush point of their own

}  // namespace

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TextOutput::~TextOutput() {
    if (stream_) deflateEnd(&*stream_);
}

bool TextOutput::open(const std::string& path, std::string& why) {
    if (!file_.open(path, why)) return false;
    if (!endsWith(path, ".gz")) return true;
    stream_.emplace();
    if (deflateInit2(&*stream_, kLevel, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        stream_.reset();
        file_.discard();
        why = "cannot start compression";
        return false;
    }
    return true;
}

void TextOutput::deflateText(std::string_view text, int mode) {
    z_stream& z = *stream_;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    unsigned char out[1 << 14];
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        if (deflate(&z, mode) == Z_STREAM_ERROR) {
            file_.fail("compression failed");
            return;
        }
        compressed_.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
}

void TextOutput::writeCompressed() {
    file_.write(compressed_);
    compressed_.clear();
}

void TextOutput::write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (file_.failed() || text.empty()) return;
    if (!stream_) {
        file_.write(text);
        return;
    }
    deflateText(text, Z_NO_FLUSH);
    if (compressed_.size() >= kFlushPointAt) {  // memory stays bounded between the flusher's visits
        deflateText({}, Z_SYNC_FLUSH);
        writeCompressed();
    }
}

bool TextOutput::flush() {
    const std::lock_guard lock(mutex_);
    if (stream_ && !file_.failed()) {
        deflateText({}, Z_SYNC_FLUSH);
        writeCompressed();
    }
    return file_.sync();
}

bool TextOutput::close() {
    const std::lock_guard lock(mutex_);
    if (stream_) {
        if (!file_.failed()) deflateText({}, Z_FINISH);
        writeCompressed();
        deflateEnd(&*stream_);
        stream_.reset();
    }
    return file_.close();
}

std::string TextOutput::error() const {
    const std::lock_guard lock(mutex_);
    return file_.error();
}

}  // namespace sim::records
