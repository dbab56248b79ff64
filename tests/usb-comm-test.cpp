// The library's USB transport through the real libusb, against the virtual dongle.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/time.h>

#include "support/core/captured-output.h"
#include "support/core/eventually.h"
#include "support/core/expected-messages.h"
#include "support/dongle-fixture.h"
#include "usb-comm/usb-comm.h"

using testsupport::CapturedOutput;
using testsupport::dongle;
namespace messages = testsupport::messages;
using testsupport::robots;

namespace {

// Sends and reads 64-byte packets through the library's USB calls and compares three things: the
// return code, the text on stderr and the bytes the simulated dongle recorded. A typical test
// opens the connection, sets a fault or pulls the plug, then pairs usb_send with usb_receive.
// Faults and plug state live in the shared dongle object, so a test that goes on after a fault
// sets Fault::None itself, and one that goes on after an unplug replugs and opens anew. Helpers
// here build recognisable packets, and a counter of ioctls shows whether waiting on a dead handle
// stays idle.
class UsbComm : public testsupport::DongleTest {
  protected:
    // Runs even when an ASSERT ended the test early, so no claimed interface is carried into the
    // next test. Tests that close for themselves get a second close here, which closeCommunication
    // has to accept.
    void TearDown() override { closeCommunication(); }

    // Opens the dongle and expects no complaint.
    void open() {
        // The capture starts before the open so that it sees everything the open prints. A failed
        // ASSERT returns from this helper only; the calling test is marked as failed but runs on.
        CapturedOutput output;
        ASSERT_EQ(openCommunication(), 0);
        ASSERT_EQ(output.err(), "");
    }

    // The address goes into bytes 14 and 15, high byte first: 0x0102 gives 0x01 and 0x02. That is
    // the address field of the packet's first command slot, so the answer comes back in the first
    // reply slot.
    static std::array<unsigned char, 64> commandFor(std::uint16_t address) {
        std::array<unsigned char, 64> packet{};
        packet[0] = 0x27;
        packet[14] = static_cast<unsigned char>(address >> 8);
        packet[15] = static_cast<unsigned char>(address & 0xFF);
        // Gives bytes 61 to 63 the values 0xDD, 0xDE and 0xDF. They lie beyond the length of 61
        // that the tests pass, so a transport that sent just 61 bytes would show up as a mismatch.
        for (int i = 61; i < 64; ++i) packet[i] = static_cast<unsigned char>(0xA0 + i);
        return packet;
    }
};

// The type has to be written after the fill, which would otherwise overwrite it. Tests tell
// replies apart by the type in byte 0 and see from the fill how far the slot reached.
sim::ReplySlot slotOfType(std::uint8_t type, std::uint8_t fill) {
    sim::ReplySlot slot{};
    slot.fill(fill);
    slot[0] = type;
    return slot;
}

}  // namespace

// The caller passes 61, yet all 64 bytes must arrive. A buffer given to usb_send therefore has to
// hold 64 bytes whatever length is named.
TEST_F(UsbComm, WritesAll64BytesAndReadsTheReply) {
    open();
    robots().answerAlways(0x0102, slotOfType(3, 0x5A));
    auto command = commandFor(0x0102);
    EXPECT_EQ(usb_send(command.data(), 61), 0);
    std::array<unsigned char, 64> reply{};
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);

    const auto packets = dongle().commandPackets();
    ASSERT_EQ(packets.size(), 1u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(packets[0].bytes[i], command[i]) << "byte " << i;
    EXPECT_EQ(reply[0], 3);
    // A reply slot is 16 bytes long, so byte 15 is the last of the first slot and byte 16 the
    // first of the next.
    EXPECT_EQ(reply[15], 0x5A);
    EXPECT_EQ(reply[16], 0) << "the other three slots are silent";
}

