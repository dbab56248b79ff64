#include "dongle-fixture.h"

#include "dongle/preload.h"

#include <sys/prctl.h>

#include <cstring>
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

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

}  // namespace

void ScriptedRobots::queue(std::uint16_t address, const sim::ReplySlot& reply) {
    std::lock_guard lock(mutex_);
    queued_[address].push_back(reply);
}

void ScriptedRobots::answerAlways(std::uint16_t address, const sim::ReplySlot& reply) {
    std::lock_guard lock(mutex_);
    standing_[address] = reply;
}

void ScriptedRobots::clear() {
    std::lock_guard lock(mutex_);
    queued_.clear();
    standing_.clear();
    seen_.clear();
}

std::vector<sim::RobotCommand> ScriptedRobots::commandsFor(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto it = seen_.find(address);
    return it == seen_.end() ? std::vector<sim::RobotCommand>{} : it->second;
}

std::optional<sim::ReplySlot> ScriptedRobots::reply(const sim::RobotCommand& command) {
    std::lock_guard lock(mutex_);
    seen_[command.address].push_back(command);
    auto& queue = queued_[command.address];
    if (!queue.empty()) {
        const sim::ReplySlot reply = queue.front();
        queue.pop_front();
        return reply;
    }
    const auto standing = standing_.find(command.address);
    if (standing != standing_.end()) return standing->second;
    return std::nullopt;
}

sim::VirtualDongle& dongle() { return *virtualDongle; }
ScriptedRobots& robots() { return *scriptedRobots; }

void DongleTest::SetUp() {
    dongle().replug();
    dongle().reset();
    robots().clear();
}

}  // namespace testsupport

int main(int argc, char** argv) {
    if (!testsupport::listingOnly(argc, argv)) sim::restartUnderPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::DongleEnvironment);
    return RUN_ALL_TESTS();
}
