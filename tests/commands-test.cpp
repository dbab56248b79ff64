#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "mirevo.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/table-reset.h"

using namespace mirevo;

namespace {

// Registered second, so its id is 1: a command that ignored the address and wrote to id 0 would be
// noticed.
constexpr int32_t kAddr = 0x200;

class Commands : public testsupport::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const int32_t two[] = {0x100, kAddr};
        setRobotAddresses(two, 2);
    }
    static uint8_t& first() { return table().flagsTX[2]; }
    static uint8_t& second() { return table().flagsTX[3]; }
};

}  // namespace

TEST_F(Commands, FlagCommandsSetAndClearTheirBitsOnly) {
    struct Case { const char* name; void (*command)(int32_t); uint8_t before, after; };
    const Case cases[] = {
        {"turnOnFrontIRs", turnOnFrontIRs, 0x00, 0x02},
        {"turnOffFrontIRs", turnOffFrontIRs, 0xFF, 0xFD},
        {"turnOnBackIR", turnOnBackIR, 0x00, 0x01},
        {"turnOffBackIR", turnOffBackIR, 0xFF, 0xFE},
        {"turnOnAllIRs", turnOnAllIRs, 0x40, 0x43},
        {"turnOffAllIRs", turnOffAllIRs, 0xFF, 0xFC},
        {"enableTVRemote", enableTVRemote, 0x00, 0x04},
        {"disableTVRemote", disableTVRemote, 0xFF, 0xFB},
        {"enableObstacleAvoidance", enableObstacleAvoidance, 0x01, 0x41},
        {"disableObstacleAvoidance", disableObstacleAvoidance, 0xFF, 0xBF},
        {"enableCliffAvoidance", enableCliffAvoidance, 0x00, 0x80},
        {"disableCliffAvoidance", disableCliffAvoidance, 0xFF, 0x7F},
        {"resetFlagTX", resetFlagTX, 0xFF, 0x00},
    };
    for (const Case& c : cases) {
        first() = c.before;
        second() = 0x80;
        table().flagsTX[0] = 0x33;
        c.command(kAddr);
        EXPECT_EQ(first(), c.after) << c.name;
        EXPECT_EQ(second(), std::string(c.name) == "resetFlagTX" ? 0x00 : 0x80) << c.name;
        EXPECT_EQ(table().flagsTX[0], 0x33) << c.name << " touched another robot";
    }
}

TEST_F(Commands, IRsCombine) {
    turnOnAllIRs(kAddr);
    turnOffFrontIRs(kAddr);
    // Both IR bits make 0x03; taking away the front one, 0x02, leaves the back one.
    EXPECT_EQ(first(), 0x01);
}

TEST_F(Commands, SleepReplacesTheFirstFlagByteAndWakingKeepsItCleared) {
    first() = 0x42;
    second() = 0x01;
    enableSleep(kAddr);
    EXPECT_EQ(first(), 0x08);
    EXPECT_EQ(second(), 0x01);
    EXPECT_EQ(table().sleepEnabledFlag[1], 1);
    resetFlagTX(kAddr);
    EXPECT_EQ(table().sleepEnabledFlag[1], 1) << "only disableSleep wakes the robot";
    enableSleep(kAddr);
    disableSleep(kAddr);
    EXPECT_EQ(first(), 0x00);
    EXPECT_EQ(table().sleepEnabledFlag[1], 0);
}

TEST_F(Commands, ColourLevelsAreClampedTo100) {
    struct Case { uint8_t level, stored; };
    for (auto setter : {setRed, setGreen, setBlue}) {
        for (const Case c : {Case{0, 0}, Case{99, 99}, Case{100, 100}, Case{101, 100}, Case{255, 100}}) {
            setter(kAddr, c.level);
            const int stored = setter == setRed ? table().redLed[1] : setter == setGreen ? table().greenLed[1] : table().blueLed[1];
            EXPECT_EQ(stored, c.stored) << int(c.level);
        }
    }
}

TEST_F(Commands, SpeedsAreStoredUnchanged) {
    for (int8_t v : {int8_t{-128}, int8_t{-1}, int8_t{0}, int8_t{127}}) {
        setLeftSpeed(kAddr, v);
        setRightSpeed(kAddr, static_cast<int8_t>(-v - 1));
        EXPECT_EQ(table().leftSpeed[1], v);
        EXPECT_EQ(table().rightSpeed[1], static_cast<int8_t>(-v - 1));
    }
}

TEST_F(Commands, ForAllWritesRegisteredRobotsAndClampsTheCallersArray) {
    uint8_t levels[3] = {150, 20, 222};
    setRedForAll(levels);
    EXPECT_EQ(table().redLed[0], 100);
    EXPECT_EQ(table().redLed[1], 20);
    EXPECT_EQ(table().redLed[2], 0);
    EXPECT_EQ(levels[0], 100);
    EXPECT_EQ(levels[1], 20);
    EXPECT_EQ(levels[2], 222) << "beyond the registered robots nothing is read or changed";

    uint8_t green[2] = {101, 5}, blue[2] = {7, 255};
    setGreenForAll(green);
    setBlueForAll(blue);
    EXPECT_EQ(table().greenLed[0], 100);
    EXPECT_EQ(table().blueLed[1], 100);

    const int8_t left[3] = {-5, 6, 9}, right[3] = {-128, 127, 9};
    setLeftSpeedForAll(left);
    setRightSpeedForAll(right);
    EXPECT_EQ(table().leftSpeed[0], -5);
    EXPECT_EQ(table().rightSpeed[1], 127);
    EXPECT_EQ(table().leftSpeed[2], 0);
}

