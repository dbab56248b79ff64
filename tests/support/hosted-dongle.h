// The one virtual dongle that a test binary hosts behind the real libusb. The
// binary's main (preload-test-main.cpp) restarts it under the umockdev
// preload; the dongle is made once the tests run and removed after the last.
#pragma once

#include <functional>
#include <memory>

#include "dongle/virtual-dongle.h"

namespace testsupport {

// Names the robots behind the binary's dongle; `robots` runs once, before the
// first test. Called at namespace scope, so that it is in place before main:
//   const bool hosted = hostDongle([] { return std::make_shared<...>(); });
bool hostDongle(std::function<std::shared_ptr<sim::Responder>()> robots);
// The hosted dongle, while the tests run.
sim::VirtualDongle& hostedDongle();

}  // namespace testsupport
