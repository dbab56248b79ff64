// The world behind the dongle model: each robot's slot of a command packet goes
// to its robot in the world, which answers as the robot would.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "radio/dongle-model.h"
#include "world/world.h"

namespace sim::world {

enum class TimeMode {
    RealTime,  // the world steps at 100 Hz on the monotonic clock; replies carry the latest state
    Lockstep,  // each command packet advances the world by exactly 4 ms
    Simulated, // the world follows the launcher's simulated clock; packets do not step it
};

inline constexpr double kRealTimeStep = 0.01;  // s
inline constexpr double kLockstepStep = 0.004; // s per command packet

class WorldResponder : public sim::Responder {
  public:
    WorldResponder(std::shared_ptr<World> world, TimeMode mode);
    ~WorldResponder() override;  // stops the real-time stepping thread
    WorldResponder(const WorldResponder&) = delete;
    WorldResponder& operator=(const WorldResponder&) = delete;

    void start();  // RealTime: steps the world at 100 Hz on the monotonic clock; Lockstep: nothing
    void stop();
    void beginPacket() override;
    std::optional<sim::ReplySlot> reply(const sim::RobotCommand& command) override;

    World& world() { return *world_; }

  private:
    void run();

    std::shared_ptr<World> world_;
    TimeMode mode_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread stepper_;
};

}  // namespace sim::world
