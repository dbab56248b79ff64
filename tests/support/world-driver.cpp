#include "world-driver.h"

#include <stdexcept>

namespace testsupport {
namespace {

std::uint8_t speedByte(int v) {
    return v >= 0 ? static_cast<std::uint8_t>(0x80 | v) : static_cast<std::uint8_t>((-v) & 0x7F);
}

std::shared_ptr<sim::world::World> makeWorld(const sim::world::Arena& arena, sim::world::WorldOptions options) {
    return std::make_shared<sim::world::World>(arena, options);
}

}  // namespace

void writeSlot(sim::Packet& packet, int slot, const SlotCommand& c) {
    std::uint8_t* s = packet.data() + 1 + 15 * slot;
    std::fill(s, s + 15, 0);
    s[3] = c.firstFlags;
    if ((c.firstFlags & 0x08) == 0) {
        s[0] = c.red;
        s[1] = c.blue;
        s[2] = c.green;
        s[4] = speedByte(c.right);
        s[5] = speedByte(c.left);
        s[6] = c.smallLeds;
        s[7] = c.secondFlags;
    }
    s[13] = static_cast<std::uint8_t>(c.address >> 8);
    s[14] = static_cast<std::uint8_t>(c.address & 0xFF);
}

sim::Packet commandPacket(const std::vector<SlotCommand>& slots) {
    if (slots.size() > 4) throw std::invalid_argument("a packet has four slots");
    sim::Packet p{};
    p[0] = sim::kPacketMarker;
    for (std::size_t k = 0; k < slots.size(); ++k) writeSlot(p, static_cast<int>(k), slots[k]);
    return p;
}

void decodeInto(Readings& r, const sim::ReplySlot& s) {
    const int type = s[0];
    if (type < 3 || type > 7) return;
    ++r.replies;
    ++r.byType[type];
    static constexpr int kSeven[] = {0, 1, 2, 3, 5, 6, 7};
    switch (type) {
        case 3:
            for (int i = 0; i < 7; ++i) r.prox[kSeven[i]] = field16(s, 1 + 2 * i);
            r.status = s[15];
            break;
        case 4:
            r.prox[4] = field16(s, 1);
            for (int i = 0; i < 4; ++i) r.ground[i] = field16(s, 3 + 2 * i);
            r.accX = field16(s, 11);
            r.accY = field16(s, 13);
            r.tvRemote = s[15];
            break;
        case 5:
            for (int i = 0; i < 7; ++i) r.proxAmbient[kSeven[i]] = field16(s, 1 + 2 * i);
            r.selector = s[15];
            break;
        case 6:
            r.proxAmbient[4] = field16(s, 1);
            for (int i = 0; i < 4; ++i) r.groundAmbient[i] = field16(s, 3 + 2 * i);
            r.accZ = field16(s, 11);
            r.battery = field16(s, 13);
            break;
        case 7:
            r.leftSteps = static_cast<std::int32_t>(s[1] | (s[2] << 8) | (s[3] << 16) | (static_cast<std::uint32_t>(s[4]) << 24));
            r.rightSteps = static_cast<std::int32_t>(s[5] | (s[6] << 8) | (s[7] << 16) | (static_cast<std::uint32_t>(s[8]) << 24));
            r.thetaTenths = field16(s, 9);
            r.xPos = field16(s, 11);
            r.yPos = field16(s, 13);
            break;
        default:
            break;
    }
}

WorldDriver::WorldDriver(const sim::world::Arena& arena, sim::world::WorldOptions options)
    : world_(makeWorld(arena, options)),
      responder_(std::make_shared<sim::world::WorldResponder>(world_, sim::world::TimeMode::Lockstep)),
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
        sim::ReplySlot slot;
        std::copy(reply.begin() + 16 * k, reply.begin() + 16 * (k + 1), slot.begin());
        decodeInto(readings_[slots[k].address], slot);
    }
    return reply;
}

void WorldDriver::run(const std::vector<SlotCommand>& slots, double seconds, const std::function<void()>& each) {
    const double end = world_->time() + seconds - 1e-9;
    while (world_->time() < end) {
        exchange(slots);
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
