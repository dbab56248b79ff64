#include "firmware/radio-firmware.h"

#include "world/noise-stream.h"

namespace sim::firmware {

world::Command worldCommand(const RobotCommand& c, const std::optional<RobotCommand>& before) {
    const auto rises = [&](std::uint8_t RobotCommand::*flags, std::uint8_t bit) {
        return (c.*flags & bit) != 0 && (!before || ((*before).*flags & bit) == 0);
    };
    world::Command w;
    w.red = c.red;
    w.green = c.green;
    w.blue = c.blue;
    w.smallLeds = c.smallLeds;
    w.leftSpeed = c.leftSpeed;
    w.rightSpeed = c.rightSpeed;
    w.sleep = c.sleeping();
    w.frontIrs = (c.firstFlags & flag::kFrontIrs) != 0;
    w.backIr = (c.firstFlags & flag::kBackIr) != 0;
    w.obstacleAvoidance = (c.firstFlags & flag::kObstacleAvoidance) != 0;
    w.cliffAvoidance = (c.firstFlags & flag::kCliffAvoidance) != 0;
    // A request counts when its bit rises (or comes with the first command heard).
    w.calibrateSensors = rises(&RobotCommand::firstFlags, flag::kCalibrateSensors);
    w.calibrateOdometry = rises(&RobotCommand::secondFlags, flag::kCalibrateOdometry);
    return w;
}

SensorValues sensorValues(const world::Sensors& s) {
    SensorValues v;
    v.prox = s.prox;
    v.proxAmbient = s.proxAmbient;
    v.ground = s.ground;
    v.groundAmbient = s.groundAmbient;
    v.accX = s.accX;
    v.accY = s.accY;
    v.accZ = s.accZ;
    v.battery = s.battery;
    v.selector = s.selector;
    v.tvRemote = s.tvRemote;
    v.status = static_cast<std::uint8_t>((s.charging ? status::kCharging : 0) | (s.charged ? status::kCharged : 0));
    v.thetaTenths = s.thetaTenths;
    v.xPos = s.xPos;
    v.yPos = s.yPos;
    v.leftSteps = s.leftSteps;
    v.rightSteps = s.rightSteps;
    return v;
}

world::Sensors worldSensors(const SensorValues& v) {
    world::Sensors s;
    s.prox = v.prox;
    s.proxAmbient = v.proxAmbient;
    s.ground = v.ground;
    s.groundAmbient = v.groundAmbient;
    s.accX = v.accX;
    s.accY = v.accY;
    s.accZ = v.accZ;
    s.battery = v.battery;
    s.selector = v.selector;
    s.tvRemote = v.tvRemote;
    s.charging = (v.status & status::kCharging) != 0;
    s.charged = (v.status & status::kCharged) != 0;
    s.thetaTenths = v.thetaTenths;
    s.xPos = v.xPos;
    s.yPos = v.yPos;
    s.leftSteps = v.leftSteps;
    s.rightSteps = v.rightSteps;
    return s;
}

world::Report readingsFor(std::uint8_t type) {
    world::Report r = world::Report::Odometry;
    switch (type) {
        case reply::kProximity:
            r.proximity = 0xEF;  // all but the fifth, which travels with the ground sensors
            break;
        case reply::kGround:
            r.proximity = 0x10;
            r.ground = r.motion = true;
            break;
        case reply::kAmbient:
            r.ambient = true;
            break;
        case reply::kAmbientGround:
            r.ambient = r.groundAmbient = r.motion = true;
            break;
        default:  // the odometry's reply reads no sensor
            break;
    }
    return r;
}

RadioFirmware::RadioFirmware(world::World& world, const RadioOptions& options)
    : world_(world), loss_(options.loss), seed_(options.seed) {}

void RadioFirmware::beginPacket() {
    {
        std::lock_guard lock(mutex_);
        ++packets_;
    }
    world_.countPacket();
}

std::optional<ReplySlot> RadioFirmware::respond(const RobotCommand& command) {
    std::lock_guard lock(mutex_);
    const auto known = robots_.find(command.address);
    Robot robot = known != robots_.end() ? known->second : Robot{};
    if (packets_ != 0 && robot.lastPacket == packets_) return std::nullopt;
    const bool sleeping = command.sleeping();
    const std::uint8_t type = robot.nextType;
    const world::Report report = sleeping ? world::Report::Nothing : readingsFor(type);
    const auto sensed = world_.command(command.address, worldCommand(command, robot.last), report);
    if (!sensed) return std::nullopt;
    robot.lastPacket = packets_;
    robot.last = command;
    ++robot.tally.commands;
    std::optional<ReplySlot> slot;
    if (!sleeping) {
        robot.nextType = reply::next(type);
        const std::uint64_t answers = robot.tally.replies + robot.tally.lost;
        if (loss_ > 0 && world::NoiseStream(true, seed_, command.address, world::NoiseUse::ReplyLoss, answers).uniform() < loss_) {
            ++robot.tally.lost;
        } else {
            ++robot.tally.replies;
            slot = encodeReply(type, sensorValues(*sensed));
            decodeReply(*slot, robot.received);  // the fields this type carries, as the PC reads them
            robot.tally.received = worldSensors(robot.received);
        }
    }
    world_.tally(command.address, robot.tally);
    robots_[command.address] = robot;
    return slot;
}

}  // namespace sim::firmware
