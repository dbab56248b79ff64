#include <gtest/gtest.h>

#include <vector>

#include "mirevo.h"
#include "robot-table.h"
#include "support/table-reset.h"

using RobotTable = testsupport::LibraryTest;

TEST_F(RobotTable, NothingIsFoundBeforeRegistrationEvenAddressZero) {
    EXPECT_EQ(getIdFromAddress(0), -1);
    EXPECT_EQ(getIdFromAddress(5), -1);
}

TEST_F(RobotTable, RegistrationOrderGivesIdsAndTheLowestDuplicateWins) {
    const int32_t list[] = {5, 7, 5};
    setRobotAddresses(list, 3);
    EXPECT_EQ(mirevo::currNumRobots, 3u);
    EXPECT_EQ(getIdFromAddress(5), 0);
    EXPECT_EQ(getIdFromAddress(7), 1);
    EXPECT_EQ(mirevo::robotAddress[2], 5);
}

TEST_F(RobotTable, AddressesAreComparedInAll32Bits) {
    const int32_t list[] = {5 + 65536};
    setRobotAddresses(list, 1);
    EXPECT_EQ(getIdFromAddress(5), -1);
    EXPECT_EQ(getIdFromAddress(5 + 65536), 0);
}

TEST_F(RobotTable, CountZeroRegistersNothing) {
    const int32_t list[] = {1, 2};
    setRobotAddresses(list, 2);
    setRobotAddresses(list, 0);
    EXPECT_EQ(mirevo::currNumRobots, 0u);
    EXPECT_EQ(getIdFromAddress(1), -1);
}

TEST_F(RobotTable, ShorterRegistrationKeepsOldEntriesButHidesThem) {
    std::vector<int32_t> ten = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    setRobotAddresses(ten.data(), 10);
    mirevo::redLed[5] = 42;
    const int32_t three[] = {20, 21, 22};
    setRobotAddresses(three, 3);
    EXPECT_EQ(getIdFromAddress(21), 1);
    for (int id = 3; id < 10; ++id) {
        EXPECT_EQ(mirevo::robotAddress[id], 10 + id);
        EXPECT_EQ(getIdFromAddress(10 + id), -1);
    }
    EXPECT_EQ(mirevo::redLed[5], 42);
}

TEST_F(RobotTable, SetRobotAddressStoresButDoesNotRegister) {
    const int32_t one[] = {1};
    setRobotAddresses(one, 1);
    setRobotAddress(2, 300);
    EXPECT_EQ(mirevo::robotAddress[2], 300);
    EXPECT_EQ(getIdFromAddress(300), -1);
    setRobotAddress(0, 301);
    EXPECT_EQ(getIdFromAddress(301), 0);
}

// Ids and counts that would reach outside the 100-entry arrays are refused or clamped.
TEST_F(RobotTable, OutOfRangeIdsAndCountsStayInsideTheTable) {
    setRobotAddress(-1, 9);
    setRobotAddress(100, 9);
    setRobotAddress(1 << 30, 9);
    for (int id = 0; id < mirevo::kMaxRobots; ++id) EXPECT_EQ(mirevo::robotAddress[id], 0);

    const int32_t two[] = {3, 4};
    setRobotAddresses(two, 2);
    setRobotAddresses(two, -5);
    EXPECT_EQ(mirevo::currNumRobots, 0u);
    EXPECT_EQ(mirevo::robotAddress[0], 3);  // nothing was copied

    std::vector<int32_t> many(150);
    for (int i = 0; i < 150; ++i) many[i] = 1000 + i;
    setRobotAddresses(many.data(), 150);
    EXPECT_EQ(mirevo::currNumRobots, 100u);
    EXPECT_EQ(getIdFromAddress(1099), 99);
    EXPECT_EQ(getIdFromAddress(1100), -1);
}