TEST_F(Commands, SmallLeds) {
    setSmallLed(kAddr, 3, 1);
    EXPECT_EQ(table().smallLeds[1], 0x08);
    setSmallLed(kAddr, 3, 0);
    EXPECT_EQ(table().smallLeds[1], 0x00);
    setSmallLed(kAddr, 7, -4);
    EXPECT_EQ(table().smallLeds[1], 0x80);
    for (int led : {8, 9, 31, 32, -1, 1000}) setSmallLed(kAddr, led, 1);  // none of them a small LED
    EXPECT_EQ(table().smallLeds[1], 0x80);
    turnOnSmallLeds(kAddr);
    EXPECT_EQ(table().smallLeds[1], 0xFF);
    turnOffSmallLeds(kAddr);
    EXPECT_EQ(table().smallLeds[1], 0x00);
}

TEST_F(Commands, CalibrationRequestsResetTheirCounter) {
    table().calibrationSent[1] = 9;
    table().calibrateOdomSent[1] = 9;
    calibrateSensors(kAddr);
    calibrateSensors(kAddr);
    startOdometryCalibration(kAddr);
    EXPECT_EQ(first(), 0x10);
    EXPECT_EQ(table().calibrationSent[1], 0);
    EXPECT_EQ(second(), 0x01);
    EXPECT_EQ(table().calibrateOdomSent[1], 0);

    table().calibrationSent[0] = 5;
    table().calibrationSent[2] = 5;
    calibrateSensorsForAll();
    EXPECT_EQ(table().flagsTX[0], 0x10);
    EXPECT_EQ(table().calibrationSent[0], 0);
    EXPECT_EQ(table().calibrationSent[2], 5) << "id 2 is not registered";
    EXPECT_EQ(table().flagsTX[4], 0);
}

TEST_F(Commands, CompletePacketIsStoredUnclampedAndLeavesSleepAndCounters) {
    table().calibrationSent[1] = 4;
    const uint8_t flags[2] = {0x28, 0xFE};
    setCompletePacket(kAddr, 200, 201, 202, flags, -3, 4, 0x0F);
    EXPECT_EQ(table().redLed[1], 200);
    EXPECT_EQ(table().greenLed[1], 201);
    EXPECT_EQ(table().blueLed[1], 202);
    EXPECT_EQ(first(), 0x28);
    EXPECT_EQ(second(), 0xFE);
    EXPECT_EQ(table().leftSpeed[1], -3);
    EXPECT_EQ(table().rightSpeed[1], 4);
    EXPECT_EQ(table().smallLeds[1], 0x0F);
    EXPECT_EQ(table().sleepEnabledFlag[1], 0);
    EXPECT_EQ(table().calibrationSent[1], 4);
}

TEST_F(Commands, CompletePacketForAllRenamesTheRegisteredRobots) {
    const int32_t addresses[2] = {0x300, 0x301};
    const uint8_t red[2] = {1, 2}, green[2] = {3, 4}, blue[2] = {5, 6}, leds[2] = {7, 8};
    const uint8_t flags[4] = {0x11, 0x22, 0x33, 0x44};
    const int8_t left[2] = {-1, -2}, right[2] = {1, 2};
    setCompletePacketForAll(addresses, red, green, blue, flags, left, right, leds);
    EXPECT_EQ(table().currNumRobots, 2u);
    EXPECT_EQ(table().flagsTX[2], 0x33);
    EXPECT_EQ(table().flagsTX[3], 0x44);
    EXPECT_EQ(table().blueLed[1], 6);
    EXPECT_EQ(table().rightSpeed[1], 2);

    setLeftSpeed(kAddr, 50);  // old address: gone
    EXPECT_EQ(table().leftSpeed[1], -2);
    setLeftSpeed(0x301, 50);
    EXPECT_EQ(table().leftSpeed[1], 50);
}

