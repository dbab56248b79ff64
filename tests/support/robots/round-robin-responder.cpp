#include "support/robots/round-robin-responder.h"

namespace sim {

void RoundRobinResponder::addRobot(std::uint16_t address, const SensorValues& values) {
    std::lock_guard lock(mutex_);
    robots_[address].values = values;
}

std::optional<RobotCommand> RoundRobinResponder::lastCommand(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto it = robots_.find(address);
    if (it == robots_.end()) return std::nullopt;
    return it->second.last;
}

std::optional<ReplySlot> RoundRobinResponder::reply(const RobotCommand& command) {
    std::lock_guard lock(mutex_);
    const auto it = robots_.find(command.address);
    if (it == robots_.end()) return std::nullopt;
    Robot& robot = it->second;
    robot.last = command;
    const std::uint8_t type = robot.nextType;
    robot.nextType = reply::next(type);
    return encodeReply(type, robot.values);
}

}  // namespace sim
