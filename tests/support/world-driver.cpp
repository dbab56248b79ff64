#include "world-driver.h"

#include <stdexcept>

namespace testsupport {
namespace {

std::shared_ptr<sim::world::World> makeWorld(const sim::world::Arena& arena, sim::world::WorldOptions options) {
    return std::make_shared<sim::world::World>(arena, options);
}

}  // namespace

void writeSlot(sim::Packet& packet, int slot, const SlotCommand& c) {
    sim::RobotCommand command;
    command.address = c.address;
    command.red = c.red;
    command.blue = c.blue;
    command.green = c.green;
    command.firstFlags = c.firstFlags;
    command.secondFlags = c.secondFlags;
    command.leftSpeed = c.left;
    command.rightSpeed = c.right;
    command.smallLeds = c.smallLeds;
    sim::encodeCommandSlot(packet, slot, command);
}

sim::Packet commandPacket(const std::vector<SlotCommand>& slots) {
    if (slots.size() > static_cast<std::size_t>(sim::kSlotsPerPacket)) throw std::invalid_argument("a packet has four slots");
    sim::Packet p{};
    p[0] = sim::kPacketMarker;
    // Slots not given stay all zero from the initialisation above.
    for (std::size_t k = 0; k < slots.size(); ++k) writeSlot(p, static_cast<int>(k), slots[k]);
    return p;
}

void decodeInto(Readings& r, const sim::ReplySlot& s) {
    // A slot that does not decode leaves both counters as they were.
    if (!sim::decodeReply(s, r)) return;
    ++r.replies;
    ++r.byType[s[0]];
}

WorldDriver::WorldDriver(const sim::world::Arena& arena, sim::world::WorldOptions options)
    : world_(makeWorld(arena, options)),
      responder_(std::make_shared<sim::firmware::WorldResponder>(world_, sim::firmware::TimeMode::Lockstep)),
      model_(responder_) {}

void WorldDriver::add(std::uint16_t address, sim::world::Point at, double headingDegrees) {
    sim::world::RobotPlacement p;
    p.address = address;
    p.position = at;
    p.heading = headingDegrees * 3.14159265358979323846 / 180.0;
    world_->addRobot(p);
}

sim::Packet WorldDriver::exchange(const std::vector<SlotCommand>& slots) {
    const sim::Packet reply = model_.exchange(commandPacket(slots));
    for (std::size_t k = 0; k < slots.size(); ++k) {
        // Reply slot k belongs to command slot k. The map entry is made here on first use, even if
        // the robot did not answer.
        decodeInto(readings_[slots[k].address], sim::replySlotOf(reply, static_cast<int>(k)));
    }
    return reply;
}

void WorldDriver::run(const std::vector<SlotCommand>& slots, double seconds, const std::function<void()>& each) {
    // The slack absorbs rounding in the summed time steps: at 4 ms each, one second is 250
    // exchanges, and a sum a hair below the end would add a 251st.
    const double end = world_->time() + seconds - 1e-9;
    while (world_->time() < end) {
        exchange(slots);
        // Calling an empty std::function would throw, and the default argument is one.
        if (each) each();
    }
}

sim::world::RobotState WorldDriver::state(std::uint16_t address) const {
    for (const auto& r : world_->snapshot().robots) {
        if (r.address == address) return r;
    }
    throw std::invalid_argument("no robot at address " + std::to_string(address));
}

sim::world::Arena room(double width, double height) {
    sim::world::Arena a;
    a.name = "test room";
    a.width = width;
    a.height = height;
    a.floorGrey = 1;
    return a;
}

}  // namespace testsupport
