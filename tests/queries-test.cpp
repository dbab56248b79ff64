#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "mirevo.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/table-reset.h"

using namespace mirevo;

namespace {

// Second in the registered list, so its id is 1; that is why the tests write to index 1 of the
// arrays.
constexpr int32_t kAddr = 0x77;

class Queries : public testsupport::LibraryTest {
  protected:
    // The override replaces the base set-up, so it has to call it, and it does so before
    // registering the robots.
    void SetUp() override {
        LibraryTest::SetUp();
        const int32_t list[] = {0x70, kAddr, 0x79};
        setRobotAddresses(list, 3);
    }
};

}  // namespace

TEST_F(Queries, ScalarValuesAreCopiedOut) {
    table().accX[1] = -5; table().accY[1] = 6; table().accZ[1] = -7; table().selector[1] = 200; table().tvRemote[1] = 255;
    table().robTheta[1] = -90; table().robXPos[1] = 1234; table().robYPos[1] = -1; table().leftMotSteps[1] = -70000;
    table().rightMotSteps[1] = 70000; table().flagsRX[1] = 0xF0; table().flagsTX[2] = 0x81; table().flagsTX[3] = 0xFE;
    table().proxValue[1][7] = 4000; table().proxAmbientValue[1][0] = -2; table().groundValue[1][3] = 800;
    table().groundAmbientValue[1][2] = 12;
    EXPECT_EQ(getAccX(kAddr), -5);
    EXPECT_EQ(getAccY(kAddr), 6);
    EXPECT_EQ(getAccZ(kAddr), -7);
    EXPECT_EQ(getSelector(kAddr), 200);
    EXPECT_EQ(getTVRemoteCommand(kAddr), 255);
    EXPECT_EQ(getOdomTheta(kAddr), -90);
    EXPECT_EQ(getOdomXpos(kAddr), 1234);
    EXPECT_EQ(getOdomYpos(kAddr), -1);
    EXPECT_EQ(getLeftMotSteps(kAddr), -70000);
    EXPECT_EQ(getRightMotSteps(kAddr), 70000);
    EXPECT_EQ(getFlagRX(kAddr), 0xF0);
    EXPECT_EQ(getFlagTX(kAddr, 0), 0x81);
    EXPECT_EQ(getFlagTX(kAddr, 1), 0xFE);
    EXPECT_EQ(getProximity(kAddr, 7), 4000);
    EXPECT_EQ(getProximityAmbient(kAddr, 0), -2);
    EXPECT_EQ(getGround(kAddr, 3), 800);
    EXPECT_EQ(getGroundAmbient(kAddr, 2), 12);
}

TEST_F(Queries, UnregisteredAddressGivesTheSentinels) {
    table().flagsRX[0] = table().flagsRX[1] = table().flagsRX[2] = 0xFF;
    const int32_t unknown = 0x1234;
    const std::vector<std::function<int32_t()>> minusOne = {
        [&] { return getProximity(unknown, 0); }, [&] { return getProximityAmbient(unknown, 0); },
        [&] { return getGround(unknown, 0); }, [&] { return getGroundAmbient(unknown, 0); },
        [&] { return getBatteryAdc(unknown); }, [&] { return getBatteryPercent(unknown); },
        [&] { return getAccX(unknown); }, [&] { return getAccY(unknown); },
        [&] { return getAccZ(unknown); }, [&] { return getSelector(unknown); },
        [&] { return getTVRemoteCommand(unknown); }, [&] { return getOdomTheta(unknown); },
        [&] { return getOdomXpos(unknown); }, [&] { return getOdomYpos(unknown); },
        [&] { return getVerticalAngle(unknown); }, [&] { return getFlagTX(unknown, 0); },
        [&] { return getFlagRX(unknown); }, [&] { return getLeftMotSteps(unknown); },
        [&] { return getRightMotSteps(unknown); },
    };
    for (std::size_t i = 0; i < minusOne.size(); ++i) EXPECT_EQ(minusOne[i](), -1) << "query " << i;
    EXPECT_EQ(robotIsCharging(unknown), 0);
    EXPECT_EQ(buttonIsPressed(unknown), 0);
    EXPECT_EQ(robotIsCharged(unknown), 0);
    EXPECT_EQ(getRFQuality(unknown), -1.0);

    int32_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t four[4] = {9, 9, 9, 9};
    getAllProximity(unknown, eight);
    getAllProximityAmbient(unknown, eight);
    getAllGround(unknown, four);
    getAllGroundAmbient(unknown, four);
    EXPECT_EQ(eight[0], 1);
    EXPECT_EQ(eight[7], 8);
    EXPECT_EQ(four[3], 9);
}

// Indices that would read outside a robot's row are refused.
TEST_F(Queries, OutOfRangeIndicesGiveMinusOne) {
    table().proxValue[2][0] = 55;       // what index 8 of robot 1 would read
    table().groundValue[2][0] = 66;     // what index 4 of robot 1 would read
    EXPECT_EQ(getProximity(kAddr, 8), -1);
    EXPECT_EQ(getProximity(kAddr, -1), -1);
    EXPECT_EQ(getProximityAmbient(kAddr, 8), -1);
    EXPECT_EQ(getGround(kAddr, 4), -1);
    EXPECT_EQ(getGroundAmbient(kAddr, -100000), -1);
    EXPECT_EQ(getFlagTX(kAddr, 2), -1);
    EXPECT_EQ(getFlagTX(kAddr, -1), -1);
}

