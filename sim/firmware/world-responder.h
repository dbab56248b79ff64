// The world behind the dongle model: each robot's slot of a command packet goes
// through the robot's radio firmware to its robot in the world.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "firmware/radio-firmware.h"
#include "radio/responder.h"
#include "world/world.h"

namespace sim::firmware {

enum class TimeMode {
    RealTime,  // the world steps at 100 Hz on the monotonic clock; replies carry the latest state
    Lockstep,  // each command packet advances the world by exactly 4 ms
    Simulated, // the world follows the launcher's simulated clock; packets do not step it
};

inline constexpr double kRealTimeStep = 0.01;  // s
inline constexpr double kLockstepStep = 0.004; // s per command packet

class WorldResponder : public sim::Responder {
  public:
    WorldResponder(std::shared_ptr<world::World> world, TimeMode mode, const RadioOptions& radio = {});
    ~WorldResponder() override;  // stops the real-time stepping thread
    WorldResponder(const WorldResponder&) = delete;
    WorldResponder& operator=(const WorldResponder&) = delete;

    void start();  // RealTime: steps the world at 100 Hz on the monotonic clock; Lockstep: nothing
    void stop();
    void beginPacket() override;
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand& command) override;

    world::World& world() { return *world_; }

  private:
    void run();

    std::shared_ptr<world::World> world_;
    RadioFirmware firmware_;
    TimeMode mode_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread stepper_;
};

}  // namespace sim::firmware