// The length argument acts as a threshold, not as the amount to send: with 61 given, 61 bytes
// moved is a success and 60 is -1 with a message.
TEST_F(UsbComm, WriteCountsAsCompleteFromTheGivenLength) {
    open();
    auto command = commandFor(1);
    struct Case { int moved; int result; };
    // 61 and 60 sit on either side of the limit; 64 and 0 are the two ends.
    for (const Case c : {Case{64, 0}, Case{63, 0}, Case{61, 0}, Case{60, -1}, Case{0, -1}}) {
        dongle().setFault(sim::Fault::ShortWrite, c.moved);
        CapturedOutput output;
        EXPECT_EQ(usb_send(command.data(), 61), c.result) << c.moved << " bytes moved";
        const std::string& err = output.err();
        EXPECT_EQ(err, c.result == 0 ? "" : messages::shortTransfer("write")) << c.moved;
        dongle().setFault(sim::Fault::None);
        // Reads after every send, with the fault off, to keep writes and reads paired from case to
        // case. The result is ignored because this test judges the write.
        std::array<unsigned char, 64> reply{};
        usb_receive(reply.data(), 64);
    }
}

// A cut read returns -1, but the bytes that arrived stay in the caller's buffer. With 10 bytes
// moved, indexes 0 to 9 are new and index 10 still holds its old value.
TEST_F(UsbComm, ShortReadReportsZeroAndKeepsTheBytesThatCame) {
    open();
    robots().answerAlways(1, slotOfType(4, 0x11));
    dongle().setFault(sim::Fault::ShortReply, 10);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::array<unsigned char, 64> reply{};
    // 0xEE differs from both the type 4 and the fill 0x11, so an untouched byte can be told from a
    // received one.
    reply.fill(0xEE);
    CapturedOutput output;
    EXPECT_EQ(usb_receive(reply.data(), 64), -1);
    EXPECT_EQ(output.err(), messages::shortTransfer("read"));
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[9], 0x11);
    EXPECT_EQ(reply[10], 0xEE);
}

// The libusb code must reach the caller unchanged, not folded into the -1 used for short
// transfers. The send after the stalled write also shows that the same handle still works.
TEST_F(UsbComm, StallsAreReportedWithLibusbsCode) {
    open();
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    dongle().setFault(sim::Fault::StallWrite);
    CapturedOutput writing;
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(writing.err(), messages::bulkError("write", LIBUSB_ERROR_PIPE));
    dongle().setFault(sim::Fault::StallRead);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    CapturedOutput reading;
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(reading.err(), messages::bulkError("read", LIBUSB_ERROR_PIPE));
}

TEST_F(UsbComm, MissingReplyTimesOutAfterFiveSecondsAndTheNextReadWorks) {
    open();
    robots().answerAlways(1, slotOfType(5, 0));
    dongle().setFault(sim::Fault::NoReply);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::array<unsigned char, 64> reply{};
    CapturedOutput output;
    // A steady clock keeps the measurement right if the system time is changed during the wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(output.err(), messages::bulkError("read", LIBUSB_ERROR_TIMEOUT));
    // The lower bound leaves 100 ms of slack under five seconds. The upper one allows for a slow
    // machine but still rules out two full timeouts in a row, which would take ten seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(9000));

    // No close or open in between: a timeout must leave the handle fit for the next exchange.
    dongle().setFault(sim::Fault::None);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    EXPECT_EQ(reply[0], 5);
}

// A refused claim still makes openCommunication return 0, while a refused open returns an error. A
// caller who needs to know whether the dongle is usable has to ask dongleIsConnected, which is 0
// in both cases.
TEST_F(UsbComm, ADongleThatCannotBeUsedIsReportedWithItsCauseAndTheFix) {
    struct Case { sim::Fault fault; int result; std::string_view lines; };
    const Case cases[] = {
        {sim::Fault::ClaimRefused, 0, messages::kDongleBusy},
        {sim::Fault::OpenRefused, LIBUSB_ERROR_NO_DEVICE, messages::kDongleNotPermitted},
    };
    for (const Case& c : cases) {
        dongle().setFault(c.fault);
        CapturedOutput output;
        EXPECT_EQ(openCommunication(), c.result);
        EXPECT_EQ(output.err(), c.lines);
        EXPECT_EQ(dongleIsConnected(), 0);
        // Needed even after a failed open, so that the next case starts without a handle.
        closeCommunication();
    }
    dongle().setFault(sim::Fault::None);
    open();
    EXPECT_EQ(dongleIsConnected(), 1);
}

