// The communication thread's exchanges racing the application's setters and
// getters on 100 robots. Under ThreadSanitizer any unsynchronised access fails
// the run; in every build the flag bits the application set must survive the
// transfer cycle's clearing of the calibration bits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "link-state.h"
#include "mirevo.h"
#include "packet-codec.h"
#include "robot-table.h"
#include "shared-access.h"
#include "support/scripted-transport.h"
#include "support/table-reset.h"
#include "transfer-cycle.h"

using namespace mirevo;

using Concurrency = testsupport::LibraryTest;

TEST_F(Concurrency, ExchangesRaceSettersAndGettersOn100Robots) {
    scripted::reset();
    constexpr int kExchanges = 3000;
    std::vector<int32_t> addresses(100);
    for (int i = 0; i < 100; ++i) addresses[i] = 0x1000 + i;
    setRobotAddresses(addresses.data(), 100);
    for (int i = 0; i < kExchanges; ++i) {
        scripted::Reply reply = scripted::replyWithTypes({static_cast<uint8_t>(3 + i % 5), 3, 6, 7});
        for (int b = 1; b < 64; ++b) {
            if (b % 16 != 0) reply.bytes[b] = static_cast<uint8_t>(i + b);
        }
        scripted::queueReply(reply);
    }

    std::atomic<bool> done{false};
    std::thread comm([&] {
        for (int i = 0; i < kExchanges; ++i) {
            transferData();
            std::uint32_t next = load(currPacketId) + 1;
            if (4 * next >= load(currNumRobots)) next = 0;
            store(currPacketId, next);
        }
        done.store(true);
    });

    long checksum = 0;
    int rounds = 0;
    while (!done.load() || rounds < 2) {
        for (int i = 0; i < 100; ++i) {
            const int32_t a = addresses[i];
            setLeftSpeed(a, static_cast<int8_t>(rounds));
            setRed(a, static_cast<uint8_t>(rounds));
            turnOnBackIR(a);
            calibrateSensors(a);
            startOdometryCalibration(a);
            turnOffBackIR(a);
            resetMessageIsSentFlag(a);
            turnOnFrontIRs(a);
            int32_t prox[8];
            getAllProximity(a, prox);
            checksum += prox[0] + getBatteryAdc(a) + getAccX(a) + getFlagTX(a, 0) + messageIsSent(a);
            checksum += static_cast<long>(getRFQuality(a));
        }
        if (rounds % 10 == 0) setRobotAddresses(addresses.data(), 100);
        ++rounds;
    }
    comm.join();

    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(getFlagTX(addresses[i], 0) & (kFrontIRs | kBackIR), kFrontIRs) << i;
    }
    EXPECT_EQ(scripted::sentPackets().size(), static_cast<std::size_t>(kExchanges));
    (void)checksum;
}
