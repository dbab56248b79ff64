// Fuzz target for world files: whatever the bytes, the loader gives either one
// "FILE: PLACE: WHAT" line or a world that can be built, peopled, driven and
// drawn without a throw, a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "firmware/radio-firmware.h"
#include "views/svg-writer.h"
#include "views/trace.h"
#include "world/world-file.h"
#include "world/world.h"

namespace {

void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string name = "fuzz.json";
    sim::world::WorldFile file;
    try {
        file = sim::world::parseWorldFile(text, name);
    } catch (const sim::world::WorldFileError& e) {
        const std::string message = e.what();
        if (message.rfind(name + ": ", 0) != 0 || message.size() <= name.size() + 2) {
            fault("not a FILE: PLACE: WHAT line", message);
        }
        for (const char c : message) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fault("a control character in the message", message);
        }
        return 0;
    }
    // What the launcher does with a file it accepted: the world must take it.
    sim::world::World world(file.arena, {.placement = file.placement});
    auto robots = file.robots;
    if (robots.empty()) robots.emplace_back().address = 1;  // the launcher's one robot
    try {
        world.addRobots(robots);
    } catch (const std::invalid_argument&) {
        return 0;  // the launcher reports it as FILE: WHAT
    }
    sim::views::Trace trace;
    trace.record(world.snapshot());
    sim::firmware::RadioFirmware firmware(world, {});
    firmware.beginPacket();
    for (const auto& robot : robots) {
        sim::RobotCommand command;
        command.address = robot.address;
        command.leftSpeed = 127;
        command.rightSpeed = -60;
        firmware.respond(command);
    }
    for (int i = 0; i < 5; ++i) world.step(0.004);
    for (const auto& robot : robots) world.sensors(robot.address);
    trace.record(world.snapshot());
    sim::views::renderSvg(world.arena(), trace);
    return 0;
}
