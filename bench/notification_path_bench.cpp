// The notification path, from a runtime pool thread calling the handler to the
// host draining event batches, and the batch retrieval against a plain copy.
//
//   BM_NotificationPath/<value bytes>/<devices>/<sink>   the whole road: the
//       devices notify, the runtime's pool threads run the library's handler,
//       this thread drains with getEventsAsByteBuffer.
//   BM_RuntimeDeliveryPeer/<value bytes>/<devices>   the same road with a
//       handler that only counts: what the simulated runtime itself costs.
//   BM_HandlerAndRetrieval/<value bytes>/<sink>   the library's whole cost
//       per notification on one thread: the handler (payload, two log lines,
//       onEvent with its two trace lines, the push) and the host's retrieval.
//   BM_EventBatchRetrieval vs BM_PlainCopyPeer   getEventsAsByteBuffer per
//       message against memcpy of the same message bytes.
//
// <sink>: 0 a host log callback that receives every line (as the JVM host
// installs one), 1 the default sink writing to standard error redirected to
// /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "VostrelNativeBLE.h"
#include "characteristics/characteristic_io.hpp"
#include "connection/device_registry.hpp"
#include "events/event_message.hpp"

namespace {

constexpr const char* kService = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
constexpr const char* kCharacteristic = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";
constexpr uint64_t kFirstDevice = 0x0000B0B0B0B00001;
constexpr int kNotificationsPerDevice = 2048;

std::atomic<uint64_t> hostLogBytes{0};

// What a JVM host's sink does at least: looks at every line it is given.
void VNB_CALL hostSink(uint8_t level, const char* tag, const char* message) {
    hostLogBytes.fetch_add(level + std::strlen(tag) + std::strlen(message), std::memory_order_relaxed);
}

// Installs the sink for the benchmark's lifetime; the default sink writes to a
// discarded standard error.
class SinkChoice {
public:
    explicit SinkChoice(int64_t choice) {
        if (choice == 0) {
            setLogCallback(&hostSink);
            return;
        }
        savedStderr_ = dup(2);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        close(devNull);
        setLogCallback(nullptr);
    }
    ~SinkChoice() {
        setLogCallback(&hostSink);
        if (savedStderr_ >= 0) {
            dup2(savedStderr_, 2);
            close(savedStderr_);
        }
    }
    SinkChoice(const SinkChoice&) = delete;
    SinkChoice& operator=(const SinkChoice&) = delete;

private:
    int savedStderr_ = -1;
};

uint64_t deviceAddress(int index) { return kFirstDevice + static_cast<uint64_t>(index); }

// A world of `devices` connected devices, each with one notifying
// characteristic, all watched.
void connectDevices(int devices) {
    setLogCallback(&hostSink);
    std::string list;
    for (int i = 0; i < devices; ++i) {
        list += fmt::format(
            R"({}{{"address": "0x{:016X}", "maxPduSize": 247, "services": [{{"uuid": "{}", "characteristics": [{{"uuid": "{}", "properties": 16}}]}}]}})",
            i ? ", " : "", deviceAddress(i), kService, kCharacteristic);
    }
    closeNative();
    auto world = nlohmann::json::parse(vsim::defaultWorldJson(), nullptr, true, true);
    world["devices"] = nlohmann::json::parse("[" + list + "]");
    vsim::loadWorldJson(world.dump());
    for (int i = 0; i < devices; ++i) {
        if (connectToDevice(deviceAddress(i), 1) != 3) throw std::runtime_error("connect failed");
        if (watchCharacteristicChanges(deviceAddress(i), kService, kCharacteristic) != 1)
            throw std::runtime_error("watch failed");
    }
}

// Drains events until `count` CharacteristicChanged messages arrived.
void drain(size_t count) {
    static std::vector<uint8_t> buffer(1 << 20);
    size_t received = 0;
    while (received < count) {
        size_t written = 0;
        int32_t events = 0;
        if (getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &events) == 1) {
            received += static_cast<size_t>(events);
        } else {
            std::this_thread::yield();
        }
    }
}

// Each device notifies `perDevice` values from a thread of its own; this
// thread drains meanwhile.
void notifyAndDrain(int devices, size_t valueBytes, size_t perDevice, const std::function<void(size_t)>& wait) {
    std::vector<std::thread> producers;
    for (int d = 0; d < devices; ++d) {
        producers.emplace_back([d, valueBytes, perDevice] {
            std::vector<uint8_t> value(valueBytes, static_cast<uint8_t>(d));
            for (size_t n = 0; n < perDevice; ++n) vsim::notify(deviceAddress(d), kService, kCharacteristic, value);
        });
    }
    wait(static_cast<size_t>(devices) * perDevice);
    for (auto& p : producers) p.join();
}

