// Layout of the two 64-byte packets of one exchange: encoding a robot's commands
// into its slot of the command packet and decoding its reply slot into the table.
#pragma once

#include <cstdint>

// speed(), the sign-and-magnitude speed byte, is declared in mirevo-transport.h.
#include "mirevo-transport.h"

namespace mirevo {

inline constexpr int kPacketSize = 64;
inline constexpr std::uint8_t kPacketMarker = 0x27;
inline constexpr int kCommandSlotSize = 15;
inline constexpr int kReplySlotSize = 16;
inline constexpr int kSlotsPerPacket = 4;
inline constexpr int kCommandContentLength = 1 + kSlotsPerPacket * kCommandSlotSize;  // 61

// First flag byte bits.
inline constexpr std::uint8_t kBackIR = 0x01;
inline constexpr std::uint8_t kFrontIRs = 0x02;
inline constexpr std::uint8_t kTVRemote = 0x04;
inline constexpr std::uint8_t kSleep = 0x08;
inline constexpr std::uint8_t kCalibrateSensors = 0x10;
inline constexpr std::uint8_t kObstacleAvoidance = 0x40;
inline constexpr std::uint8_t kCliffAvoidance = 0x80;
// Second flag byte bits.
inline constexpr std::uint8_t kCalibrateOdometry = 0x01;

// Reply types below this one are missed replies.
inline constexpr std::uint8_t kFirstReplyType = 3;

// The two packets of the exchange under way, part of the library's context.
// The communication thread alone writes them once it runs; byte 0 of the
// command packet, the marker, is written before it starts.
struct PacketBuffers {
    std::uint8_t TX_buffer[kPacketSize];
    std::uint8_t RX_buffer[kPacketSize];
};

// Writes command slot `slot` of `packet` for robot id `robotId` (normal or sleep form).
void encodeSlot(std::uint8_t* packet, int slot, int robotId);
// Stores the payload of reply slot `slot` of `packet` into robot id `robotId`.
void decodeSlot(const std::uint8_t* packet, int slot, int robotId);

}  // namespace mirevo
