// One virtual dongle per test binary, behind the real libusb. Tests script the
// robots' replies per address and read back every command packet the dongle got.
#pragma once

#include <gtest/gtest.h>

#include "core/scripted-robots.h"
#include "dongle/virtual-dongle.h"

namespace testsupport {

sim::VirtualDongle& dongle();
ScriptedRobots& robots();

// Before each test: dongle plugged in, no fault, no scripts, no recorded packets.
class DongleTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace testsupport