TEST_F(Commands, UnregisteredAddressChangesNothing) {
    // The address is in the table, but past the two registered robots, so a lookup that searched
    // the whole table would find it.
    setRobotAddress(5, 0x999);  // stored at an unregistered id
    // Taken after the address was stored, so that this change is not counted against the commands.
    const auto before = testsupport::snapshotLibraryState();
    const int32_t unknown = 0x999;
    const uint8_t flags[2] = {1, 1};
    // Wrapping the calls in lambdas lets commands with different parameters share one list. The
    // state is compared once after all of them, so a failure does not tell which command caused
    // it.
    const std::vector<std::function<void()>> commands = {
        [&] { setLeftSpeed(unknown, 1); }, [&] { setRightSpeed(unknown, 1); },
        [&] { setRed(unknown, 1); }, [&] { setGreen(unknown, 1); }, [&] { setBlue(unknown, 1); },
        [&] { turnOnFrontIRs(unknown); }, [&] { turnOffFrontIRs(unknown); },
        [&] { turnOnBackIR(unknown); }, [&] { turnOffBackIR(unknown); },
        [&] { turnOnAllIRs(unknown); }, [&] { turnOffAllIRs(unknown); },
        [&] { enableTVRemote(unknown); }, [&] { disableTVRemote(unknown); },
        [&] { enableSleep(unknown); }, [&] { disableSleep(unknown); },
        [&] { enableObstacleAvoidance(unknown); }, [&] { disableObstacleAvoidance(unknown); },
        [&] { enableCliffAvoidance(unknown); }, [&] { disableCliffAvoidance(unknown); },
        [&] { setSmallLed(unknown, 1, 1); }, [&] { turnOnSmallLeds(unknown); },
        [&] { turnOffSmallLeds(unknown); }, [&] { calibrateSensors(unknown); },
        [&] { startOdometryCalibration(unknown); }, [&] { resetFlagTX(unknown); },
        [&] { setCompletePacket(unknown, 1, 1, 1, flags, 1, 1, 1); },
    };
    for (const auto& command : commands) command();
    EXPECT_EQ(testsupport::snapshotLibraryState(), before);
}

TEST_F(Commands, ForAllWithNoRobotRegisteredTouchesNothing) {
    setRobotAddresses(nullptr, 0);
    const auto before = testsupport::snapshotLibraryState();
    // Above 100, so a setter that touched the array in spite of there being no robots would clamp
    // it and be seen.
    uint8_t levels[1] = {200};
    setRedForAll(levels);
    calibrateSensorsForAll();
    EXPECT_EQ(levels[0], 200);
    EXPECT_EQ(testsupport::snapshotLibraryState(), before);
}

namespace {

// A caller's array on a page that can be made read-only: writing to it
// then ends the process, so a setter that writes back levels it did not
// clamp cannot pass.
class GuardedLevels {
  public:
#if defined(_WIN32)
    GuardedLevels() {
        page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~GuardedLevels() { VirtualFree(page_, 0, MEM_RELEASE); }
    uint8_t* fill(std::initializer_list<uint8_t> levels, bool readOnly) {
        DWORD previous = 0;
        // An earlier call may have left the page read-only, and the copy below would then end the
        // process. VirtualProtect fails without a place for the old protection, so `previous` is
        // passed though its value is not used.
        VirtualProtect(page_, kPage, PAGE_READWRITE, &previous);
        std::copy(levels.begin(), levels.end(), page_);
        if (readOnly) VirtualProtect(page_, kPage, PAGE_READONLY, &previous);
        return page_;
    }
#else
    GuardedLevels() {
        page_ = static_cast<uint8_t*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~GuardedLevels() { munmap(page_, kPage); }
    uint8_t* fill(std::initializer_list<uint8_t> levels, bool readOnly) {
        // Writable first and read-only last, because the array is filled in between.
        mprotect(page_, kPage, PROT_READ | PROT_WRITE);
        std::copy(levels.begin(), levels.end(), page_);
        if (readOnly) mprotect(page_, kPage, PROT_READ);
        return page_;
    }
#endif

  private:
    // Protection works on whole pages; where they are larger than this, mmap and mprotect round
    // the length up.
    static constexpr std::size_t kPage = 4096;
    uint8_t* page_;
};

}  // namespace

TEST_F(Commands, ColourSettersForAllWriteBackOnlyTheLevelsTheyClamp) {
    const int32_t four[] = {0x100, kAddr, 0x300, 0x400};
    setRobotAddresses(four, 4);
    struct Case { const char* name; void (*setter)(uint8_t*); const uint8_t* table; };
    const Case cases[] = {
        {"setRedForAll", setRedForAll, table().redLed},   {"setGreenForAll", setGreenForAll, table().greenLed},
        {"setBlueForAll", setBlueForAll, table().blueLed}, {"setRed4", setRed4, table().redLed},
        {"setGreen4", setGreen4, table().greenLed},       {"setBlue4", setBlue4, table().blueLed},
    };
    GuardedLevels levels;
    for (const Case& c : cases) {
        c.setter(levels.fill({0, 100, 37, 99}, /*readOnly=*/true));  // nothing to clamp: no write
        EXPECT_EQ(std::vector<uint8_t>(c.table, c.table + 4), (std::vector<uint8_t>{0, 100, 37, 99})) << c.name;

        uint8_t* mixed = levels.fill({150, 100, 101, 255}, /*readOnly=*/false);
        c.setter(mixed);
        EXPECT_EQ(std::vector<uint8_t>(mixed, mixed + 4), (std::vector<uint8_t>{100, 100, 100, 100})) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(c.table, c.table + 4), (std::vector<uint8_t>{100, 100, 100, 100})) << c.name;
    }
}
