// A command slot as read on the robots' side, printed field by field where a
// test's comparison of two fails.
#pragma once

#include <ostream>

#include "radio/robot-wire.h"

namespace sim {

inline void PrintTo(const RobotCommand& c, std::ostream* out) {
    *out << "{slot " << c.slot << ", address 0x" << std::hex << c.address << std::dec << ", red " << int{c.red}
         << ", green " << int{c.green} << ", blue " << int{c.blue} << ", flags 0x" << std::hex << int{c.firstFlags}
         << " 0x" << int{c.secondFlags} << std::dec << ", speeds " << c.leftSpeed << " " << c.rightSpeed
         << ", small LEDs 0x" << std::hex << int{c.smallLeds} << std::dec << "}";
}

}  // namespace sim
