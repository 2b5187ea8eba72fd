// The whole process at a real notification rate, as a host would measure it.
//
//   BM_PacedNotifications/<devices>/<sink>   every device notifies a 20-byte
//       value 2,000 times a second on its own (the simulated runtime's
//       timer), the library's handler runs on the runtime's pool threads, and
//       the host drains as the demo does: a thread that takes batches and
//       sleeps 1 ms when it finds none.
//   BM_PacedRuntimePeer/<devices>   the same world with a handler that only
//       counts: what the simulated runtime itself costs at that rate.
//   BM_NotifyToEventLatency   one device notifies every 500 us with the time
//       in its value; a host that polls without sleeping takes each event
//       and reads how long it took from the device's notify to its getEvent.
//
// <sink>: 0 a host sink that does nothing, 1 the default sink writing to
// standard error redirected to /dev/null.
//
// Counters per notification: cpu_us (the CPU time of every thread of the
// process), waits (the times a thread of the process slept to wait: each a
// wake-up; preemption by other load is not counted), and
// connections_per_core, how many devices at 2,000/s one core absorbs.
// The latency's counters are p50_us and p99_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <vostrel_sim/gatt.hpp>

#include "VostrelNativeBLE.h"
#include "connection/device_registry.hpp"
#include "support/bench_world.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRatePerDevice = 2000;
constexpr double kIntervalUs = 1e6 / kRatePerDevice;
constexpr auto kWindow = std::chrono::milliseconds(250);
constexpr size_t kHostBuffer = 512 * 1024;
constexpr size_t kEventHeader = 8;
constexpr int32_t kCharacteristicChanged = 1;

