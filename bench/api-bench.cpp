// Cost of the exported calls that look a robot up by its address, with 100
// robots registered: the first and the last robot, an address that is not
// registered, a sensor row copy and a whole registration. No link runs; the
// calls only touch the robot table, as they do while the link runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mirevo.h"

namespace {

constexpr int kRobots = 100;
constexpr int32_t kFirstAddress = 0x1000;

const std::vector<int32_t>& addresses() {
    static const std::vector<int32_t> list = [] {
        std::vector<int32_t> a(kRobots);
        for (int i = 0; i < kRobots; ++i) a[i] = kFirstAddress + 7 * i;
        return a;
    }();
    return list;
}

void registerAll() { setRobotAddresses(addresses().data(), kRobots); }

int32_t first() { return addresses().front(); }
int32_t last() { return addresses().back(); }
constexpr int32_t kUnregistered = 0x7FFF0000;

void Lookup(benchmark::State& state, int32_t (*address)()) {
    registerAll();
    const int32_t a = address();
    for (auto _ : state) benchmark::DoNotOptimize(getIdFromAddress(a));
}

int32_t unregistered() { return kUnregistered; }

void SetSpeed(benchmark::State& state, int32_t (*address)()) {
    registerAll();
    const int32_t a = address();
    int8_t speed = 0;
    for (auto _ : state) {
        setLeftSpeed(a, speed++);
        benchmark::ClobberMemory();
    }
}

void GetAllProximity(benchmark::State& state, int32_t (*address)()) {
    registerAll();
    const int32_t a = address();
    int32_t prox[8];
    for (auto _ : state) {
        getAllProximity(a, prox);
        benchmark::DoNotOptimize(prox);
    }
}

void RegisterAll(benchmark::State& state) {
    for (auto _ : state) {
        registerAll();
        benchmark::ClobberMemory();
    }
}

void SetOneAddress(benchmark::State& state) {
    registerAll();
    int32_t a = last();
    for (auto _ : state) {
        setRobotAddress(kRobots - 1, a);
        a ^= 1;
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK_CAPTURE(Lookup, first, first);
BENCHMARK_CAPTURE(Lookup, last, last);
BENCHMARK_CAPTURE(Lookup, unregistered, unregistered);
BENCHMARK_CAPTURE(SetSpeed, first, first);
BENCHMARK_CAPTURE(SetSpeed, last, last);
BENCHMARK_CAPTURE(SetSpeed, unregistered, unregistered);
BENCHMARK_CAPTURE(GetAllProximity, first, first);
BENCHMARK_CAPTURE(GetAllProximity, last, last);
BENCHMARK(RegisterAll)->Name("setRobotAddresses/100");
BENCHMARK(SetOneAddress)->Name("setRobotAddress/last");

BENCHMARK_MAIN();
