#include "launcher/recording-file.h"

#include "launcher/world-follower.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "launcher/recording-checks.h"

namespace sim::launcher {
namespace {

constexpr char kMagic[] = "mirevo-sim recording\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint32_t kMostSettings = 1u << 24;  // a world file is capped well below this
constexpr char kPacketTag = 'P', kActionTag = 'A', kEndTag = 'E';
constexpr std::size_t kActionSize = 8 + 1 + 1 + 2 + 1 + 3 * 8 + 1 + 8;  // after the tag
constexpr std::uint64_t kFnvStart = 14695981039346656037ull, kFnvPrime = 1099511628211ull;

// The hash is carried from call to call, so the writer and the reader may cut the same bytes into
// different pieces and still agree. The multiplication wraps modulo 2^64, as FNV expects.
void fnv(std::uint64_t& hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
}

// Shifts make the result independent of the host's byte order: a 32-bit 258 is stored as 02 01 00
// 00.
template <typename T>
void littleEndian(T value, unsigned char* out) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <typename T>
T fromLittleEndian(const unsigned char* in) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(value);
}

std::uint64_t bitsOf(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string settingsJson(const RecordingSettings& s) {
    return nlohmann::json{{"world", s.worldName}, {"worldText", s.worldText}, {"robots", s.robots},
                          {"noise", s.noise},     {"loss", s.loss},           {"seed", s.seed},
                          {"lockstep", s.lockstep}}
        .dump();
}

// The bytes of the file in order, with the running hash; a shortfall before the records is "cut short".
class Input {
  public:
    Input(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw RecordingError(path + ": cannot read: " + std::strerror(errno));
    }
    void read(void* out, std::size_t size) {
        if (!take(out, size)) fail("cut short");
    }
    // False where the file ends first: a record that was never written whole.
    bool take(void* out, std::size_t size) {
        if (!in_.read(static_cast<char*>(out), static_cast<std::streamsize>(size))) return false;
        fnv(hash_, out, size);
        return true;
    }
    template <typename T>
    T number() {
        unsigned char bytes[sizeof(T)];
        read(bytes, sizeof bytes);
        return fromLittleEndian<T>(bytes);
    }
    bool atEnd() { return in_.peek() == std::char_traits<char>::eof(); }
    std::uint64_t hash() const { return hash_; }
    [[noreturn]] void fail(const std::string& what) const { throw RecordingError(path_ + ": " + what); }

  private:
    std::string path_;
    std::ifstream in_;
    std::uint64_t hash_ = kFnvStart;
};

}  // namespace

RecordingWriter::RecordingWriter(const std::string& path, const RecordingSettings& settings) : hash_(kFnvStart) {
    if (std::string why; !file_.open(path, why)) throw RecordingError("--record: cannot write " + path + ": " + why);
    const std::string json = settingsJson(settings);
    unsigned char numbers[8];
    put(kMagic, kMagicSize);
    littleEndian(kRecordingVersion, numbers);
    littleEndian(static_cast<std::uint32_t>(json.size()), numbers + 4);
    put(numbers, 8);
    put(json.data(), json.size());
    if (!file_.sync()) throw RecordingError("--record: cannot write " + file_.error());
}

void RecordingWriter::put(const void* data, std::size_t size) {
    file_.write(data, size);
    fnv(hash_, data, size);
}

void RecordingWriter::packet(std::int64_t worldSteps, const Packet& bytes) {
    unsigned char record[1 + 8 + kPacketSize];  // one write: the file ends after whole records
    record[0] = kPacketTag;
    littleEndian(static_cast<std::uint64_t>(worldSteps), record + 1);
    std::memcpy(record + 9, bytes.data(), bytes.size());
    std::lock_guard lock(mutex_);
    if (finished_) return;
    put(record, sizeof record);
    ++packets_;
}

void RecordingWriter::action(std::int64_t nanoseconds, bool duringStep, const world::WorldAction& a) {
    unsigned char record[1 + kActionSize];
    unsigned char* at = record;
    *at++ = kActionTag;
    littleEndian(static_cast<std::uint64_t>(nanoseconds), at), at += 8;
    *at++ = duringStep ? 1 : 0;
    *at++ = static_cast<unsigned char>(a.kind);
    littleEndian(a.address, at), at += 2;
    *at++ = a.position ? 1 : 0;
    for (const double v : {a.position ? a.position->x : 0.0, a.position ? a.position->y : 0.0, a.heading}) {
        littleEndian(bitsOf(v), at), at += 8;
    }
    *at++ = a.on ? 1 : 0;
    littleEndian(bitsOf(a.level), at);
    std::lock_guard lock(mutex_);
    if (finished_) return;
    put(record, sizeof record);
}

bool RecordingWriter::flush(std::string& why) {
    std::lock_guard lock(mutex_);  // between records
    if (finished_ || file_.sync()) return true;
    why = "cannot write the recording " + file_.error();
    return false;
}

bool RecordingWriter::finish(std::int64_t endNs, std::string& why) {
    std::lock_guard lock(mutex_);
    if (!finished_) {
        finished_ = true;
        unsigned char end[1 + 8 + 8 + 8];
        end[0] = kEndTag;
        littleEndian(static_cast<std::uint64_t>(endNs), end + 1);
        littleEndian(packets_, end + 9);
        fnv(hash_, end, 17);
        littleEndian(hash_, end + 17);  // the hash of all before it
        file_.write(end, sizeof end);
        file_.close();
    }
    if (!file_.failed()) return true;
    why = "cannot write the recording " + file_.error();
    return false;
}

bool RecordingWriter::commit(std::string& why) {
    std::lock_guard lock(mutex_);
    if (file_.commit()) return true;
    why = "cannot write the recording " + file_.error();
    return false;
}

RecordingReader::RecordingReader(std::string path) : path_(std::move(path)) {}

RecordingSettings RecordingReader::settings() {
    RecordingSettings settings;
    end_ = scan(nullptr, nullptr, &settings);
    return settings;
}

RecordingEnd RecordingReader::replay(const OnPacket& onPacket, const OnAction& onAction) {
    return scan(&onPacket, &onAction, nullptr);
}

RecordingEnd RecordingReader::scan(const OnPacket* onPacket, const OnAction* onAction, RecordingSettings* settings) {
    Input in(path_);
    char magic[kMagicSize];
    if (!std::ifstream(path_, std::ios::binary).read(magic, kMagicSize) ||
        std::memcmp(magic, kMagic, kMagicSize) != 0) {
        in.fail("not a mirevo-sim recording");
    }
    in.read(magic, kMagicSize);
    const auto version = in.number<std::uint32_t>();
    if (version < kOldestRecordingVersion || version > kRecordingVersion) {
        in.fail("a recording of version " + std::to_string(version) + "; this mirevo-sim reads versions " +
                std::to_string(kOldestRecordingVersion) + " to " + std::to_string(kRecordingVersion));
    }
    const auto length = in.number<std::uint32_t>();
    if (length > kMostSettings) in.fail("damaged recording (settings of " + std::to_string(length) + " bytes)");
    std::string json(length, '\0');
    in.read(json.data(), json.size());
    RecordingEnd end;
    std::uint64_t latestSteps = 0;
    for (std::uint64_t packets = 0, steps = 0;;) {
        char tag = 0;
        unsigned char record[8 + kPacketSize];
        // A run that was killed leaves the file after its last whole record, or within one.
        const auto cut = [&] {
            end = {static_cast<std::int64_t>(steps) * kWorldStep, packets, true};
        };
        if (!in.take(&tag, 1)) {
            cut();
            break;
        }
        if (tag == kPacketTag) {
            if (!in.take(record, sizeof record)) {
                cut();
                break;
            }
            steps = fromLittleEndian<std::uint64_t>(record);
            if (const std::string fault = packetStepsFault(steps); !fault.empty()) in.fail("damaged recording (" + fault + ")");
            latestSteps = std::max(latestSteps, steps);
            Packet bytes{};
            std::memcpy(bytes.data(), record + 8, bytes.size());
            ++packets;
            if (onPacket != nullptr) (*onPacket)(static_cast<std::int64_t>(steps), bytes);
            continue;
        }
        if (tag == kActionTag && version >= 2) {
            unsigned char action[kActionSize];
            if (!in.take(action, sizeof action)) {
                cut();
                break;
            }
            const auto nanoseconds = fromLittleEndian<std::uint64_t>(action);
            world::WorldAction a;
            if (action[9] > static_cast<unsigned char>(world::WorldAction::Kind::Battery) || action[8] > 1 ||
                !packetStepsFault(nanoseconds / kWorldStep).empty() ||
                static_cast<std::int64_t>(nanoseconds) < static_cast<std::int64_t>(latestSteps) * kWorldStep) {
                in.fail("damaged recording (a change to the world out of order or of no known kind)");
            }
            a.kind = static_cast<world::WorldAction::Kind>(action[9]);
            a.address = fromLittleEndian<std::uint16_t>(action + 10);
            if (action[12] != 0) {
                a.position = world::Point{fromBits(fromLittleEndian<std::uint64_t>(action + 13)),
                                          fromBits(fromLittleEndian<std::uint64_t>(action + 21))};
            }
            a.heading = fromBits(fromLittleEndian<std::uint64_t>(action + 29));
            a.on = action[37] != 0;
            a.level = fromBits(fromLittleEndian<std::uint64_t>(action + 38));
            latestSteps = std::max(latestSteps, nanoseconds / kWorldStep);
            if (onAction != nullptr) (*onAction)(static_cast<std::int64_t>(nanoseconds), action[8] != 0, a);
            continue;
        }
        if (tag != kEndTag) in.fail("damaged recording (unknown record)");
        if (!in.take(record, 16)) {
            cut();
            break;
        }
        const auto endNs = fromLittleEndian<std::uint64_t>(record);
        end.packets = fromLittleEndian<std::uint64_t>(record + 8);
        const std::uint64_t expected = in.hash();
        if (!in.take(record, 8)) {
            cut();
            break;
        }
        if (fromLittleEndian<std::uint64_t>(record) != expected || end.packets != packets || !in.atEnd()) {
            in.fail("damaged recording (checksum does not match)");
        }
        if (const std::string fault = endFault(endNs, latestSteps); !fault.empty()) in.fail("damaged recording (" + fault + ")");
        end.endNs = static_cast<std::int64_t>(endNs);
        break;
    }
    if (settings != nullptr) {
        if (const std::string fault = readSettings(json, *settings); !fault.empty()) in.fail("damaged recording (" + fault + ")");
    }
    return end;
}

}  // namespace sim::launcher
