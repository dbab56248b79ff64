// The stand-in libusb-1.0.dll on its own: what the library may rely on when it
// runs against it, synchronous and asynchronous.
#include <gtest/gtest.h>

#include <libusb.h>

#include <thread>

#include "scripted-dongle-control.h"

namespace {

class Standin : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptedDongleReset();
        ASSERT_EQ(libusb_init(nullptr), 0);
    }
    void TearDown() override {
        if (handle_ != nullptr) libusb_close(handle_);
        libusb_exit(nullptr);
        EXPECT_EQ(scriptedDongleOpenHandles(), 0);
    }
    // Opens the dongle from the device list, as the library does.
    void openFromList() {
        libusb_device** list = nullptr;
        // A failed ASSERT leaves only this helper; the calling test runs on with handle_ as it is
        // then.
        ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
        libusb_device_descriptor descriptor{};
        ASSERT_EQ(libusb_get_device_descriptor(list[0], &descriptor), 0);
        EXPECT_EQ(descriptor.idVendor, 0x1915);
        EXPECT_EQ(descriptor.idProduct, 0x0101);
        EXPECT_EQ(list[1], nullptr);
        ASSERT_EQ(libusb_open(list[0], &handle_), 0);
        libusb_free_device_list(list, 1);
        ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    }
    libusb_device_handle* handle_ = nullptr;
};

// user_data must point to an int that lives until the callback has run.
void LIBUSB_CALL markDone(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

// Submits one transfer and handles events until it has ended.
libusb_transfer_status runTransfer(libusb_transfer* t, libusb_device_handle* h, unsigned char endpoint,
                                   unsigned char* data, int length, unsigned timeoutMs) {
    int done = 0;
    libusb_fill_bulk_transfer(t, h, endpoint, data, length, markDone, &done, timeoutMs);
    EXPECT_EQ(libusb_submit_transfer(t), 0);
    while (done == 0) EXPECT_EQ(libusb_handle_events_completed(nullptr, &done), 0);
    return t->status;
}

}  // namespace

TEST_F(Standin, AsynchronousExchangeCarriesTheScriptedReply) {
    const uint8_t reply[16] = {3, 0x34, 0x12};
    scriptedDongleAnswerAlways(0x0102, reply);
    openFromList();
    libusb_transfer* t = libusb_alloc_transfer(0);
    unsigned char command[64] = {0x27};
    command[14] = 0x01;  // slot 0 address, high byte first
    command[15] = 0x02;
    EXPECT_EQ(runTransfer(t, handle_, 0x01, command, 64, 5000), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(t->actual_length, 64);
    unsigned char in[64] = {};
    EXPECT_EQ(runTransfer(t, handle_, 0x81, in, 64, 5000), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(t->actual_length, 64);
    EXPECT_EQ(in[0], 3);
    EXPECT_EQ(in[1], 0x34);
    EXPECT_EQ(in[2], 0x12);
    EXPECT_EQ(scriptedDongleCommandCount(), 1u);
    libusb_free_transfer(t);
}

TEST_F(Standin, AReadWithNoCommandTimesOutAndACancelEndsAWaitingRead) {
    openFromList();
    libusb_transfer* t = libusb_alloc_transfer(0);
    unsigned char in[64];
    // No command was written, so no reply is pending and the 20 ms deadline ends the read.
    EXPECT_EQ(runTransfer(t, handle_, 0x81, in, 64, 20), LIBUSB_TRANSFER_TIMED_OUT);

    int done = 0;
    libusb_fill_bulk_transfer(t, handle_, 0x81, in, 64, markDone, &done, 0);  // no time-out
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // The refused second submit leaves the first one pending, so the cancel below still has
    // something to end.
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_BUSY);
    // The cancel only marks the transfer. Its callback runs on this thread, inside the event loop
    // below, so the canceller never writes done.
    std::thread canceller([&] { EXPECT_EQ(libusb_cancel_transfer(t), 0); });
    while (done == 0) libusb_handle_events_completed(nullptr, &done);
    canceller.join();
    EXPECT_EQ(t->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(libusb_cancel_transfer(t), LIBUSB_ERROR_NOT_FOUND) << "nothing left to cancel";
    libusb_free_transfer(t);
}

TEST_F(Standin, AnUnpluggedDongleIsNotListedAndItsOldHandleStaysDead) {
    openFromList();
    scriptedDongleSetPlugged(0);
    libusb_device** list = nullptr;
    EXPECT_EQ(libusb_get_device_list(nullptr, &list), 0);
    // A count of 0 still comes with an allocated list holding just the null terminator, and it has
    // to be freed.
    EXPECT_EQ(list[0], nullptr);
    libusb_free_device_list(list, 1);
    EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101), nullptr);
    scriptedDongleSetPlugged(1);
    libusb_transfer* t = libusb_alloc_transfer(0);
    unsigned char command[64] = {0x27};
    // The null user_data is never written through: the submit is refused, so markDone does not
    // run.
    libusb_fill_bulk_transfer(t, handle_, 0x01, command, 64, markDone, nullptr, 100);
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_NO_DEVICE);
    // Starts at -1 so that the 0 checked below must have been written by the failing call.
    int moved = -1;
    EXPECT_EQ(libusb_bulk_transfer(handle_, 0x01, command, 64, &moved, 100), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(moved, 0);
    libusb_close(handle_);
    handle_ = nullptr;
    openFromList();  // a fresh open after the replug works
    EXPECT_EQ(runTransfer(t, handle_, 0x01, command, 64, 100), LIBUSB_TRANSFER_COMPLETED);
    libusb_free_transfer(t);
}

TEST_F(Standin, SynchronousTransfersAndTheIdsOfTheDongle) {
    EXPECT_EQ(libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0102), nullptr);
    handle_ = libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101);
    ASSERT_NE(handle_, nullptr);
    // A refused claim is not counted, which is why the claim count below is 1.
    EXPECT_EQ(libusb_claim_interface(handle_, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_claim_interface(handle_, 0), 0);
    EXPECT_EQ(scriptedDongleClaimCount(), 1);
    unsigned char command[64] = {0x27}, in[64];
    int moved = 0;
    EXPECT_EQ(libusb_bulk_transfer(handle_, 0x01, command, 64, &moved, 100), 0);
    EXPECT_EQ(moved, 64);
    EXPECT_EQ(libusb_bulk_transfer(handle_, 0x81, in, 64, &moved, 100), 0);
    EXPECT_EQ(moved, 64);
    EXPECT_EQ(in[0], 0) << "no robot answers: every reply slot is silent";
    // The read before this one took the only reply, and no new command has asked for another.
    EXPECT_EQ(libusb_bulk_transfer(handle_, 0x81, in, 64, &moved, 20), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(libusb_release_interface(handle_, 0), 0);
}
