#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "mirevo.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "support/core/table-reset.h"

using RobotTable = testsupport::LibraryTest;

TEST_F(RobotTable, NothingIsFoundBeforeRegistrationEvenAddressZero) {
    // The array entries hold 0 at this point, so a lookup that ignored the count would find
    // address 0 at id 0.
    EXPECT_EQ(getIdFromAddress(0), -1);
    EXPECT_EQ(getIdFromAddress(5), -1);
}

TEST_F(RobotTable, RegistrationOrderGivesIdsAndTheLowestDuplicateWins) {
    const int32_t list[] = {5, 7, 5};
    setRobotAddresses(list, 3);
    EXPECT_EQ(mirevo::table().currNumRobots, 3u);
    EXPECT_EQ(getIdFromAddress(5), 0);
    EXPECT_EQ(getIdFromAddress(7), 1);
    EXPECT_EQ(mirevo::table().robotAddress[2], 5);
}

TEST_F(RobotTable, AddressesAreComparedInAll32Bits) {
    // 65541 has the same low 16 bits as 5, so a lookup on a shortened address would confuse the
    // two.
    const int32_t list[] = {5 + 65536};
    setRobotAddresses(list, 1);
    EXPECT_EQ(getIdFromAddress(5), -1);
    EXPECT_EQ(getIdFromAddress(5 + 65536), 0);
}

TEST_F(RobotTable, CountZeroRegistersNothing) {
    const int32_t list[] = {1, 2};
    setRobotAddresses(list, 2);
    setRobotAddresses(list, 0);
    EXPECT_EQ(mirevo::table().currNumRobots, 0u);
    EXPECT_EQ(getIdFromAddress(1), -1);
}

TEST_F(RobotTable, ShorterRegistrationKeepsOldEntriesButHidesThem) {
    std::vector<int32_t> ten = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    setRobotAddresses(ten.data(), 10);
    mirevo::table().redLed[5] = 42;
    const int32_t three[] = {20, 21, 22};
    setRobotAddresses(three, 3);
    EXPECT_EQ(getIdFromAddress(21), 1);
    for (int id = 3; id < 10; ++id) {
        EXPECT_EQ(mirevo::table().robotAddress[id], 10 + id);
        EXPECT_EQ(getIdFromAddress(10 + id), -1);
    }
    EXPECT_EQ(mirevo::table().redLed[5], 42);
}

TEST_F(RobotTable, SetRobotAddressStoresButDoesNotRegister) {
    const int32_t one[] = {1};
    setRobotAddresses(one, 1);
    setRobotAddress(2, 300);
    EXPECT_EQ(mirevo::table().robotAddress[2], 300);
    EXPECT_EQ(getIdFromAddress(300), -1);
    setRobotAddress(0, 301);
    EXPECT_EQ(getIdFromAddress(301), 0);
}

// Ids and counts that would reach outside the 100-entry arrays are refused or clamped.
TEST_F(RobotTable, OutOfRangeIdsAndCountsStayInsideTheTable) {
    setRobotAddress(-1, 9);
    setRobotAddress(100, 9);
    setRobotAddress(1 << 30, 9);
    for (int id = 0; id < mirevo::kMaxRobots; ++id) EXPECT_EQ(mirevo::table().robotAddress[id], 0);

    const int32_t two[] = {3, 4};
    setRobotAddresses(two, 2);
    setRobotAddresses(two, -5);
    EXPECT_EQ(mirevo::table().currNumRobots, 0u);
    EXPECT_EQ(mirevo::table().robotAddress[0], 3);  // nothing was copied

    std::vector<int32_t> many(150);
    for (int i = 0; i < 150; ++i) many[i] = 1000 + i;
    setRobotAddresses(many.data(), 150);
    EXPECT_EQ(mirevo::table().currNumRobots, 100u);
    EXPECT_EQ(getIdFromAddress(1099), 99);
    EXPECT_EQ(getIdFromAddress(1100), -1);
}

