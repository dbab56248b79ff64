// The library's USB transport through the real libusb, against the virtual dongle.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/time.h>

#include "support/dongle-fixture.h"
#include "support/library-messages.h"
#include "usb-comm.h"

using testsupport::dongle;
using testsupport::robots;

namespace {

class UsbComm : public testsupport::DongleTest {
  protected:
    void TearDown() override { closeCommunication(); }

    // Opens the dongle and expects no complaint.
    void open() {
        testing::internal::CaptureStderr();
        ASSERT_EQ(openCommunication(), 0);
        ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    static std::array<unsigned char, 64> commandFor(std::uint16_t address) {
        std::array<unsigned char, 64> packet{};
        packet[0] = 0x27;
        packet[14] = static_cast<unsigned char>(address >> 8);
        packet[15] = static_cast<unsigned char>(address & 0xFF);
        for (int i = 61; i < 64; ++i) packet[i] = static_cast<unsigned char>(0xA0 + i);
        return packet;
    }
};

sim::ReplySlot slotOfType(std::uint8_t type, std::uint8_t fill) {
    sim::ReplySlot slot{};
    slot.fill(fill);
    slot[0] = type;
    return slot;
}

}  // namespace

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
    EXPECT_EQ(reply[15], 0x5A);
    EXPECT_EQ(reply[16], 0) << "the other three slots are silent";
}

TEST_F(UsbComm, WriteCountsAsCompleteFromTheGivenLength) {
    open();
    auto command = commandFor(1);
    struct Case { int moved; int result; };
    for (const Case c : {Case{64, 0}, Case{63, 0}, Case{61, 0}, Case{60, -1}, Case{0, -1}}) {
        dongle().setFault(sim::Fault::ShortWrite, c.moved);
        testing::internal::CaptureStderr();
        EXPECT_EQ(usb_send(command.data(), 61), c.result) << c.moved << " bytes moved";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.result == 0 ? "" : "short write (0)\n") << c.moved;
        dongle().setFault(sim::Fault::None);
        std::array<unsigned char, 64> reply{};
        usb_receive(reply.data(), 64);
    }
}

TEST_F(UsbComm, ShortReadReportsZeroAndKeepsTheBytesThatCame) {
    open();
    robots().answerAlways(1, slotOfType(4, 0x11));
    dongle().setFault(sim::Fault::ShortReply, 10);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::array<unsigned char, 64> reply{};
    reply.fill(0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_receive(reply.data(), 64), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "short read (0)\n");
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[9], 0x11);
    EXPECT_EQ(reply[10], 0xEE);
}

TEST_F(UsbComm, StallsAreReportedWithLibusbsCode) {
    open();
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    dongle().setFault(sim::Fault::StallWrite);
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk write error -9\n");
    dongle().setFault(sim::Fault::StallRead);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk read error -9\n");
}

TEST_F(UsbComm, MissingReplyTimesOutAfterFiveSecondsAndTheNextReadWorks) {
    open();
    robots().answerAlways(1, slotOfType(5, 0));
    dongle().setFault(sim::Fault::NoReply);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::array<unsigned char, 64> reply{};
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk read error -7\n");
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(9000));

    dongle().setFault(sim::Fault::None);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    EXPECT_EQ(reply[0], 5);
}

TEST_F(UsbComm, ADongleThatCannotBeUsedIsReportedWithItsCauseAndTheFix) {
    struct Case { sim::Fault fault; int result; const char* lines; };
    const Case cases[] = {
        {sim::Fault::ClaimRefused, 0,
         "usb_claim_interface error -6\n"
         "The dongle is busy: another program holds its interface 0; close that program\n"},
        {sim::Fault::OpenRefused, LIBUSB_ERROR_NO_DEVICE,
         "Could not find/open device\n"
         "The dongle is present but this user may not open it: install the udev rule 70-mirevo-dongle.rules "
         "in /etc/udev/rules.d (or lib/udev/rules.d), run 'sudo udevadm control --reload-rules && "
         "sudo udevadm trigger', then plug the dongle in again\n"},
    };
    for (const Case& c : cases) {
        dongle().setFault(c.fault);
        testing::internal::CaptureStderr();
        EXPECT_EQ(openCommunication(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_EQ(dongleIsConnected(), 0);
        closeCommunication();
    }
    dongle().setFault(sim::Fault::None);
    open();
    EXPECT_EQ(dongleIsConnected(), 1);
}

TEST_F(UsbComm, ConnectedWhileOpenAndClaimedOnly) {
    EXPECT_EQ(dongleIsConnected(), 0) << "before the open";
    open();
    EXPECT_EQ(dongleIsConnected(), 1);
    dongle().unplug();
    auto command = commandFor(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE);
    testing::internal::GetCapturedStderr();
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
    testing::internal::CaptureStderr();
    EXPECT_LT(usb_send(command.data(), 61), 0);
    EXPECT_LT(usb_receive(reply.data(), 64), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bulk write error -4"), std::string::npos) << err;
    EXPECT_NE(err.find("bulk read error -4"), std::string::npos) << err;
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
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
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
    robots().answerAlways(1, slotOfType(6, 0));
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE) << round;
        EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE) << round;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bulk write error -4\nbulk read error -4\n"), std::string::npos) << err;
    EXPECT_EQ(dongle().commandCount(), 0u) << "the old handle reached the replugged dongle";
    EXPECT_LT(ioctlsWhileWaiting(std::chrono::milliseconds(100)), 5u);
    closeCommunication();

    open();  // only a new open reaches the dongle again
    EXPECT_EQ(usb_send(command.data(), 61), 0);
    EXPECT_EQ(usb_receive(reply.data(), 64), 0);
    EXPECT_EQ(reply[0], 6);
}

TEST_F(UsbComm, AReadWaitingAtTheUnplugEndsWithNoDevice) {
    open();
    dongle().setFault(sim::Fault::NoReply);
    auto command = commandFor(1);
    ASSERT_EQ(usb_send(command.data(), 61), 0);
    std::atomic<bool> sawTheRead{false};
    std::thread unplugger([&] {
        // Unplug once the read is waiting at the dongle (or after a while, so that a fault here fails the test).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!dongle().readWaiting() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawTheRead.store(dongle().readWaiting());
        dongle().unplug();
    });
    std::array<unsigned char, 64> reply{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bulk read error -4\n");
    unplugger.join();
    EXPECT_TRUE(sawTheRead.load());
}

TEST_F(UsbComm, WithoutADongleEveryCallFailsCleanlyUntilOneIsOpened) {
    dongle().unplug();
    testing::internal::CaptureStderr();
    EXPECT_LT(openCommunication(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(testsupport::kNoDongleLine) + testsupport::kNoDongleHint);
    auto command = commandFor(1);
    std::array<unsigned char, 64> reply{};
    EXPECT_EQ(usb_send(command.data(), 61), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(usb_receive(reply.data(), 64), LIBUSB_ERROR_NO_DEVICE);
    closeCommunication();
    closeCommunication();

    dongle().replug();
    open();
    EXPECT_EQ(usb_send(command.data(), 61), 0);
}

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
