// Drives robots of a simulated world through the dongle model, as the PC side
// would: builds command packets, sends them in lockstep and decodes the
// replies into the latest readings of each robot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "radio/dongle-model.h"
#include "radio/robot-wire.h"
#include "firmware/world-responder.h"
#include "world/world.h"

namespace testsupport {

struct SlotCommand {
    std::uint16_t address = 0;
    int left = 0, right = 0;  // -127..127
    std::uint8_t red = 0, green = 0, blue = 0;
    std::uint8_t firstFlags = 0, secondFlags = 0;
    std::uint8_t smallLeds = 0;
};

// One robot slot in the form the library writes (the sleep form when the sleep bit is set).
void writeSlot(sim::Packet& packet, int slot, const SlotCommand& c);
sim::Packet commandPacket(const std::vector<SlotCommand>& slots);

// What the PC side knows of a robot: the fields of its latest replies.
struct Readings : sim::SensorValues {
    int replies = 0;
    std::array<int, 8> byType{};  // replies seen of each type
};
void decodeInto(Readings& readings, const sim::ReplySlot& slot);
inline std::int16_t field16(const sim::ReplySlot& s, int at) {
    return static_cast<std::int16_t>(s[at] | (s[at + 1] << 8));
}

class WorldDriver {
  public:
    explicit WorldDriver(const sim::world::Arena& arena, sim::world::WorldOptions options = {});

    sim::world::World& world() { return *world_; }
    void add(std::uint16_t address, sim::world::Point at, double headingDegrees = 0);

    // One exchange; the world advances 4 ms first. Returns the reply packet.
    sim::Packet exchange(const std::vector<SlotCommand>& slots);
    // Exchanges the same slots for `seconds` of simulated time; `each` runs after every exchange.
    void run(const std::vector<SlotCommand>& slots, double seconds, const std::function<void()>& each = {});
    Readings& readings(std::uint16_t address) { return readings_[address]; }
    sim::world::RobotState state(std::uint16_t address) const;

  private:
    std::shared_ptr<sim::world::World> world_;
    std::shared_ptr<sim::firmware::WorldResponder> responder_;
    sim::DongleModel model_;
    std::map<std::uint16_t, Readings> readings_;
};

// An empty rectangular room, floor white unless given.
sim::world::Arena room(double width = 1000, double height = 700);

}  // namespace testsupport
