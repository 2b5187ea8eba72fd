// What the paced benchmarks share, whatever runtime they measure: the host's
// side (its sinks, the demo's drain), the process's clocks, and the windows
// a paced world is measured over. Nothing here knows a runtime.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "VostrelNativeBLE.h"

namespace bench {

// A host sink that takes every line and does nothing with it.
void VNB_CALL silentSink(uint8_t level, const char* tag, const char* message);

// Installs a sink for its lifetime: 0 `silentSink`, 1 the library's default
// sink, writing to a standard error redirected to /dev/null.
class SinkChoice {
public:
    explicit SinkChoice(int64_t choice);
    ~SinkChoice();
    SinkChoice(const SinkChoice&) = delete;
    SinkChoice& operator=(const SinkChoice&) = delete;

private:
    int savedStderr_ = -1;
};

double processCpuSeconds();
// The times a thread of the process gave the processor up to wait (voluntary
// context switches): each is a sleep and a wake-up. Preemption by other load
// on the machine is not counted.
uint64_t processWaits();

// The demo's drain: event batches until none, then a 1 ms sleep. It counts
// the notifications among the events it takes.
class SleepingHost {
public:
    SleepingHost();
    ~SleepingHost();
    SleepingHost(const SleepingHost&) = delete;
    SleepingHost& operator=(const SleepingHost&) = delete;

    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    void run();

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

// Every device notifies this often in a paced world.
inline constexpr double kRatePerDevice = 2000;
inline constexpr auto kWindow = std::chrono::milliseconds(250);

// What the windows of a paced world cost, for the notifications counted.
struct WindowCost {
    double cpuSeconds = 0;
    uint64_t waits = 0;
    uint64_t notifications = 0;

    WindowCost& operator+=(const WindowCost& other) {
        cpuSeconds += other.cpuSeconds;
        waits += other.waits;
        notifications += other.notifications;
        return *this;
    }
};

template <class Delivered>
WindowCost measureWindow(Delivered&& delivered) {
    const uint64_t firstCount = delivered();
    const double firstCpu = processCpuSeconds();
    const uint64_t firstWaits = processWaits();
    std::this_thread::sleep_for(kWindow);
    return {processCpuSeconds() - firstCpu, processWaits() - firstWaits, delivered() - firstCount};
}

// Counters per notification: cpu_us (every thread of the process), waits
// (its wake-ups), connections_per_core (devices at kRatePerDevice one core
// absorbs) and delivered_of_rate (below 1: the world fell behind its rate).
void reportWindows(benchmark::State& state, const WindowCost& total, int devices);

// One window per iteration, once every device's notifications have settled
// into their rate; what they cost in all.
template <class Delivered>
WindowCost measureWindows(benchmark::State& state, Delivered&& delivered) {
    std::this_thread::sleep_for(kWindow);
    WindowCost total;
    for (auto _ : state) total += measureWindow(delivered);
    return total;
}

}  // namespace bench