// The state is asked after a transfer has returned LIBUSB_ERROR_NO_DEVICE. What dongleIsConnected
// says between the unplug and that transfer is not pinned down here.
TEST_F(UsbComm, ConnectedWhileOpenAndClaimedOnly) {
    EXPECT_EQ(dongleIsConnected(), 0) << "before the open";
    open();
    EXPECT_EQ(dongleIsConnected(), 1);
    dongle().unplug();
    auto command = commandFor(1);
    CapturedOutput output;
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE);
    // Ends this capture before the open() further down starts its own.
    output.end();
    EXPECT_EQ(dongleIsConnected(), 0) << "after a transfer found the dongle gone";
    closeCommunication();
    EXPECT_EQ(dongleIsConnected(), 0);
    dongle().replug();
    open();
    EXPECT_EQ(dongleIsConnected(), 1);
    closeCommunication();
    EXPECT_EQ(dongleIsConnected(), 0) << "after the close";
}

TEST_F(UsbComm, UnplugGivesNegativeResultsAndReopeningAfterReplugWorks) {
    open();
    dongle().unplug();
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    CapturedOutput output;
    EXPECT_LT(usb_send(command.data(), 61), 0);
    EXPECT_LT(usb_receive(reply.data(), 64), 0);
    const std::string& err = output.err();
    // Searches instead of comparing the whole text, so other lines around the two messages are
    // tolerated.
    EXPECT_NE(err.find(messages::bulkError("write", LIBUSB_ERROR_NO_DEVICE)), std::string::npos) << err;
    EXPECT_NE(err.find(messages::bulkError("read", LIBUSB_ERROR_NO_DEVICE)), std::string::npos) << err;
    closeCommunication();

    dongle().replug();
    open();
    robots().answerAlways(1, slotOfType(6, 0));
    EXPECT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    EXPECT_EQ(reply[0], 6);
}

// Handles libusb events for `span` and returns how many ioctls the dongle answered meanwhile.
std::uint64_t ioctlsWhileWaiting(std::chrono::milliseconds span) {
    const std::uint64_t before = dongle().ioctlCount();
    const auto end = std::chrono::steady_clock::now() + span;
    // libusb_handle_events_timeout may return early once it has handled an event, so the loop
    // calls it again with the time that is left.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
        // Splits microseconds into the two timeval fields: 1500000 becomes 1 s and 500000 µs, and
        // 100 ms becomes 0 s and 100000 µs.
        timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        libusb_handle_events_timeout(nullptr, &tv);
    }
    return dongle().ioctlCount() - before;
}

TEST_F(UsbComm, AHandleOpenedBeforeAnUnplugStaysDeadAfterTheReplug) {
    open();
    dongle().unplug();
    // An idle wait sleeps on the dead handle: no busy polling, unplugged or replugged.
    EXPECT_LT(ioctlsWhileWaiting(std::chrono::milliseconds(100)), 5u);
    dongle().replug();
    EXPECT_LT(ioctlsWhileWaiting(std::chrono::milliseconds(100)), 5u);
    // An answer is ready on purpose: if the old handle did reach the replugged dongle, the read
    // could succeed and the test would notice.
    robots().answerAlways(1, slotOfType(6, 0));
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    CapturedOutput output;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE) << round;
        EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE) << round;
    }
    const std::string& err = output.err();
    // The two messages are joined before the search, so the read's complaint must follow directly
    // on the write's.
    EXPECT_NE(err.find(messages::bulkError("write", LIBUSB_ERROR_NO_DEVICE) + messages::bulkError("read", LIBUSB_ERROR_NO_DEVICE)), std::string::npos) << err;
    EXPECT_EQ(dongle().commandCount(), 0u) << "the old handle reached the replugged dongle";
    EXPECT_LT(ioctlsWhileWaiting(std::chrono::milliseconds(100)), 5u);
    closeCommunication();

    open();  // only a new open reaches the dongle again
    EXPECT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    EXPECT_EQ(reply[0], 6);
}

