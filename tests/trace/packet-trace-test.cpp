// The packet trace of the USB transport, through the real libusb and the
// virtual dongle: each transfer as usbmon records it, faults as they ended, a
// file that cannot be written, MIREVO_TRACE, and the trace of a running link.
#include <gtest/gtest.h>
#include <libusb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mirevo.h"
#include "trace/packet-trace.h"
#include "support/core/captured-output.h"
#include "support/core/eventually.h"
#include "support/dongle-fixture.h"
#include "trace/trace-ring.h"
#include "usb-comm/usb-comm.h"
#include "trace/usbmon-frame.h"

using testsupport::dongle;
using testsupport::robots;

namespace {

// One record of the capture as a reader sees it.
struct Event {
    std::uint64_t urbId = 0;
    char type = 0;
    std::uint8_t transferType = 0, endpoint = 0, device = 0;
    std::uint16_t bus = 0;
    std::int64_t seconds = 0;
    std::int32_t micros = 0, status = 0;
    std::uint32_t length = 0, captured = 0;
    std::vector<std::uint8_t> setup;  // a control submission's request, else empty
    std::vector<std::uint8_t> data;
};

struct Capture {
    bool header = false;  // a pcap header of link type 220
    int headers = 0;      // how often one appears (appended traces add none)
    std::vector<Event> events;       // the bulk transfers
    std::vector<Event> descriptors;  // the control transfers: the descriptor exchanges
    bool whole = true;    // no record cut short
};

// Reads a little-endian number from its highest byte down: d4 c3 b2 a1 gives 0xa1b2c3d4. Nothing
// is checked here, so the caller makes sure that `at + size` lies within the bytes.
std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

Capture parseCapture(const std::vector<std::uint8_t>& b) {
    Capture c;
    if (b.size() < 24) return c;
    c.header = le(b, 0, 4) == 0xa1b2c3d4 && le(b, 4, 2) == 2 && le(b, 6, 2) == 4 && le(b, 20, 4) == 220;
    std::size_t at = 24;
    c.headers = 1;
    while (at + 16 <= b.size()) {
        if (le(b, at, 4) == 0xa1b2c3d4) ++c.headers;
        const std::size_t size = le(b, at + 8, 4);
        if (at + 16 + size > b.size() || size < 64 || le(b, at + 12, 4) != size) break;
        const std::size_t h = at + 16;
        Event e;
        e.urbId = le(b, h, 8);
        e.type = static_cast<char>(b[h + 8]);
        e.transferType = b[h + 9];
        e.endpoint = b[h + 10];
        e.device = b[h + 11];
        e.bus = static_cast<std::uint16_t>(le(b, h + 12, 2));
        e.seconds = static_cast<std::int64_t>(le(b, h + 16, 8));
        e.micros = static_cast<std::int32_t>(le(b, h + 24, 4));
        e.status = static_cast<std::int32_t>(le(b, h + 28, 4));
        e.length = static_cast<std::uint32_t>(le(b, h + 32, 4));
        e.captured = static_cast<std::uint32_t>(le(b, h + 36, 4));
        if (b[h + 14] == 0) e.setup.assign(b.begin() + static_cast<long>(h + 40), b.begin() + static_cast<long>(h + 48));
        e.data.assign(b.begin() + static_cast<long>(h + 64), b.begin() + static_cast<long>(h + 64 + e.captured));
        if (size != 64 + e.captured) c.whole = false;
        (e.transferType == 2 ? c.descriptors : c.events).push_back(e);
        at += 16 + size;
    }
    if (at != b.size()) c.whole = false;
    return c;
}

Capture readCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return parseCapture({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// The packet names one robot in its first slot, high address byte first: 0x0102 puts 1 in byte 14
// and 2 in byte 15. The other three slots keep address 0.
std::array<unsigned char, 64> commandFor(std::uint16_t address) {
    std::array<unsigned char, 64> packet{};
    packet[0] = 0x27;
    packet[14] = static_cast<unsigned char>(address >> 8);
    packet[15] = static_cast<unsigned char>(address & 0xFF);
    return packet;
}

// Each byte behind the type differs from its neighbours, 0x41, 0x42 and so on, so that shifted or
// swapped data in a record would not compare equal.
sim::ReplySlot replyOfType(std::uint8_t type) {
    sim::ReplySlot slot{};
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<std::uint8_t>(0x40 + i);
    slot[0] = type;
    return slot;
}

// Gives each test a folder for its trace files and helpers that open the link, make one exchange
// and trace it. Tests that need a dongle call open() themselves; without it the transfers find
// none.
class PacketTrace : public testsupport::DongleTest {
  protected:
    void SetUp() override {
        DongleTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's files.
        folder_ = std::filesystem::temp_directory_path() / ("packet-trace-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, so a trace or link that a test left open ends here,
        // before the folder with its file is removed.
        stopPacketTrace();
        closeCommunication();
        std::filesystem::remove_all(folder_);
    }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    void open() {
        // Opening must succeed without a word on the error stream. A failed ASSERT leaves only
        // this helper, not the test that called it.
        testing::internal::CaptureStderr();
        ASSERT_EQ(openCommunication(), 0);
        ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // One command and one reply, as the transfer cycle makes them.
    void exchange(std::uint16_t address = 0x0102) {
        auto command = commandFor(address);
        // The results are ignored, so the read is made even when the write failed, and a trace
        // shows both transfers. The length given is 61, yet the traced transfer is 64 bytes long.
        usb_send(command.data(), 61);
        std::array<unsigned char, 64> reply{};
        usb_receive(reply.data(), 64);
    }
    // One exchange traced into a file of its own, what the link says of a
    // failed transfer set aside: what the file holds.
    Capture traceOneExchange(const std::string& name) {
        EXPECT_EQ(startPacketTrace(file(name).c_str()), 0);
        {
            testsupport::CapturedOutput complaints(testsupport::CapturedOutput::Streams::ErrorOnly);
            exchange();
        }
        // The file is read only after the stop, when the records of the exchange must all be in
        // it.
        stopPacketTrace();
        return readCapture(file(name));
    }

    std::filesystem::path folder_;
};

TEST_F(PacketTrace, EachTransferIsASubmissionAndACompletionAsUsbmonRecordsThem) {
    open();
    robots().answerAlways(0x0102, replyOfType(3));
    ASSERT_EQ(startPacketTrace(file("good.pcap").c_str()), 0);
    exchange();
    stopPacketTrace();

    const Capture c = readCapture(file("good.pcap"));
    EXPECT_TRUE(c.header);
    EXPECT_TRUE(c.whole);
    // Two transfers with two records each. This has to be an ASSERT, as the references below index
    // the events.
    ASSERT_EQ(c.events.size(), 4u);
    const auto command = commandFor(0x0102);
    const Event &outS = c.events[0], &outC = c.events[1], &inS = c.events[2], &inC = c.events[3];
    EXPECT_EQ(std::string({outS.type, outC.type, inS.type, inC.type}), "SCSC");
    for (const Event& e : c.events) {
        EXPECT_EQ(e.transferType, 3);  // bulk
        EXPECT_EQ(e.bus, 1);           // the virtual dongle's node is /dev/bus/usb/001/001
        EXPECT_EQ(e.device, 1);
    }
    EXPECT_EQ(outS.endpoint, 0x01);
    EXPECT_EQ(inC.endpoint, 0x81);
    EXPECT_EQ(outS.urbId, outC.urbId);
    EXPECT_EQ(inS.urbId, inC.urbId);
    EXPECT_NE(outS.urbId, inS.urbId);
    EXPECT_EQ(outS.status, -115);  // -EINPROGRESS
    EXPECT_EQ(outS.data, std::vector<std::uint8_t>(command.begin(), command.end()));
    // A write's data travels with its submission, so the completion reports 64 bytes moved but
    // stores none. For a read it is the other way round: the submission asks for 64 and the
    // completion brings the bytes.
    EXPECT_EQ(outC.status, 0);
    EXPECT_EQ(outC.length, 64u);
    EXPECT_EQ(outC.captured, 0u);
    EXPECT_EQ(inS.length, 64u);
    EXPECT_EQ(inS.captured, 0u);
    EXPECT_EQ(inC.status, 0);
    // An ASSERT, because the comparison below reads as many bytes from the data as the slot has.
    ASSERT_EQ(inC.captured, 64u);
    const auto slot = replyOfType(3);
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), inC.data.begin()));
    const auto micros = [](const Event& e) { return e.seconds * 1000000 + e.micros; };
    // Equal times are allowed, since two records can fall within the same microsecond.
    for (std::size_t i = 1; i < c.events.size(); ++i) EXPECT_LE(micros(c.events[i - 1]), micros(c.events[i]));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(outS.seconds), static_cast<double>(now), 60.0);  // wall-clock time
}

// As a capture of the bus shows a device opened: GET_DESCRIPTOR and the
// dongle's device descriptor come first, on its control endpoint.
TEST_F(PacketTrace, BeginsWithTheDonglesDeviceDescriptor) {
    open();
    robots().answerAlways(0x0102, replyOfType(3));
    const Capture c = traceOneExchange("described.pcap");
    ASSERT_EQ(c.descriptors.size(), 2u);
    ASSERT_EQ(c.events.size(), 4u);
    const Event &request = c.descriptors[0], &answer = c.descriptors[1];
    EXPECT_EQ(std::string({request.type, answer.type}), "SC");
    EXPECT_EQ(request.urbId, answer.urbId);
    EXPECT_LT(answer.urbId, c.events[0].urbId);
    for (const Event& e : c.descriptors) {
        EXPECT_EQ(e.endpoint, 0x80);
        EXPECT_EQ(e.bus, c.events[0].bus);
        EXPECT_EQ(e.device, c.events[0].device);
        EXPECT_LE(e.seconds * 1000000 + e.micros, c.events[0].seconds * 1000000 + c.events[0].micros);
    }
    EXPECT_EQ(request.setup, (std::vector<std::uint8_t>{0x80, 6, 0, 1, 0, 0, 18, 0}));  // device descriptor, 18 bytes
    EXPECT_EQ(request.status, -115);
    EXPECT_EQ(answer.status, 0);
    ASSERT_EQ(answer.data.size(), 18u);
    EXPECT_EQ(answer.data[0], 18);  // bLength
    EXPECT_EQ(answer.data[1], 1);   // a device descriptor
    EXPECT_EQ(le(answer.data, 8, 2), 0x1915u);
    EXPECT_EQ(le(answer.data, 10, 2), 0x0101u);
}

struct FaultCase {
    const char* name;
    sim::Fault fault;
    int shortLength;
    int record;               // which of the four records shows it
    std::int32_t status;      // as a Linux URB status
    std::uint32_t length, captured;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const FaultCase& f, std::ostream* out) { *out << f.name; }

class TracedFault : public PacketTrace, public testing::WithParamInterface<FaultCase> {};

TEST_P(TracedFault, IsRecordedAsItEnded) {
    const FaultCase& f = GetParam();
    open();
    robots().answerAlways(0x0102, replyOfType(4));
    // Set after open(), so the fault meets the traced exchange and not the opening of the link.
    dongle().setFault(f.fault, f.shortLength);
    const Capture c = traceOneExchange("fault.pcap");
    // A failed write does not shorten the trace: the read that follows still adds its two records.
    ASSERT_EQ(c.events.size(), 4u);
    const Event& e = c.events[static_cast<std::size_t>(f.record)];
    EXPECT_EQ(e.type, 'C');
    EXPECT_EQ(e.status, f.status);
    EXPECT_EQ(e.length, f.length);
    EXPECT_EQ(e.captured, f.captured);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TracedFault,
    testing::Values(FaultCase{"StalledWrite", sim::Fault::StallWrite, 0, 1, -32, 0, 0},
                    FaultCase{"ShortWrite", sim::Fault::ShortWrite, 30, 1, 0, 30, 0},
                    FaultCase{"StalledRead", sim::Fault::StallRead, 0, 3, -32, 0, 0},
                    FaultCase{"ReadTimedOut", sim::Fault::NoReply, 0, 3, -110, 0, 0},
                    FaultCase{"ShortReply", sim::Fault::ShortReply, 20, 3, 0, 20, 20}),
    [](const testing::TestParamInfo<FaultCase>& instance) { return instance.param.name; });

TEST_F(PacketTrace, ATransferWithoutADongleIsASubmissionError) {
    const Capture c = traceOneExchange("none.pcap");
    EXPECT_TRUE(c.descriptors.empty());  // no device to describe
    ASSERT_EQ(c.events.size(), 2u);
    for (const Event& e : c.events) {
        EXPECT_EQ(e.type, 'E');
        EXPECT_EQ(e.status, -19);  // -ENODEV
    }
    EXPECT_EQ(c.events[0].endpoint, 0x01);
    EXPECT_EQ(c.events[1].endpoint, 0x81);
}

TEST_F(PacketTrace, AFileThatCannotBeWrittenGivesOneLineAndTheLinkRunsUntraced) {
    open();
    robots().answerAlways(0x0102, replyOfType(3));
    // The first path cannot be opened. /dev/full can, but writing to it fails for want of space,
    // so starting a trace has to try a write before it may report success.
    for (const std::string& path : {file("missing/folder/trace.pcap"), std::string("/dev/full")}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(startPacketTrace(path.c_str()), -1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_FALSE(mirevo::trace::enabled());
        auto command = commandFor(0x0102);
        EXPECT_EQ(usb_send(command.data(), 61), 0);
        std::array<unsigned char, 64> reply{};
        EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(startPacketTrace(nullptr), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(PacketTrace, AFileThatFillsUpEndsTheTraceWithOneLineWhileTheLinkRunsOn) {
    open();
    robots().answerAlways(0x0102, replyOfType(3));
    ASSERT_EQ(startPacketTrace(file("full.pcap").c_str()), 0);
    // The file may grow by about six exchanges, no more: writes past it fail.
    const auto ignored = signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // The file header takes 24 bytes. An exchange takes 448: four records of 16 + 64 bytes, and 64
    // bytes of data in two of them. That makes 2712. Only the soft limit is lowered, so it can be
    // raised again afterwards.
    small.rlim_cur = 24 + 6 * 448;
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls rather than counting exchanges, as the trace need not end at the very exchange that
    // overruns the limit; the deadline keeps a trace that goes on from hanging the test.
    while (mirevo::trace::enabled() && std::chrono::steady_clock::now() < deadline) {
        exchange();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Results are collected first and checked once the error stream, the limit and the signal
    // action are restored, so a failure can be reported normally.
    const bool ended = !mirevo::trace::enabled();
    auto command = commandFor(0x0102);
    const int sent = usb_send(command.data(), 61);
    std::array<unsigned char, 64> reply{};
    const int received = usb_receive(reply.data(), 64);
    stopPacketTrace();
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, ignored);
    EXPECT_TRUE(ended);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("full.pcap stopped"), std::string::npos) << said;
}

TEST_F(PacketTrace, MirevoTraceTracesFromOpenToCloseAndAppendsTheNextOpenInTheSameProcess) {
    robots().answerAlways(0x0102, replyOfType(3));
    const std::string path = file("environment.pcap");
    setenv("MIREVO_TRACE", path.c_str(), 1);
    open();
    exchange();
    closeCommunication();
    const Capture first = readCapture(path);
    open();
    exchange();
    closeCommunication();
    unsetenv("MIREVO_TRACE");
    exchange();  // no dongle, no trace: nothing more in the file
    const Capture both = readCapture(path);
    EXPECT_TRUE(first.header);
    EXPECT_EQ(first.events.size(), 4u);
    EXPECT_EQ(both.headers, 1);
    EXPECT_TRUE(both.whole);
    EXPECT_EQ(both.events.size(), 8u);
    EXPECT_EQ(both.descriptors.size(), 4u);  // each open of the dongle shows its descriptor
}

TEST_F(PacketTrace, ATraceStartedAnewEndsTheFirstAndEachFileHoldsItsOwnTransfers) {
    open();
    robots().answerAlways(0x0102, replyOfType(3));
    robots().answerAlways(0x0203, replyOfType(5));
    ASSERT_EQ(startPacketTrace(file("a.pcap").c_str()), 0);
    exchange(0x0102);
    // Started without a stop in between: the first file must be complete and take nothing from the
    // exchanges below.
    ASSERT_EQ(startPacketTrace(file("b.pcap").c_str()), 0);
    exchange(0x0203);
    exchange(0x0203);
    stopPacketTrace();
    stopPacketTrace();  // a second stop does nothing
    const Capture a = readCapture(file("a.pcap")), b = readCapture(file("b.pcap"));
    ASSERT_EQ(a.events.size(), 4u);
    ASSERT_EQ(b.events.size(), 8u);
    // Byte 15 is the low address byte, so it tells the robots apart: 0x02 for 0x0102, 0x03 for
    // 0x0203. In the second file, event 4 is the write submission of the second exchange.
    EXPECT_EQ(a.events[0].data[15], 0x02);
    EXPECT_EQ(b.events[0].data[15], 0x03);
    EXPECT_EQ(b.events[4].data[15], 0x03);
}

// The communication thread transfers while the application starts and stops
// traces: each file holds whole records, every completion after its submission.
TEST_F(PacketTrace, StartsAndStopsWhileTheLinkRuns) {
    robots().answerAlways(0x0102, replyOfType(3));
    const int32_t address = 0x0102;
    testing::internal::CaptureStderr();
    startCommunication(&address, 1);
    for (int round = 0; round < 10; ++round) {
        const std::string path = file("running-" + std::to_string(round) + ".pcap");
        ASSERT_EQ(startPacketTrace(path.c_str()), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The file may end in the middle of a record here, so only the events are counted; `whole`
        // is checked after the stop. Eight events are two exchanges.
        while (readCapture(path).events.size() < 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopPacketTrace();
        const Capture c = readCapture(path);
        EXPECT_TRUE(c.whole) << path;
        ASSERT_GE(c.events.size(), 8u) << path;
        std::vector<std::uint64_t> open;
        for (const Event& e : c.events) {
            // No fault is set, so anything but a pending submission or a successful completion
            // fails, an 'E' record included.
            EXPECT_EQ(e.status, e.type == 'S' ? -115 : 0);
            if (e.type == 'S') {
                open.push_back(e.urbId);
            } else {
                // A trace started in the middle of a transfer must not record that transfer's
                // completion alone.
                EXPECT_NE(std::find(open.begin(), open.end(), e.urbId), open.end()) << "completion without submission";
            }
        }
    }
    stopCommunication();
    testing::internal::GetCapturedStderr();
}

// MIREVO_TRACE names whatever the user gives: startCommunication() returns at
// once and the link runs, whatever it is and whether it can be opened or not.
struct TraceTarget {
    const char* name;
    enum class Kind { Fifo, File, Unopenable } kind;
    bool lateReader;       // a FIFO's reader comes after the warning
    const char* saidOnce;  // the one log line, or nullptr for none
};
void PrintTo(const TraceTarget& target, std::ostream* out) { *out << target.name; }

class TraceTargets : public PacketTrace, public testing::WithParamInterface<TraceTarget> {
  protected:
    static void collect(int32_t, const char* line, void* self) {
        auto* me = static_cast<TraceTargets*>(self);
        std::lock_guard lock(me->linesMutex_);
        if (std::string(line).find("packet trace") != std::string::npos) me->lines_.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(linesMutex_);
        return lines_;
    }
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

TEST_P(TraceTargets, StartCommunicationReturnsAtOnceAndTheLinkRuns) {
    const TraceTarget& target = GetParam();
    robots().answerAlways(0x0102, replyOfType(3));
    const std::string path = target.kind == TraceTarget::Kind::Unopenable ? file("missing/folder/t.pcap")
                                                                           : file("target.pcap");
    if (target.kind == TraceTarget::Kind::Fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    setLogHandler(collect, this);
    setenv("MIREVO_TRACE", path.c_str(), 1);

    // Should the start hang (in an open that waits for a reader), a reader
    // comes after a while to free it, and the test fails instead of hanging.
    std::mutex startMutex;
    std::condition_variable startDone;
    bool started = false, rescued = false;
    std::thread rescuer([&] {
        std::unique_lock lock(startMutex);
        if (startDone.wait_for(lock, std::chrono::seconds(10), [&] { return started; })) return;
        rescued = true;
        // Straight to the kernel: an open hung in umockdev's preload holds
        // the preload's lock over every other open.
        const long fd = syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(static_cast<int>(fd));
    });
    const int32_t address = 0x0102;
    startCommunication(&address, 1);
    {
        std::lock_guard lock(startMutex);
        started = true;
    }
    startDone.notify_all();
    rescuer.join();
    EXPECT_FALSE(rescued) << "startCommunication() waited for the trace's file";
    EXPECT_TRUE(testsupport::eventually([] { return dongle().commandCount() >= 4; }, std::chrono::seconds(10)))
        << "the link does not run";

    if (target.saidOnce != nullptr) {
        EXPECT_TRUE(testsupport::eventually([&] { return !lines().empty(); }, std::chrono::seconds(10)));
    }
    std::vector<std::uint8_t> read;
    std::thread reader;
    if (target.lateReader) {
        reader = std::thread([&] {
            // Not a blocking open: umockdev's preload, in this process, holds
            // a lock of its own over every open. The writer finds it there,
            // and its closing at the end of the trace ends the reading.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd < 0) return;
            bool written = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                std::uint8_t chunk[4096];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    written = true;
                    std::lock_guard lock(linesMutex_);
                    read.insert(read.end(), chunk, chunk + n);
                    continue;
                }
                if (n == 0 && written) break;  // the writer closed it
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // no writer yet, or nothing new
            }
            close(fd);
        });
        EXPECT_TRUE(testsupport::eventually(
            [&] {
                std::lock_guard lock(linesMutex_);
                return parseCapture(read).events.size() >= 8;
            },
            std::chrono::seconds(10)))
            << "nothing came through the FIFO";
    } else if (target.kind == TraceTarget::Kind::File) {
        EXPECT_TRUE(testsupport::eventually([&] { return readCapture(path).events.size() >= 8; },
                                            std::chrono::seconds(10)));
    }
    stopCommunication();  // ends the trace: a waiting writer gives up, a reader sees its end
    if (reader.joinable()) reader.join();
    unsetenv("MIREVO_TRACE");
    setLogHandler(nullptr, nullptr);

    const std::vector<std::string> said = lines();
    if (target.saidOnce == nullptr) {
        EXPECT_TRUE(said.empty()) << said.front();
    } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(target.saidOnce), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(path), std::string::npos) << said[0];
    }
    if (target.lateReader) {
        const Capture c = parseCapture(read);
        EXPECT_TRUE(c.header);
        EXPECT_TRUE(c.whole);
        EXPECT_GE(c.events.size(), 8u);
    }
    if (target.kind == TraceTarget::Kind::File) {
        const Capture c = readCapture(path);
        EXPECT_TRUE(c.header);
        EXPECT_TRUE(c.whole);
        // From the first exchange on: the first command is the first record.
        ASSERT_GE(c.events.size(), 8u);
        EXPECT_EQ(c.events[0].type, 'S');
        EXPECT_EQ(c.events[0].endpoint, 0x01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MirevoTrace, TraceTargets,
    testing::Values(TraceTarget{"FifoWithoutReader", TraceTarget::Kind::Fifo, false, "nothing reads this FIFO yet"},
                    TraceTarget{"FifoWithLateReader", TraceTarget::Kind::Fifo, true, "nothing reads this FIFO yet"},
                    TraceTarget{"File", TraceTarget::Kind::File, false, nullptr},
                    TraceTarget{"UnopenablePath", TraceTarget::Kind::Unopenable, false, "cannot write the packet trace"}),
    [](const testing::TestParamInfo<TraceTarget>& instance) { return std::string(instance.param.name); });

// A FIFO's reader that goes away ends the trace with one line; the program
// lives on (no SIGPIPE) and so does the link.
TEST_F(PacketTrace, AFifoWhoseReaderLeavesEndsTheTraceWithOneLineAndTheLinkRunsOn) {
    robots().answerAlways(0x0102, replyOfType(3));
    const std::string path = file("live.pcap");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // there before the trace starts
    ASSERT_GE(reader, 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(startPacketTrace(path.c_str()), 0);
    const int32_t address = 0x0102;
    startCommunication(&address, 1);
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            std::uint8_t chunk[4096];
            for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) read.insert(read.end(), chunk, chunk + n);
            return parseCapture(read).events.size() >= 8;
        },
        std::chrono::seconds(10)));
    close(reader);
    EXPECT_TRUE(testsupport::eventually([] { return !mirevo::trace::enabled(); }, std::chrono::seconds(10)));
    const std::size_t before = dongle().commandCount();
    EXPECT_TRUE(testsupport::eventually([&] { return dongle().commandCount() >= before + 4; }, std::chrono::seconds(10)))
        << "the link stopped with the trace";
    stopCommunication();
    stopPacketTrace();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(parseCapture(read).header);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("live.pcap stopped: Broken pipe"), std::string::npos) << said;
}

TEST(TraceRing, KeepsWhatFitsInOrderAndCountsWhatDidNot) {
    static mirevo::trace::TraceRing ring;  // large: not on the stack
    const std::uint64_t extra = 10;
    // Pushes ten more records than fit with no drain in between. The numbers found below, from 0
    // up, show that a full ring refuses the newest and keeps the oldest.
    for (std::uint64_t i = 0; i < mirevo::trace::TraceRing::kCapacity + extra; ++i) {
        mirevo::trace::TransferRecord r;
        r.requested = static_cast<std::int32_t>(i);
        ring.push(r);
    }
    EXPECT_EQ(ring.dropped(), extra);
    std::vector<std::int32_t> order;
    ring.drain([&](const mirevo::trace::TransferRecord& r) { order.push_back(r.requested); });
    ASSERT_EQ(order.size(), mirevo::trace::TraceRing::kCapacity);
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], static_cast<std::int32_t>(i));
    mirevo::trace::TransferRecord next;
    next.requested = -7;
    ring.push(next);  // room again
    order.clear();
    ring.drain([&](const mirevo::trace::TransferRecord& r) { order.push_back(r.requested); });
    EXPECT_EQ(order, std::vector<std::int32_t>{-7});
    // The count is a running total: neither draining nor a later push that fits sets it back.
    EXPECT_EQ(ring.dropped(), extra);
}

TEST(UrbStatus, IsLinuxsErrorNumberForEachWayATransferEnds) {
    const std::pair<int, std::int32_t> cases[] = {
        {0, 0},
        {LIBUSB_ERROR_TIMEOUT, -110},
        {LIBUSB_ERROR_PIPE, -32},
        {LIBUSB_ERROR_OVERFLOW, -75},
        {LIBUSB_ERROR_NO_DEVICE, -19},
        {LIBUSB_ERROR_INTERRUPTED, -2},
        {LIBUSB_ERROR_IO, -5},
        {LIBUSB_ERROR_OTHER, -5},
    };
    // Two libusb errors, IO and OTHER, share -5, so the mapping cannot be reversed; a failure
    // prints the libusb code to tell them apart.
    for (const auto& [result, status] : cases) EXPECT_EQ(mirevo::trace::urbStatus(result), status) << result;
}

}  // namespace
