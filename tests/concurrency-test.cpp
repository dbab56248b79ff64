// The communication thread's exchanges racing the application's setters and
// getters on 100 robots. Under ThreadSanitizer any unsynchronised access fails
// the run; in every build the flag bits the application set must survive the
// transfer cycle's clearing of the calibration bits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "radio/robot-wire.h"
#include "mirevo-lib/link-state.h"
#include "mirevo.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/library-context.h"
#include "mirevo-lib/robot-table.h"
#include "concurrency/shared-access.h"
#include "support/core/scripted-transport.h"
#include "support/core/table-reset.h"
#include "mirevo-lib/transfer-cycle.h"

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
            advancePacketGroup();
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

namespace {

// One kind of calibration request for one robot of packet group 0, made again
// and again while exchanges run back to back: every request must reach at
// least one command packet before the library withdraws it.
struct RequestChannel {
    RequestChannel(int32_t a, int s, bool o) : address(a), slot(s), odometry(o) {}
    int32_t address;
    int slot;
    bool odometry;
    std::atomic<long> packetsWithBit{0};  // written by the sending thread
    long seenBeforeRequest = 0;
    int made = 0;
    int lost = 0;
    long requestAt = -1;  // the packet count at which to make the next request
    int spin = 0;

    bool bitInPacket(const scripted::Packet& p) const {
        const std::uint8_t* s = p.data() + sim::commandSlotStart(slot);
        return odometry ? (s[sim::command::kSecondFlags] & sim::flag::kCalibrateOdometry) != 0
                        : (s[sim::command::kFirstFlags] & sim::flag::kCalibrateSensors) != 0;
    }
    bool bitInTable() const {
        return (getFlagTX(address, odometry ? 1 : 0) & (odometry ? kCalibrateOdometry : kCalibrateSensors)) != 0;
    }
    std::uint8_t counter() const { return load(odometry ? table().calibrateOdomSent[slot] : table().calibrationSent[slot]); }
    void request() {
        seenBeforeRequest = packetsWithBit.load();
        if (odometry) {
            startOdometryCalibration(address);
        } else {
            calibrateSensors(address);
        }
        ++made;
    }
    // Withdrawn for good: the bit is clear and the count has passed the three
    // packets (read after the bit, so a withdrawal about to be undone is not taken).
    bool withdrawn() const { return !bitInTable() && counter() > 2; }
};

}  // namespace

TEST_F(Concurrency, EveryCalibrationRequestGoesOutWhileExchangesRunBackToBack) {
    scripted::reset();
    constexpr int kRequestsPerChannel = 25000;
    const int32_t addresses[4] = {0x201, 0x202, 0x203, 0x204};
    setRobotAddresses(addresses, 4);
    std::vector<std::unique_ptr<RequestChannel>> channels;
    for (int k = 0; k < 4; ++k) {
        for (bool odometry : {false, true}) channels.push_back(std::make_unique<RequestChannel>(addresses[k], k, odometry));
    }
    std::atomic<long> packets{0};
    scripted::observeSends([&](const scripted::Packet& p) {
        for (auto& c : channels) {
            if (c->bitInPacket(p)) c->packetsWithBit.fetch_add(1);
        }
        packets.fetch_add(1);
    });

    // Each thread gives way when it only waits for the other, so that the run
    // also ends soon when both share one core; on two cores neither waits.
    std::atomic<long> requests{0};
    std::atomic<bool> stop{false};
    std::thread comm([&] {
        long seen = -1;
        int idle = 0;
        while (!stop.load()) {
            transferData();
            const long now = requests.load();
            if (now != seen) {
                seen = now;
                idle = 0;
            } else if (++idle > 16) {
                std::this_thread::yield();
                idle = 0;
            }
        }
    });

    // A new request waits a random number of exchanges and a random spin, so
    // that requests land at every point of an exchange, the withdrawal included.
    std::mt19937 random(11);
    int pending = static_cast<int>(channels.size());
    for (auto& c : channels) c->request();
    while (pending > 0) {
        bool progressed = false;
        for (auto& c : channels) {
            if (c->made > kRequestsPerChannel) continue;
            if (c->requestAt < 0) {
                if (!c->withdrawn()) continue;
                progressed = true;
                if (c->packetsWithBit.load() == c->seenBeforeRequest) ++c->lost;
                if (c->made == kRequestsPerChannel) {
                    ++c->made;  // finished
                    --pending;
                    continue;
                }
                c->requestAt = packets.load() + static_cast<long>(random() % 4);
                c->spin = static_cast<int>(random() % 200);
            }
            if (packets.load() < c->requestAt) continue;
            progressed = true;
            // An atomic counter, so that the compiler keeps the spin.
            for (std::atomic<int> i{0}; i.load(std::memory_order_relaxed) < c->spin;
                 i.fetch_add(1, std::memory_order_relaxed)) {
            }
            c->requestAt = -1;
            c->request();
            requests.fetch_add(1);
        }
        if (!progressed) std::this_thread::yield();
    }
    stop.store(true);
    comm.join();

    for (const auto& c : channels) {
        EXPECT_EQ(c->lost, 0) << (c->odometry ? "odometry" : "sensor") << " calibration requests of slot "
                              << c->slot << " withdrawn before they went out, of " << kRequestsPerChannel;
    }
}
