// A recording of a run (--record, --replay): what the world needs to be run
// again without the program. Version 2, little-endian (version 1, which this
// reads too, is the same without 'A' records):
//   "mirevo-sim recording\n", u32 version,
//   u32 length + JSON settings (world file's text, robots, seed, noise, loss,
//   lockstep; a file without "lockstep" was recorded without it),
//   per command packet: 'P', u64 world steps done when it arrived, 64 bytes,
//   per change to the world (a supervisor's, a scenario event's): 'A', u64
//   simulated ns, u8 1 if done at the end of that step (else after it), the
//   action (u8 kind, u16 address, u8 with a position, f64 x, y, heading in
//   mm and rad, u8 on, f64 battery level), in the order they took effect,
//   at the end: 'E', u64 simulated ns at the end, u64 packets, u64 FNV-1a of all before it.
// Packets are streamed to the file as they come, so a run's memory stays flat;
// the file is written under a temporary name, whole records brought to disk
// on flush(), so that a run killed on the way leaves a recording cut after a
// whole record, which replays up to there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/pending-file.h"
#include "radio/robot-wire.h"
#include "world/world-action.h"

namespace sim::launcher {

inline constexpr std::uint32_t kRecordingVersion = 2;
inline constexpr std::uint32_t kOldestRecordingVersion = 1;

struct RecordingSettings {
    std::string worldName;  // where the world file was read from, for messages
    std::string worldText;  // the world file as it was
    std::vector<std::uint16_t> robots;
    bool noise = false;
    double loss = 0.0;
    unsigned seed = 1;
    bool lockstep = false;  // a fact of the run, for its metrics
};

// "FILE: WHAT": a file that is not a recording, of another version, cut short or damaged.
class RecordingError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordingWriter {
  public:
    // Throws RecordingError when the file cannot be written.
    RecordingWriter(const std::string& path, const RecordingSettings& settings);
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void packet(std::int64_t worldSteps, const Packet& bytes);  // from any thread
    void action(std::int64_t nanoseconds, bool duringStep, const world::WorldAction& action);  // from any thread
    // The records so far on disk, from any thread; false, with "FILE: REASON" in `why`, once a write failed.
    bool flush(std::string& why);
    // The run ended at `endNs` of simulated time: the end record, and the file
    // closed under its temporary name; false, with the reason, if it could not be written.
    bool finish(std::int64_t endNs, std::string& why);
    // Renames the finished file into place.
    bool commit(std::string& why);

  private:
    void put(const void* data, std::size_t size);

    std::mutex mutex_;
    records::PendingFile file_;
    bool finished_ = false;
    std::uint64_t hash_;
    std::uint64_t packets_ = 0;
};

struct RecordingEnd {
    std::int64_t endNs = 0;
    std::uint64_t packets = 0;
    bool cut = false;  // the file ends before its end record: endNs is its last whole packet's time
};

// Reads the whole file, checking it, before anything is handed out: settings()
// throws RecordingError for a bad file; replay() then calls `onPacket` in order.
// A file cut short after its settings (a run that was killed) is read up to
// its last whole packet record, and end() says so.
class RecordingReader {
  public:
    explicit RecordingReader(std::string path);
    RecordingSettings settings();
    // The end of the run, once settings() has checked the file.
    const RecordingEnd& end() const { return end_; }
    using OnPacket = std::function<void(std::int64_t worldSteps, const Packet& bytes)>;
    using OnAction = std::function<void(std::int64_t nanoseconds, bool duringStep, const world::WorldAction& action)>;
    RecordingEnd replay(const OnPacket& onPacket, const OnAction& onAction);

  private:
    RecordingEnd scan(const OnPacket* onPacket, const OnAction* onAction, RecordingSettings* settings);
    std::string path_;
    RecordingEnd end_;
};

}  // namespace sim::launcher
