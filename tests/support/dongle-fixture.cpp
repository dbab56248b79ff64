/*
 * Registers the scripted robots before main starts; the pointer behind robots() is filled only
 * when the test environment is set up, so neither accessor may be used earlier.
 */
#include "dongle-fixture.h"

#include "hosted-dongle.h"

#include <memory>

namespace testsupport {
namespace {

std::shared_ptr<ScriptedRobots> scriptedRobots;

[[maybe_unused]] const bool hosted = hostDongle([] {
    scriptedRobots = std::make_shared<ScriptedRobots>();
    return scriptedRobots;
});

}  // namespace

sim::VirtualDongle& dongle() { return hostedDongle(); }
ScriptedRobots& robots() { return *scriptedRobots; }

void DongleTest::SetUp() {
    dongle().replug();
    dongle().reset();
    robots().clear();
}

}  // namespace testsupport
