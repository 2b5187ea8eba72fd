// The notification path, from a runtime pool thread calling the handler to the
// host draining event batches, and the batch retrieval against a plain copy.
//
//   BM_NotificationPath/<value bytes>/<devices>/<sink>   the whole road: the
//       devices notify, the runtime's pool threads run the library's handler,
//       this thread drains with getEventsAsByteBuffer.
//   BM_RuntimeDeliveryPeer/<value bytes>/<devices>   the same road with a
//       handler that only counts: what the simulated runtime itself costs.
//   BM_HandlerAndRetrieval/<value bytes>/<sink>/<runtime>   the library's
//       whole cost per notification on one thread: the handler (payload, two
//       log lines, onEvent with its two trace lines, the push) and the host's
//       retrieval. <runtime>: 0 the handler's runtime objects answer from
//       memory (the library alone), 1 they are the simulated runtime's.
//   BM_NotificationLinesFloor/<value bytes>   the floor under the previous
//       one: the exact lines it logs, copied into a buffer and handed to the
//       same counting sink, per notification.
//   BM_PhysicalFloor/<value bytes>   lower still: the value dumped once,
//       the lines' bytes copied, the message into a slot and out, and the
//       sink calls.
//   BM_NotificationAgainstFloor/<value bytes>   the two before the last in turn
//       within one benchmark, and their ratio.
//   BM_EventBatchRetrieval vs BM_PlainCopyPeer   getEventsAsByteBuffer per
//       message against memcpy of the same message bytes; vs
//       BM_SingleEventRetrieval, getEvent per message (it logs nothing); and
//       vs BM_BatchLinesFloor, the batch's exact lines copied and handed to
//       the sink.
//
// <sink>: 0 a host log callback that receives every line and does nothing
// with it, 1 the default sink writing to standard error redirected to
// /dev/null.
//
// The notification path reports the CPU time of the whole process per
// notification (cpu_us_per_notification): the handler runs on the runtime's
// pool threads, so the host thread's own time would miss most of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "frame/hex_chunk.hpp"
#include "support/bench_world.hpp"
#include "unit/gatt_fakes.hpp"

namespace {

using bench::deviceAddress;
using bench::kCharacteristic;
using bench::kService;
using bench::processCpuSeconds;
using bench::SinkChoice;

// The host's sink: it takes every line and does nothing with it, so that
// what is timed is the library's work, and a floor is not half a sink's.
constexpr auto hostSink = &bench::silentSink;

// The lines the library logged while capturing, for a floor to replay.
struct CapturedLine {
    uint8_t level;
    std::string tag;
    std::string message;
};
std::vector<CapturedLine> capturedLines;

void VNB_CALL captureSink(uint8_t level, const char* tag, const char* message) {
    capturedLines.push_back({level, tag, message});
}

// The lines logged by `road`, run once with the capture installed.
template <class Road>
std::vector<CapturedLine> linesOf(Road&& road) {
    capturedLines.clear();
    setLogCallback(&captureSink);
    road();
    setLogCallback(hostSink);
    std::vector<CapturedLine> lines;
    for (auto& line : capturedLines)  // not the lines announcing the sinks
        if (line.tag != "NATIVE:setLogCallback") lines.push_back(std::move(line));
    return lines;
}

// What the lines cost at least: their exact bytes copied into a buffer (as
// formatting must write them) and handed to the sink.
void replay(const std::vector<CapturedLine>& lines, std::vector<char>& buffer) {
    for (const auto& line : lines) {
        std::memcpy(buffer.data(), line.message.c_str(), line.message.size() + 1);
        hostSink(line.level, line.tag.c_str(), buffer.data());
    }
    benchmark::ClobberMemory();
}

std::vector<char> bufferFor(const std::vector<CapturedLine>& lines) {
    size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.message.size() + 1);
    return std::vector<char>(longest);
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

void reportCpu(benchmark::State& state, double cpuSeconds, size_t notifications) {
    state.counters["cpu_us_per_notification"] = cpuSeconds * 1e6 / static_cast<double>(notifications);
}

// A fixed number of notifications per iteration, shared among the devices.
constexpr size_t kNotificationsPerRound = 8192;

void BM_NotificationPath(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    const auto devices = static_cast<int>(state.range(1));
    bench::connectDevices(devices);
    SinkChoice sink(state.range(2));
    const size_t perDevice = kNotificationsPerRound / static_cast<size_t>(devices);
    size_t total = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        notifyAndDrain(devices, valueBytes, perDevice, drain);
        cpu += processCpuSeconds() - start;
        total += static_cast<size_t>(devices) * perDevice;
        state.PauseTiming();
        vsim::clearCalls();  // the runtime's call record would grow without end
        state.ResumeTiming();
    }
    reportRate(state, total);
    reportCpu(state, cpu, total);
}