void reportRate(benchmark::State& state, size_t notifications) {
    state.SetItemsProcessed(static_cast<int64_t>(notifications));
    state.counters["us_per_notification"] = benchmark::Counter(
        static_cast<double>(notifications) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NotificationPath(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    const auto devices = static_cast<int>(state.range(1));
    connectDevices(devices);
    SinkChoice sink(state.range(2));
    size_t total = 0;
    for (auto _ : state) {
        notifyAndDrain(devices, valueBytes, kNotificationsPerDevice, drain);
        total += static_cast<size_t>(devices) * kNotificationsPerDevice;
        state.PauseTiming();
        vsim::clearCalls();  // the runtime's call record would grow without end
        state.ResumeTiming();
    }
    reportRate(state, total);
}

void BM_RuntimeDeliveryPeer(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    const auto devices = static_cast<int>(state.range(1));
    connectDevices(devices);
    // Swap the library's handler for one that only counts.
    std::atomic<size_t> delivered{0};
    std::vector<std::pair<rt::Ref<rt::IGattCharacteristic>, rt::event_token>> counting;
    for (int d = 0; d < devices; ++d) {
        auto entry = vnb::registry::snapshot(deviceAddress(d));
        for (size_t i = 0; i < entry->watchedCharacteristics.size(); ++i)
            entry->watchedCharacteristics[i]->ValueChanged(entry->valueChangedTokens[i]);
        auto& characteristic = entry->watchedCharacteristics.front();
        counting.emplace_back(characteristic, characteristic->ValueChanged([&](const auto&, const auto& args) {
            benchmark::DoNotOptimize(args->CharacteristicValue()->Length());
            delivered.fetch_add(1, std::memory_order_relaxed);
        }));
    }
    size_t total = 0;
    for (auto _ : state) {
        const size_t start = delivered.load();
        notifyAndDrain(devices, valueBytes, kNotificationsPerDevice, [&](size_t count) {
            while (delivered.load() - start < count) std::this_thread::yield();
        });
        total += static_cast<size_t>(devices) * kNotificationsPerDevice;
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    for (auto& [characteristic, token] : counting) characteristic->ValueChanged(token);
    reportRate(state, total);
}

void BM_HandlerAndRetrieval(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    connectDevices(1);
    SinkChoice sink(state.range(1));
    auto entry = vnb::registry::snapshot(deviceAddress(0));
    const auto characteristic = entry->watchedCharacteristics.front();
    std::vector<rt::Ref<rt::IGattValueChangedEventArgs>> args;
    // Arguments as the runtime hands them over, made once up front.
    {
        std::atomic<bool> captured{false};
        rt::Ref<rt::IGattValueChangedEventArgs> sample;
        auto token = characteristic->ValueChanged([&](const auto&, const auto& a) {
            sample = a;
            captured.store(true);
        });
        vsim::notify(deviceAddress(0), kService, kCharacteristic, std::vector<uint8_t>(valueBytes, 0x5A));
        while (!captured.load()) std::this_thread::yield();
        characteristic->ValueChanged(token);
        drain(1);
        args.assign(256, sample);
    }
    size_t total = 0;
    for (auto _ : state) {
        for (const auto& a : args) vnb::onDataReceivedCPP(characteristic, a);
        drain(args.size());
        total += args.size();
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    reportRate(state, total);
}

// 511 CharacteristicChanged messages of a 20-byte value: one whole batch.
constexpr size_t kBatchMessages = 511;
constexpr size_t kMessageBytes = 8 + 86 + 20;

void fillEventQueue() {
    std::vector<uint8_t> payload(86 + 20, 0x33);
    for (size_t i = 0; i < kBatchMessages; ++i)
        vnb::onEvent(vnb::CharacteristicChanged, payload.data(), payload.size());
}

void BM_EventBatchRetrieval(benchmark::State& state) {
    setLogCallback(&hostSink);
    std::vector<uint8_t> buffer(kBatchMessages * kMessageBytes);
    for (auto _ : state) {
        state.PauseTiming();
        fillEventQueue();
        state.ResumeTiming();
        size_t written = 0;
        int32_t events = 0;
        getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &events);
        if (static_cast<size_t>(events) != kBatchMessages) state.SkipWithError("short batch");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBatchMessages));
}

// The same bytes, each message in its own allocation as queued, copied into
// one buffer and freed.
void BM_PlainCopyPeer(benchmark::State& state) {
    std::vector<uint8_t> buffer(kBatchMessages * kMessageBytes);
    std::vector<std::unique_ptr<uint8_t[]>> messages(kBatchMessages);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& m : messages) {
            m = std::make_unique_for_overwrite<uint8_t[]>(kMessageBytes);
            std::memset(m.get(), 0x33, kMessageBytes);
        }
        state.ResumeTiming();
        uint8_t* out = buffer.data();
        for (auto& m : messages) {
            std::memcpy(out, m.get(), kMessageBytes);
            out += kMessageBytes;
            m.reset();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBatchMessages));
}

BENCHMARK(BM_NotificationPath)
    ->ArgNames({"bytes", "devices", "sink"})
    ->ArgsProduct({{20, 244}, {1, 4}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeDeliveryPeer)
    ->ArgNames({"bytes", "devices"})
    ->ArgsProduct({{20, 244}, {1, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandlerAndRetrieval)->ArgNames({"bytes", "sink"})->ArgsProduct({{20, 244}, {0, 1}})->UseRealTime();
BENCHMARK(BM_EventBatchRetrieval)->UseRealTime();
BENCHMARK(BM_PlainCopyPeer)->UseRealTime();

}  // namespace
