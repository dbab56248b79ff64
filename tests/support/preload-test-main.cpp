// The main of every test binary that hosts a virtual dongle: umockdev's
// preload must be in place before libusb starts, so the binary restarts itself
// under it. Listing the tests needs no dongle and is answered at once.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstring>

#include "hosted-dongle.h"
#include "dongle/preload.h"

namespace testsupport {
namespace {

std::unique_ptr<sim::VirtualDongle> dongle;

class HostedDongle : public ::testing::Environment {
  public:
    explicit HostedDongle(std::function<std::shared_ptr<sim::Responder>()> robots) : robots_(std::move(robots)) {}
    void SetUp() override {
        prctl(PR_SET_TIMERSLACK, 1UL);  // the dongle's threads answer within microseconds
        dongle = std::make_unique<sim::VirtualDongle>(robots_());
    }
    void TearDown() override { dongle.reset(); }

  private:
    std::function<std::shared_ptr<sim::Responder>()> robots_;
};

}  // namespace

bool hostDongle(std::function<std::shared_ptr<sim::Responder>()> robots) {
    ::testing::AddGlobalTestEnvironment(new HostedDongle(std::move(robots)));
    return true;
}

sim::VirtualDongle& hostedDongle() { return *dongle; }

}  // namespace testsupport

namespace {

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!listingOnly(argc, argv)) sim::restartUnderPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
