// Robots for the tests and benchmarks that want the dongle answered without a
// world: each known address answers with reply types 3, 4, 5, 6, 7 in turn from
// values it holds; unknown addresses stay silent.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "radio/responder.h"

namespace sim {

class RoundRobinResponder : public Responder {
  public:
    void addRobot(std::uint16_t address, const SensorValues& values = {});
    std::optional<RobotCommand> lastCommand(std::uint16_t address) const;
    std::optional<ReplySlot> reply(const RobotCommand& command) override;

  private:
    struct Robot {
        SensorValues values;
        std::uint8_t nextType = reply::kProximity;
        std::optional<RobotCommand> last;
    };
    mutable std::mutex mutex_;
    std::map<std::uint16_t, Robot> robots_;
};

}  // namespace sim
