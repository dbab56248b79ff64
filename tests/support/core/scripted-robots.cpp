/*
 * Answers command slots from what a test scripted per address and keeps the commands it was sent.
 * One mutex guards the three maps, so a test may script or look while another thread is sending.
 */
#include "scripted-robots.h"

namespace testsupport {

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
    // Recorded before an answer is looked for, so commands to silent robots show up too.
    seen_[command.address].push_back(command);
    auto& queue = queued_[command.address];
    // Queued replies are used up first: with A and B queued and S standing, four commands get A,
    // B, S, S.
    if (!queue.empty()) {
        const sim::ReplySlot reply = queue.front();
        queue.pop_front();
        return reply;
    }
    const auto standing = standing_.find(command.address);
    if (standing != standing_.end()) return standing->second;
    return std::nullopt;
}

}  // namespace testsupport
