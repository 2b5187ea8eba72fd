// The whole process at a real notification rate on the BlueZ runtime, as a
// host would measure it, beside bare D-Bus clients in the same run.
//
// The program starts a private D-Bus daemon and the paced model of
// bluetoothd on it (bluez/paced_bluez_model.cpp) twice: as org.bluez, which
// the library reaches as its system bus, and under a name of its own for
// the peers. Each device's characteristic notifies a 20-byte value 2,000
// times a second while it is watched; the model's CPU is another process's
// and counts on neither side.
//
//   BM_PacedBluez/<devices>/<sink>   the library links as a host does, on the
//       BlueZ runtime: it connects and watches every device, and the host
//       drains as the demo does, a thread that takes batches and sleeps 1 ms
//       when it finds none.
//   BM_BluezRuntimePeer/<devices>   the BlueZ runtime alone, reached through
//       its surface: the same devices connected and watched, with a handler
//       that only counts.
//   BM_SdBusPeer/<devices>   a bare sd-bus client that only receives and
//       parses the same signals.
//   BM_SdBusCppPeer/<devices>   the same with sdbus-c++, the D-Bus library
//       the runtime is built on.
//
// <sink>: 0 a host sink that does nothing, 1 the default sink writing to
// standard error redirected to /dev/null.
//
// Counters per notification: cpu_us (the CPU time of every thread of this
// process), waits (its threads' wake-ups) and connections_per_core, how
// many devices at 2,000/s one core absorbs; delivered_of_rate below 1 says
// the model, the bus daemon or the receiver fell behind the rate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VostrelNativeBLE.h"
#include "bluez/model_control.hpp"
#include "bluez/paced_world.hpp"
#include "bluez/private_bus.hpp"
#include "bluez/runtime_watch.hpp"
#include "bluez/signal_peers.hpp"
#include "support/paced_host.hpp"

namespace {

using bench::kWindow;
using bench::processCpuSeconds;
using bench::silentSink;
using bench::SinkChoice;
using bench::SleepingHost;
constexpr int32_t kConnected = 3;
constexpr int32_t kWatched = 1;
// What a process at rest spends in a quiet window: past it, work is still
// under way (a backlog of signals the last benchmark left).
constexpr auto kQuietWindow = std::chrono::milliseconds(100);
constexpr double kQuietCpuSeconds = 0.002;
constexpr auto kQuietDeadline = std::chrono::seconds(60);

// Set when a benchmark could not measure: the program then fails, so that
// its smoke run catches a model or a road to it that broke.
bool anyFailed = false;

void fail(benchmark::State& state, const char* why) {
    anyFailed = true;
    state.SkipWithError(why);
}

// Waits until the process is at rest: what one benchmark left to receive
// (a runtime that fell behind its rate has a backlog) is never measured in
// the next. Throws when it stays busy.
void awaitQuiet() {
    const auto deadline = std::chrono::steady_clock::now() + kQuietDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(kQuietWindow);
        if (processCpuSeconds() - before < kQuietCpuSeconds) return;
    }
    throw std::runtime_error("the process is still busy with the last benchmark's notifications");
}

// The windows, once every device's notifications have settled into their
// rate.
template <class Delivered>
void runWindows(benchmark::State& state, int devices, Delivered&& delivered) {
    const auto total = bench::measureWindows(state, delivered);
    if (total.notifications == 0) {
        fail(state, "no notification arrived");
        return;
    }
    bench::reportWindows(state, total, devices);
}

void connectDevices(int devices) {
    setLogCallback(&silentSink);
    for (int i = 0; i < devices; ++i) {
        const uint64_t address = paced::deviceAddress(i);
        if (connectToDevice(address, 1) != kConnected) throw std::runtime_error("connect failed");
        if (watchCharacteristicChanges(address, paced::kServiceUuid, paced::kCharacteristicUuid) != kWatched)
            throw std::runtime_error("watch failed");
    }
}

// closeNative on the way out of a benchmark.
struct Closing {
    Closing() = default;
    ~Closing() { closeNative(); }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
};

// The host drains from before the first device notifies, as in the demo,
// until after closeNative: a runtime that fell behind the rate is never left
// with a handler held in a full queue, to deliver its backlog to the next
// benchmark's watch of the same characteristic. Every device is connected
// and watched before the model lets the notifications flow, and they stop
// before closeNative disconnects: neither waits behind a backlog.
void BM_PacedBluez(benchmark::State& state) {
    const auto devices = static_cast<int>(state.range(0));
    try {
        awaitQuiet();
        paced::ModelControl model(paced::kBluezName);
        SleepingHost host;
        Closing closing;
        connectDevices(devices);
        SinkChoice sink(state.range(1));
        paced::Flowing flowing(model);
        runWindows(state, devices, [&] { return host.received(); });
    } catch (const std::exception& e) {
        fail(state, e.what());
    }
}

void BM_BluezRuntimePeer(benchmark::State& state) {
    const auto devices = static_cast<int>(state.range(0));
    try {
        awaitQuiet();
        paced::ModelControl model(paced::kBluezName);
        paced::RuntimeWatch runtime(devices);
        paced::Flowing flowing(model);
        runWindows(state, devices, [&] { return runtime.received(); });
    } catch (const std::exception& e) {
        fail(state, e.what());
    }
}

template <class Peer>
void BM_Peer(benchmark::State& state) {
    const auto devices = static_cast<int>(state.range(0));
    try {
        awaitQuiet();
        paced::ModelControl model(paced::kPeerName);
        Peer peer;
        model.startNotify(devices);
        {
            paced::Flowing flowing(model);
            runWindows(state, devices, [&] { return peer.received(); });
        }
        model.stopNotify(devices);
    } catch (const std::exception& e) {
        fail(state, e.what());
    }
}

void BM_SdBusPeer(benchmark::State& state) { BM_Peer<paced::SdBusPeer>(state); }
void BM_SdBusCppPeer(benchmark::State& state) { BM_Peer<paced::SdBusCppPeer>(state); }

const std::vector<int64_t> kDevices = {1, 16, 64, paced::kMostDevices};

BENCHMARK(BM_PacedBluez)
    ->ArgNames({"devices", "sink"})
    ->ArgsProduct({kDevices, {0, 1}})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BluezRuntimePeer)
    ->ArgName("devices")
    ->ArgsProduct({kDevices})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdBusPeer)
    ->ArgName("devices")
    ->ArgsProduct({kDevices})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdBusCppPeer)
    ->ArgName("devices")
    ->ArgsProduct({kDevices})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The private bus is this process's system bus, and the library takes the
// BlueZ runtime, from before the library's first call.
int main(int argc, char** argv) {
    try {
        paced::PrivateBus bus(paced::kMostDevices);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("VOSTREL_RUNTIME", "bluez", 1);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (anyFailed) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "paced_bluez_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
