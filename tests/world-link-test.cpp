// End to end: the library drives a simulated robot through the real libusb, the
// emulated dongle and the world in lockstep, and reads its odometry back
// through its getters.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

#include "mirevo.h"
#include "support/core/eventually.h"
#include "support/hosted-dongle.h"
#include "firmware/world-responder.h"

using namespace sim::world;
using namespace sim::firmware;

namespace {

constexpr std::int32_t kRobot = 0x2A;

std::shared_ptr<World> world;

[[maybe_unused]] const bool hosted = testsupport::hostDongle([] {
    Arena arena;
    arena.width = 2000;
    arena.height = 2000;
    world = std::make_shared<World>(arena, WorldOptions{});
    RobotPlacement p;
    p.address = kRobot;
    p.position = Point{500, 1000};
    world->addRobot(p);
    return std::make_shared<WorldResponder>(world, TimeMode::Lockstep);
});

// The world runs in lockstep with the packets: slow builds take long to drive a robot far.
bool eventually(const std::function<bool()>& done) { return testsupport::eventually(done, std::chrono::seconds(30)); }

RobotState robot() { return world->snapshot().robots.at(0); }

// Stops the wheels and lets enough packets pass that the robot has stopped and
// its latest odometry reply was sent after that.
void stopAndSettle() {
    setLeftSpeed(kRobot, 0);
    setRightSpeed(kRobot, 0);
    const std::uint64_t from = robot().commands;
    ASSERT_TRUE(eventually([&] { return robot().commands >= from + 20; }));
}

}  // namespace

TEST(WorldLink, TheLibraryDrivesASimulatedRobotAndReadsItsOdometry) {
    startCommunication(&kRobot, 1);
    const RobotState start = robot();

    setLeftSpeed(kRobot, 25);
    setRightSpeed(kRobot, 25);
    ASSERT_TRUE(eventually([] { return getOdomXpos(kRobot) >= 200; })) << "odometry x " << getOdomXpos(kRobot);
    stopAndSettle();
    const RobotState straight = robot();
    const double travelled = straight.position.x - start.position.x;
    EXPECT_GT(travelled, 200);
    EXPECT_NEAR(getOdomXpos(kRobot), travelled, 1.0);
    EXPECT_NEAR(getOdomYpos(kRobot), 0, 1.0);
    EXPECT_EQ(getOdomTheta(kRobot), 0);
    EXPECT_NEAR(getLeftMotSteps(kRobot), travelled * 5, 5);
    EXPECT_NEAR(getRightMotSteps(kRobot), travelled * 5, 5);

    setLeftSpeed(kRobot, -10);
    setRightSpeed(kRobot, 10);
    ASSERT_TRUE(eventually([] { return getOdomTheta(kRobot) >= 90; })) << "odometry heading " << getOdomTheta(kRobot);
    stopAndSettle();
    const RobotState turned = robot();
    const double degrees = (turned.heading - straight.heading) * 180 / std::numbers::pi;
    EXPECT_GT(degrees, 89);
    EXPECT_NEAR(getOdomTheta(kRobot), degrees, 1.0) << "whole degrees, the tenths divided away";
    EXPECT_LT(std::hypot(turned.position.x - straight.position.x, turned.position.y - straight.position.y), 0.5);
    stopCommunication();
}