// NoReply keeps usb_receive blocked while a second thread pulls the plug. The unplug has to come
// before the five-second timeout, or the result would be LIBUSB_ERROR_TIMEOUT.
TEST_F(UsbComm, AReadWaitingAtTheUnplugEndsWithNoDevice) {
    open();
    dongle().setFault(sim::Fault::NoReply);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::atomic<bool> sawTheRead{false};
    std::thread unplugger([&] {
        // Unplug once the read is waiting at the dongle (or after a while, so that a fault here fails the test).
        sawTheRead.store(testsupport::eventually([] { return dongle().readWaiting(); }));
        dongle().unplug();
    });
    std::array<unsigned char, 64> reply{};
    CapturedOutput output;
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(output.err(), messages::bulkError("read", LIBUSB_ERROR_NO_DEVICE));
    // The join comes before the flag is checked and before the locals that the thread holds by
    // reference go away. A true flag proves that the read was already waiting when the plug was
    // pulled.
    unplugger.join();
    EXPECT_TRUE(sawTheRead.load());
}

TEST_F(UsbComm, WithoutADongleEveryCallFailsCleanlyUntilOneIsOpened) {
    dongle().unplug();
    CapturedOutput output;
    EXPECT_LT(openCommunication(), 0);
    EXPECT_EQ(output.err(), messages::kNoDongleAtStart);
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE);
    closeCommunication();
    // The second close in a row checks that closing with nothing open does no harm.
    closeCommunication();

    dongle().replug();
    open();
    EXPECT_EQ(usb_send(command.data(), 61), 0);
}

// No robot answer is set up, yet usb_receive must return 0: its result speaks of the USB transfer,
// not of whether a robot replied. Three rounds of one send must add up to three commands.
TEST_F(UsbComm, CloseThenOpenAgain) {
    for (int round = 0; round < 3; ++round) {
        open();
        auto command = commandFor(1);
        EXPECT_EQ(usb_send(command.data(), 61), 0);
        std::array<unsigned char, 64> reply{};
        EXPECT_EQ(usb_receive(reply.data(), 64), 0);
        closeCommunication();
    }
    EXPECT_EQ(dongle().commandCount(), 3u);
}

// As on the hardware, one handle at a time holds interface 0: a second one, in
// this process or another, is told the dongle is busy until the first lets go.
TEST_F(UsbComm, ASecondHandleCannotClaimTheInterfaceWhileTheFirstHoldsIt) {
    // A context of its own keeps this handle apart from the library's, as if it belonged to
    // another program.
    libusb_context* other = nullptr;
    ASSERT_EQ(libusb_init(&other), 0);
    // Opening the device twice is allowed; it is the claim on the interface that excludes others.
    libusb_device_handle* second = libusb_open_device_with_vid_pid(other, 0x1915, 0x0101);
    ASSERT_NE(second, nullptr);
    open();
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY) << "the library holds it";
    EXPECT_EQ(libusb_release_interface(second, 0), LIBUSB_ERROR_NOT_FOUND) << "not this handle's to release";
    closeCommunication();  // releases, then closes
    ASSERT_EQ(libusb_claim_interface(second, 0), 0) << "free once the library has let go";
    EXPECT_EQ(libusb_claim_interface(second, 0), 0) << "the holder may claim it again";

    // The text is spelled out here instead of taken from the messages helpers, which pins the
    // exact wording. The -6 is LIBUSB_ERROR_BUSY.
    testing::internal::CaptureStderr();
    EXPECT_EQ(openCommunication(), 0) << "a refused claim is reported, as with the real dongle, not returned";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "usb_claim_interface error -6\n"
              "The dongle is busy: another program holds its interface 0; close that program\n");
    EXPECT_EQ(dongleIsConnected(), 0);
    closeCommunication();

    libusb_close(second);  // without a release: closing the handle lets go as well
    libusb_exit(other);
    open();
    auto command = commandFor(1);
    EXPECT_EQ(usb_send(command.data(), 61), 0) << "the library holds it again";
}