TEST_F(Queries, StatusBits) {
    struct Case { uint8_t flags; int charging, pressed, charged; };
    for (const Case c : {Case{0x00, 0, 0, 0}, Case{0x01, 1, 0, 0}, Case{0x02, 0, 1, 0},
                         Case{0x04, 0, 0, 1}, Case{0xF8, 0, 0, 0}, Case{0xFF, 1, 1, 1}}) {
        table().flagsRX[1] = c.flags;
        EXPECT_EQ(robotIsCharging(kAddr), c.charging) << int(c.flags);
        EXPECT_EQ(buttonIsPressed(kAddr), c.pressed) << int(c.flags);
        EXPECT_EQ(robotIsCharged(kAddr), c.charged) << int(c.flags);
    }
}

TEST_F(Queries, BatteryPercentFollowsTheLastAdcCall) {
    EXPECT_EQ(getBatteryPercent(kAddr), 0);
    struct Case { uint32_t adc; int percent; };
    for (const Case c : {Case{0, 0}, Case{780, 0}, Case{781, 0}, Case{857, 50}, Case{932, 98},
                         Case{933, 99}, Case{934, 100}, Case{1023, 100},
                         Case{static_cast<uint32_t>(-32768), 100}}) {
        table().batteryAdc[1] = c.adc;
        EXPECT_EQ(getBatteryAdc(kAddr), static_cast<int32_t>(c.adc));
        EXPECT_EQ(getBatteryPercent(kAddr), c.percent) << c.adc;
    }
    table().batteryAdc[1] = 857;
    getBatteryAdc(kAddr);
    table().batteryAdc[1] = 780;  // a newer reading, not yet asked for
    EXPECT_EQ(getBatteryPercent(kAddr), 50);
}

TEST_F(Queries, BatteryPercentEqualsTheIntegerQuotientOnTheWholeRamp) {
    for (uint32_t adc = 781; adc <= 933; ++adc) {
        table().batteryAdc[1] = adc;
        getBatteryAdc(kAddr);
        EXPECT_EQ(getBatteryPercent(kAddr), static_cast<int>((adc - 780) * 100 / 154)) << adc;
    }
}

TEST_F(Queries, VerticalAngle) {
    struct Case { int32_t x, y, degrees; };
    const Case cases[] = {{0, 0, 0},       {0, 1000, 0},    {1000, 0, 90},   {0, -1000, 180},
                          {-1000, 0, 270}, {1000, 1000, 45}, {-1000, 1000, 315}, {-1, -1000, 181},
                          {1, -1000, 179}, {-17, 1000, 0},  {-18, 1000, 359}};
    for (const Case c : cases) {
        table().accX[1] = c.x;
        table().accY[1] = c.y;
        EXPECT_EQ(getVerticalAngle(kAddr), c.degrees) << c.x << "," << c.y;
        EXPECT_EQ(computeVerticalAngle(c.x, c.y), c.degrees);
    }
}

TEST_F(Queries, RFQualityIs100MinusTheErrorPercentage) {
    EXPECT_EQ(getRFQuality(kAddr), 100.0);
    table().errorPercentage[1] = 37.5;
    EXPECT_EQ(getRFQuality(kAddr), 62.5);
}

TEST_F(Queries, RowsOfOneRobot) {
    for (int k = 0; k < 8; ++k) { table().proxValue[1][k] = 10 + k; table().proxAmbientValue[1][k] = 20 + k; }
    for (int k = 0; k < 4; ++k) { table().groundValue[1][k] = 30 + k; table().groundAmbientValue[1][k] = 40 + k; }
    int32_t prox[8], ambient[8], ground[4], groundAmbient[4];
    getAllProximity(kAddr, prox);
    getAllProximityAmbient(kAddr, ambient);
    getAllGround(kAddr, ground);
    getAllGroundAmbient(kAddr, groundAmbient);
    for (int k = 0; k < 8; ++k) { EXPECT_EQ(prox[k], 10 + k); EXPECT_EQ(ambient[k], 20 + k); }
    for (int k = 0; k < 4; ++k) { EXPECT_EQ(ground[k], 30 + k); EXPECT_EQ(groundAmbient[k], 40 + k); }
}

TEST_F(Queries, FromAllCopiesExactlyTheRegisteredRobotsInIdOrder) {
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 8; ++k) table().proxValue[r][k] = table().proxAmbientValue[r][k] = 100 * r + k;
        for (int k = 0; k < 4; ++k) table().groundValue[r][k] = table().groundAmbientValue[r][k] = 100 * r + k;
    }
    std::vector<int32_t> prox(40, -9), ambient(40, -9), ground(20, -9), groundAmbient(20, -9);
    getAllProximityFromAll(prox.data());
    getAllProximityAmbientFromAll(ambient.data());
    getAllGroundFromAll(ground.data());
    getAllGroundAmbientFromAll(groundAmbient.data());
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(prox[i], 100 * (i / 8) + i % 8);
        EXPECT_EQ(ambient[i], prox[i]);
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ground[i], 100 * (i / 4) + i % 4);
        EXPECT_EQ(groundAmbient[i], ground[i]);
    }
    EXPECT_TRUE(std::all_of(prox.begin() + 24, prox.end(), [](int32_t v) { return v == -9; }));
    EXPECT_TRUE(std::all_of(ground.begin() + 12, ground.end(), [](int32_t v) { return v == -9; }));

    setRobotAddresses(nullptr, 0);
    std::vector<int32_t> untouched(8, -9);
    getAllProximityFromAll(untouched.data());
    getAllGroundFromAll(untouched.data());
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](int32_t v) { return v == -9; }));
}