// The demo's drain: batches until none, then a 1 ms sleep.
class SleepingHost {
public:
    SleepingHost() : thread_([this] { run(); }) {}
    ~SleepingHost() {
        stop_.store(true);
        thread_.join();
    }
    SleepingHost(const SleepingHost&) = delete;
    SleepingHost& operator=(const SleepingHost&) = delete;

    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    void run() {
        std::vector<uint8_t> buffer(kHostBuffer);
        while (!stop_.load(std::memory_order_relaxed)) {
            size_t written = 0;
            int32_t events = 0;
            if (getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &events) == 1) {
                received_.fetch_add(static_cast<uint64_t>(events), std::memory_order_relaxed);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

// One window of the paced world: what it cost per notification counted by
// `delivered`.
struct WindowCost {
    double cpuSeconds = 0;
    uint64_t waits = 0;
    uint64_t notifications = 0;
};

template <class Delivered>
WindowCost measureWindow(Delivered&& delivered) {
    const uint64_t firstCount = delivered();
    const double firstCpu = bench::processCpuSeconds();
    const uint64_t firstWaits = bench::processWaits();
    std::this_thread::sleep_for(kWindow);
    return {bench::processCpuSeconds() - firstCpu, bench::processWaits() - firstWaits, delivered() - firstCount};
}

void report(benchmark::State& state, const WindowCost& total, int devices) {
    const double notifications = static_cast<double>(std::max<uint64_t>(total.notifications, 1));
    const double cpuUs = total.cpuSeconds * 1e6 / notifications;
    state.SetItemsProcessed(static_cast<int64_t>(total.notifications));
    state.counters["cpu_us_per_notification"] = cpuUs;
    state.counters["waits_per_notification"] = static_cast<double>(total.waits) / notifications;
    state.counters["connections_per_core"] = 1e6 / (cpuUs * kRatePerDevice);
    // Below 1: the world fell behind its rate (the machine or the host could not keep up).
    const double seconds = std::chrono::duration<double>(kWindow).count() * static_cast<double>(state.iterations());
    state.counters["delivered_of_rate"] = notifications / (seconds * kRatePerDevice * devices);
}

template <class Delivered>
void runWindows(benchmark::State& state, int devices, Delivered&& delivered) {
    std::this_thread::sleep_for(kWindow);  // every device's timer settled into its rate
    WindowCost total;
    for (auto _ : state) {
        const auto window = measureWindow(delivered);
        total.cpuSeconds += window.cpuSeconds;
        total.waits += window.waits;
        total.notifications += window.notifications;
    }
    report(state, total, devices);
}

// The host drains from before the first device notifies: a queue left full
// would hold the runtime's threads in the library's handlers, and grow the
// runtime's pool, before anything is measured.
void BM_PacedNotifications(benchmark::State& state) {
    const auto devices = static_cast<int>(state.range(0));
    {
        SleepingHost host;
        bench::connectDevices(devices, {kIntervalUs, 20});
        bench::SinkChoice sink(state.range(1));
        runWindows(state, devices, [&] { return host.received(); });
    }
    closeNative();
}

// The same host polls here too, finding nothing once the handlers are swapped.
void BM_PacedRuntimePeer(benchmark::State& state) {
    const auto devices = static_cast<int>(state.range(0));
    SleepingHost host;
    bench::connectDevices(devices, {kIntervalUs, 20});
    std::atomic<uint64_t> delivered{0};
    std::vector<std::pair<rt::Ref<rt::IGattCharacteristic>, rt::event_token>> counting;
    for (int d = 0; d < devices; ++d) {
        auto entry = vnb::registry::snapshot(bench::deviceAddress(d));
        for (size_t i = 0; i < entry->watchedCharacteristics.size(); ++i)
            entry->watchedCharacteristics[i]->ValueChanged(entry->valueChangedTokens[i]);
        auto& characteristic = entry->watchedCharacteristics.front();
        counting.emplace_back(characteristic, characteristic->ValueChanged([&](const auto&, const auto& args) {
            benchmark::DoNotOptimize(args->CharacteristicValue()->Length());
            delivered.fetch_add(1, std::memory_order_relaxed);
        }));
    }
    runWindows(state, devices, [&] { return delivered.load(std::memory_order_relaxed); });
    for (auto& [characteristic, token] : counting) characteristic->ValueChanged(token);
    closeNative();
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A CharacteristicChanged payload ends with its value: the stamp is its
// last eight bytes.
int64_t stampOf(const uint8_t* payload, size_t length) {
    int64_t stamp = 0;
    std::memcpy(&stamp, payload + length - sizeof stamp, sizeof stamp);
    return stamp;
}

void BM_NotifyToEventLatency(benchmark::State& state) {
    bench::connectDevices(1);
    bench::SinkChoice sink(0);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        auto next = Clock::now();
        std::vector<uint8_t> value(20);
        while (!stop.load(std::memory_order_relaxed)) {
            next += std::chrono::microseconds(static_cast<int64_t>(kIntervalUs));
            std::this_thread::sleep_until(next);
            const int64_t stamp = nowNs();
            std::memcpy(value.data() + value.size() - sizeof stamp, &stamp, sizeof stamp);
            vsim::notify(bench::deviceAddress(0), bench::kService, bench::kCharacteristic, value);
        }
    });
    std::vector<int64_t> latencies;
    std::vector<uint8_t> payload(4096);
    for (auto _ : state) {
        const auto end = Clock::now() + kWindow;
        while (Clock::now() < end) {
            int32_t type = 0;
            size_t length = 0;
            if (getEvent(&type, payload.size(), payload.data(), &length) == 1 && type == kCharacteristicChanged)
                latencies.push_back(nowNs() - stampOf(payload.data(), length));
        }
    }
    stop.store(true);
    device.join();
    closeNative();
    if (latencies.empty()) {
        state.SkipWithError("no notification arrived");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return static_cast<double>(latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]) / 1e3;
    };
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}

BENCHMARK(BM_PacedNotifications)
    ->ArgNames({"devices", "sink"})
    ->ArgsProduct({{1, 16, 64, 256}, {0, 1}})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedRuntimePeer)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotifyToEventLatency)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
