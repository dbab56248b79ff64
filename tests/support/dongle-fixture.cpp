#include "dongle-fixture.h"

#include <sys/prctl.h>

#include <memory>

namespace testsupport {
namespace {

std::shared_ptr<ScriptedRobots> scriptedRobots;
std::unique_ptr<sim::VirtualDongle> virtualDongle;

class DongleEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        prctl(PR_SET_TIMERSLACK, 1UL);
        scriptedRobots = std::make_shared<ScriptedRobots>();
        virtualDongle = std::make_unique<sim::VirtualDongle>(scriptedRobots);
    }
    void TearDown() override { virtualDongle.reset(); }
};

// Registered before main; set up once the binary runs its tests.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new DongleEnvironment);

}  // namespace

sim::VirtualDongle& dongle() { return *virtualDongle; }
ScriptedRobots& robots() { return *scriptedRobots; }

void DongleTest::SetUp() {
    dongle().replug();
    dongle().reset();
    robots().clear();
}

}  // namespace testsupport
