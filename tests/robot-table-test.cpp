#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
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

namespace {

// The lookup's meaning: the lowest registered id with exactly this address.
int32_t ascendingScan(int32_t address) {
    for (std::uint32_t id = 0; id < mirevo::currNumRobots; ++id) {
        if (mirevo::robotAddress[id] == address) return static_cast<int32_t>(id);
    }
    return -1;
}

}  // namespace

// Every call that writes addresses or the count, in a long random sequence over
// a small pool of addresses (duplicates, 0, negative, the same low 16 bits):
// after each, the lookup answers exactly as the ascending scan does.
TEST_F(RobotTable, LookupAnswersAsTheAscendingScanAfterEveryKindOfRegistration) {
    const int32_t pool[] = {0, 1, 5, 5 + 65536, -1, -5, 0x7FFFFFFF, INT32_MIN, 0x1234, 0x1234 + (7 << 16),
                            42, 43, 1000, 1001, 1002};
    std::mt19937 random(7);
    const auto pick = [&] { return pool[random() % std::size(pool)]; };
    const std::uint8_t flags[200] = {};
    std::uint8_t levels[100] = {};
    std::int8_t speeds[100] = {};
    int mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
        std::vector<int32_t> list(100);
        for (int32_t& a : list) a = pick();
        switch (random() % 5) {
            case 0: setRobotAddresses(list.data(), static_cast<int32_t>(random() % 101)); break;
            case 1: setRobotAddress(static_cast<int32_t>(random() % 100), pick()); break;
            case 2: setCompletePacketForAll(list.data(), levels, levels, levels, flags, speeds, speeds, levels); break;
            case 3: sendMessageToRobot(pick(), 0, 0, 0, flags, 0, 0, 0, 0); break;
            case 4: setRobotAddresses(list.data(), static_cast<int32_t>(random() % 5)); break;  // shrink
        }
        for (int32_t a : pool) {
            if (getIdFromAddress(a) != ascendingScan(a)) ++mismatches;
        }
        for (int id = 0; id < 100; id += 9) {
            const int32_t a = mirevo::robotAddress[id];
            if (getIdFromAddress(a) != ascendingScan(a)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
