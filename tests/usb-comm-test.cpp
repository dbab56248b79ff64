// The transport with no dongle attached: every call fails cleanly and no libusb
// device call is handed a null handle.
#include <gtest/gtest.h>

#include <string>

#include "usb-comm.h"

TEST(UsbCommWithoutDongle, EveryCallFailsWithANegativeResult) {
    testing::internal::CaptureStderr();
    const int opened = openCommunication();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(opened, 0);
    // Either libusb finds no USB bus at all, or it finds no dongle on it.
    EXPECT_TRUE(err == "Could not find/open device\n" || err.rfind("libusb_init error ", 0) == 0) << err;

    unsigned char packet[64] = {0x27};
    EXPECT_LT(usb_send(packet, 61), 0);
    EXPECT_LT(usb_receive(packet, 64), 0);
    EXPECT_EQ(packet[0], 0x27);
    closeCommunication();

    // A second round behaves the same.
    testing::internal::CaptureStderr();
    EXPECT_LT(openCommunication(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_LT(usb_send(packet, 61), 0);
    closeCommunication();
    closeCommunication();  // closing twice is harmless
}