namespace {

// The lookup's meaning: the lowest registered id with exactly this address.
int32_t ascendingScan(int32_t address) {
    for (std::uint32_t id = 0; id < mirevo::table().currNumRobots; ++id) {
        if (mirevo::table().robotAddress[id] == address) return static_cast<int32_t>(id);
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
            const int32_t a = mirevo::table().robotAddress[id];
            if (getIdFromAddress(a) != ascendingScan(a)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Registration on two threads at once while two more look robots up: a robot
// that every registration keeps at its id is found there by every lookup, and
// the count is always one that a registration gave.
TEST_F(RobotTable, LookupsOnOtherThreadsKeepFindingARobotWhileTwoThreadsRegister) {
    constexpr int32_t kKept = 0x4711;
    constexpr int kRegistrations = 20000;
    auto registrar = [&](int32_t first) {
        std::vector<int32_t> list(60);
        for (int step = 0; step < kRegistrations; ++step) {
            list[0] = kKept;
            // The index stays below 61, so no address repeats from one step to the next. One
            // thread works between 1,000,001 and about 2.2 million and the other from 9,000,001
            // up, so neither list can contain kKept beyond id 0.
            for (std::size_t i = 1; i < list.size(); ++i) list[i] = first + step * 61 + static_cast<int32_t>(i);
            setRobotAddresses(list.data(), step % 2 == 0 ? 60 : 30);
            // Id 59 is registered while the count is 60 and hidden while it is 30, so this store
            // hits both situations. The values stay far above kKept.
            setRobotAddress(59, first - step);
        }
    };
    std::atomic<bool> registering{true};
    std::atomic<int> wrongLookups{0};
    std::atomic<int> wrongCounts{0};
    auto looker = [&] {
        // Runs at least 1000 rounds even if the registrars finish early, and the upper limit ends
        // the loop even if the flag is never cleared.
        for (long n = 0; n < 50'000'000 && (registering.load() || n < 1000); ++n) {
            if (getIdFromAddress(kKept) != 0) wrongLookups.fetch_add(1);
            const int32_t count = getRobotCount();
            if (count != 30 && count != 60) wrongCounts.fetch_add(1);
        }
    };
    const int32_t first[] = {kKept};
    setRobotAddresses(first, 1);
    // The count must be 30 before the lookers start, since the 1 from the line above would be
    // counted as wrong. All 30 entries hold kKept, and the lowest id, 0, is the answer.
    setRobotAddresses(std::vector<int32_t>(30, kKept).data(), 30);
    std::thread lookers[] = {std::thread(looker), std::thread(looker)};
    std::thread a(registrar, 1'000'000);
    std::thread b(registrar, 9'000'000);
    a.join();
    b.join();
    // Cleared after both registrars are joined, so the lookers keep running for as long as
    // registrations go on.
    registering.store(false);
    for (std::thread& t : lookers) t.join();
    EXPECT_EQ(wrongLookups.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_EQ(getIdFromAddress(kKept), 0);
    // The last step of either thread is 19999, which is odd and registers 30, so the final count
    // does not depend on which thread finishes last.
    EXPECT_EQ(getRobotCount(), 30);
}

TEST_F(RobotTable, TheRobotCountIsWhatTheLastRegistrationGaveClampedToTheTable) {
    // Holds 120 entries, so the largest count asked for stays within the list and the clamp to 100
    // comes from the table's size.
    const std::vector<int32_t> list(120, 7);
    struct Case { int32_t count; int32_t registered; };
    for (const Case c : {Case{3, 3}, Case{0, 0}, Case{-2, 0}, Case{100, 100}, Case{120, 100}}) {
        setRobotAddresses(list.data(), c.count);
        EXPECT_EQ(getRobotCount(), c.registered) << c.count;
    }
    setRobotAddress(0, 9);
    EXPECT_EQ(getRobotCount(), 100) << "storing an address registers nothing";
}