void BM_RuntimeDeliveryPeer(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    const auto devices = static_cast<int>(state.range(1));
    bench::connectDevices(devices);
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
    const size_t perDevice = kNotificationsPerRound / static_cast<size_t>(devices);
    size_t total = 0;
    double cpu = 0;
    for (auto _ : state) {
        const size_t start = delivered.load();
        const double cpuStart = processCpuSeconds();
        notifyAndDrain(devices, valueBytes, perDevice, [&](size_t count) {
            while (delivered.load() - start < count) std::this_thread::yield();
        });
        cpu += processCpuSeconds() - cpuStart;
        total += static_cast<size_t>(devices) * perDevice;
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    for (auto& [characteristic, token] : counting) characteristic->ValueChanged(token);
    reportRate(state, total);
    reportCpu(state, cpu, total);
}

// Runtime objects that answer from memory (the unit tests' fakes): the
// handler's calls into the runtime cost nothing, so what is measured is the
// library alone.
// The watched characteristic of the one device, and notification arguments
// as the runtime hands them over, made once up front.
struct HandlerInput {
    rt::Ref<rt::IGattCharacteristic> characteristic;
    std::vector<rt::Ref<rt::IGattValueChangedEventArgs>> args;
};

// The simulated runtime's characteristic and arguments copied into plain ones.
HandlerInput plainInput(const HandlerInput& simulated) {
    auto characteristic = fakes::characteristicOf(deviceAddress(0), simulated.characteristic->Service()->Uuid(),
                                                  simulated.characteristic->Uuid());
    // Values of the same length that differ, as a device's readings do.
    const auto length = simulated.args.front()->CharacteristicValue()->Length();
    HandlerInput plain{characteristic, {}};
    for (size_t i = 0; i < simulated.args.size(); ++i) {
        fakes::Bytes value;
        for (uint32_t b = 0; b < length; ++b) value.push_back(static_cast<uint8_t>(i * 31 + b));
        plain.args.push_back(std::make_shared<fakes::FakeValueChangedArgs>(std::move(value)));
    }
    return plain;
}

// <runtime>: 0 plain objects, 1 the simulated runtime's.
HandlerInput handlerInput(size_t valueBytes, int64_t runtime) {
    bench::connectDevices(1);
    auto entry = vnb::registry::snapshot(deviceAddress(0));
    HandlerInput input{entry->watchedCharacteristics.front(), {}};
    std::atomic<bool> captured{false};
    rt::Ref<rt::IGattValueChangedEventArgs> sample;
    auto token = input.characteristic->ValueChanged([&](const auto&, const auto& a) {
        sample = a;
        captured.store(true);
    });
    vsim::notify(deviceAddress(0), kService, kCharacteristic, std::vector<uint8_t>(valueBytes, 0x5A));
    while (!captured.load()) std::this_thread::yield();
    input.characteristic->ValueChanged(token);
    drain(1);
    input.args.assign(256, sample);
    return runtime == 0 ? plainInput(input) : input;
}

// The handler for every argument, then the host drains them.
void handle(const HandlerInput& input) {
    for (const auto& a : input.args) vnb::onDataReceivedCPP(input.characteristic, a);
}

void handleAndRetrieve(const HandlerInput& input) {
    handle(input);
    drain(input.args.size());
}

void BM_HandlerAndRetrieval(benchmark::State& state) {
    const auto input = handlerInput(static_cast<size_t>(state.range(0)), state.range(2));
    SinkChoice sink(state.range(1));
    size_t total = 0;
    for (auto _ : state) {
        handleAndRetrieve(input);
        total += input.args.size();
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    reportRate(state, total);
}

void BM_NotificationLinesFloor(benchmark::State& state) {
    const auto input = handlerInput(static_cast<size_t>(state.range(0)), 0);
    const auto lines = linesOf([&] { handleAndRetrieve(input); });
    auto buffer = bufferFor(lines);
    for (auto _ : state) replay(lines, buffer);
    reportRate(state, static_cast<size_t>(state.iterations()) * input.args.size());
}

// The value's dump, once, with the library's own dump primitive (the
// fastest it has): what the lines cannot do without.
void dumpOnce(const std::vector<uint8_t>& value, std::vector<char>& dump) {
    char* out = dump.data();
    for (size_t at = 0; at < value.size(); at += vnb::kHexChunkBytes)
        out += vnb::writeHexChunk(out, value.data() + at, std::min(vnb::kHexChunkBytes, value.size() - at));
    benchmark::DoNotOptimize(dump.data());
}

// What a notification costs at the least as the machine sees it: its value
// dumped once, every line's bytes copied whole (the dump's copies among
// them), the message written into a slot and out into the host's buffer,
// and the sink called for each line.
void BM_PhysicalFloor(benchmark::State& state) {
    const auto valueBytes = static_cast<size_t>(state.range(0));
    const auto input = handlerInput(valueBytes, 0);
    const auto lines = linesOf([&] { handleAndRetrieve(input); });
    auto buffer = bufferFor(lines);
    const size_t messageBytes = 8 + 86 + valueBytes;
    const std::vector<uint8_t> value(valueBytes, 0x5A);
    std::vector<uint8_t> slot(messageBytes);
    std::vector<uint8_t> host(messageBytes);
    std::vector<char> dump(3 * valueBytes + 1);
    for (auto _ : state) {
        for (size_t i = 0; i < input.args.size(); ++i) {
            dumpOnce(value, dump);
            std::memcpy(slot.data() + messageBytes - valueBytes, value.data(), valueBytes);
            std::memcpy(host.data(), slot.data(), messageBytes);
            benchmark::DoNotOptimize(host.data());
        }
        replay(lines, buffer);
    }
    reportRate(state, static_cast<size_t>(state.iterations()) * input.args.size());
}

double nanoseconds(std::chrono::steady_clock::duration d) {
    return static_cast<double>(std::chrono::nanoseconds(d).count());
}

// The two in turn, a round of each at a time, each round timed on its own:
// machine load that comes and goes meets both alike, so their ratio holds
// still where the two benchmarks above, run one after the other, drift apart.
// Counters: library_ns and floor_ns per notification, and floor_ratio; the
// same ratio for the handlers alone and for the retrieval alone.
void BM_NotificationAgainstFloor(benchmark::State& state) {
    const auto input = handlerInput(static_cast<size_t>(state.range(0)), 0);
    const auto handleAll = [&] { handle(input); };
    const auto retrieve = [&] { drain(input.args.size()); };
    // The handlers' lines and the retrieval's, each with a floor of its own.
    const auto handlerLines = linesOf(handleAll);
    const auto retrievalLines = linesOf(retrieve);
    auto buffer = bufferFor(retrievalLines);
    using Clock = std::chrono::steady_clock;
    Clock::duration handling{};
    Clock::duration retrieving{};
    Clock::duration handlingFloor{};
    Clock::duration retrievingFloor{};
    for (auto _ : state) {
        const auto start = Clock::now();
        handleAll();
        const auto handled = Clock::now();
        retrieve();
        const auto retrieved = Clock::now();
        replay(handlerLines, buffer);
        const auto handlerLinesDone = Clock::now();
        replay(retrievalLines, buffer);
        const auto end = Clock::now();
        handling += handled - start;
        retrieving += retrieved - handled;
        handlingFloor += handlerLinesDone - retrieved;
        retrievingFloor += end - handlerLinesDone;
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    const double notifications = static_cast<double>(state.iterations()) * static_cast<double>(input.args.size());
    const double library = nanoseconds(handling + retrieving);
    const double floor = nanoseconds(handlingFloor + retrievingFloor);
    state.counters["library_ns"] = library / notifications;
    state.counters["floor_ns"] = floor / notifications;
    state.counters["floor_ratio"] = library / floor;
    state.counters["handler_ratio"] = nanoseconds(handling) / nanoseconds(handlingFloor);
    state.counters["retrieval_ratio"] = nanoseconds(retrieving) / nanoseconds(retrievingFloor);
}

// The default sink against what it cannot do without: the same handlers and
// retrieval with the default sink writing to /dev/null, with a host sink that
// does nothing, and the lines the default sink writes (levels 0 to 3) made
// beforehand and written with one write each, all in turn. Counters:
// default_ratio (default sink / idle sink) and floor_ratio (default sink /
// idle sink plus the writes).
void BM_DefaultSinkAgainstItsWrites(benchmark::State& state) {
    const auto input = handlerInput(static_cast<size_t>(state.range(0)), 0);
    std::vector<std::string> written;
    for (const auto& line : linesOf([&] { handleAndRetrieve(input); }))
        if (line.level < 4)
            written.push_back(fmt::format("Level: {} --- {} --- {}\n", unsigned{line.level}, line.tag, line.message));
    const int devNull = open("/dev/null", O_WRONLY);
    const auto writeAll = [&] {
        for (const auto& line : written) benchmark::DoNotOptimize(write(devNull, line.data(), line.size()));
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration withDefault{};
    Clock::duration withIdle{};
    Clock::duration writes{};
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            SinkChoice sink(1);
            handleAndRetrieve(input);
        }
        const auto defaultDone = Clock::now();
        {
            SinkChoice sink(0);
            handleAndRetrieve(input);
        }
        const auto idleDone = Clock::now();
        writeAll();
        const auto end = Clock::now();
        withDefault += defaultDone - start;
        withIdle += idleDone - defaultDone;
        writes += end - idleDone;
        state.PauseTiming();
        vsim::clearCalls();
        state.ResumeTiming();
    }
    close(devNull);
    const double notifications = static_cast<double>(state.iterations()) * static_cast<double>(input.args.size());
    state.counters["default_ns"] = nanoseconds(withDefault) / notifications;
    state.counters["idle_ns"] = nanoseconds(withIdle) / notifications;
    state.counters["writes_ns"] = nanoseconds(writes) / notifications;
    state.counters["default_ratio"] = nanoseconds(withDefault) / nanoseconds(withIdle);
    state.counters["floor_ratio"] = nanoseconds(withDefault) / nanoseconds(withIdle + writes);
}

// 511 CharacteristicChanged messages of a 20-byte value: one whole batch.
constexpr size_t kBatchMessages = 511;
constexpr size_t kMessageBytes = 8 + 86 + 20;

void fillEventQueue() {
    std::vector<uint8_t> payload(86 + 20, 0x33);
    for (size_t i = 0; i < kBatchMessages; ++i)
        vnb::onEvent(vnb::CharacteristicChanged, {payload.data(), payload.size()});
}

void BM_EventBatchRetrieval(benchmark::State& state) {
    setLogCallback(hostSink);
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

// The same messages, one getEvent call each.
void BM_SingleEventRetrieval(benchmark::State& state) {
    setLogCallback(hostSink);
    std::vector<uint8_t> buffer(kMessageBytes);
    for (auto _ : state) {
        state.PauseTiming();
        fillEventQueue();
        state.ResumeTiming();
        int32_t type = 0;
        size_t length = 0;
        size_t delivered = 0;
        while (getEvent(&type, buffer.size(), buffer.data(), &length) == 1) {
            benchmark::DoNotOptimize(buffer.data());
            ++delivered;
        }
        if (delivered != kBatchMessages) state.SkipWithError("short drain");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBatchMessages));
}

void BM_BatchLinesFloor(benchmark::State& state) {
    setLogCallback(hostSink);
    fillEventQueue();
    std::vector<uint8_t> events(kBatchMessages * kMessageBytes);
    const auto lines = linesOf([&] {
        size_t written = 0;
        int32_t count = 0;
        getEventsAsByteBuffer(events.size(), events.data(), &written, &count);
    });
    auto buffer = bufferFor(lines);
    for (auto _ : state) replay(lines, buffer);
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
    ->ArgsProduct({{20, 244}, {1, 4, 16, 64}, {0}})
    ->ArgsProduct({{20, 244}, {1, 4}, {1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeDeliveryPeer)
    ->ArgNames({"bytes", "devices"})
    ->ArgsProduct({{20, 244}, {1, 4, 16, 64}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The one-thread runs follow the many-device ones, whose pool threads, freed
// memory and cold caches would otherwise weigh on the first of them: each
// first runs unmeasured for a while, it and its floor alike.
constexpr double kOneThreadWarmUpSeconds = 0.5;
BENCHMARK(BM_HandlerAndRetrieval)
    ->ArgNames({"bytes", "sink", "runtime"})
    ->ArgsProduct({{20, 244}, {0, 1}, {0, 1}})
    ->MinWarmUpTime(kOneThreadWarmUpSeconds)
    ->UseRealTime();
BENCHMARK(BM_NotificationLinesFloor)
    ->ArgName("bytes")
    ->Arg(20)
    ->Arg(244)
    ->MinWarmUpTime(kOneThreadWarmUpSeconds)
    ->UseRealTime();
BENCHMARK(BM_PhysicalFloor)->ArgName("bytes")->Arg(20)->Arg(244)->MinWarmUpTime(kOneThreadWarmUpSeconds)->UseRealTime();
BENCHMARK(BM_NotificationAgainstFloor)
    ->ArgName("bytes")
    ->Arg(20)
    ->Arg(244)
    ->MinWarmUpTime(kOneThreadWarmUpSeconds)
    ->UseRealTime();
BENCHMARK(BM_DefaultSinkAgainstItsWrites)
    ->ArgName("bytes")
    ->Arg(20)
    ->MinWarmUpTime(kOneThreadWarmUpSeconds)
    ->UseRealTime();
BENCHMARK(BM_EventBatchRetrieval)->UseRealTime();
BENCHMARK(BM_SingleEventRetrieval)->UseRealTime();
BENCHMARK(BM_BatchLinesFloor)->UseRealTime();
BENCHMARK(BM_PlainCopyPeer)->UseRealTime();

}  // namespace
