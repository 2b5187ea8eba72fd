// The write path per chunk against a device that answers at once: the whole
// export (lookup, property and PDU checks, four log lines per chunk, the
// DataWriter, the write with response awaited) against the bare runtime
// operations for the same chunks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "VostrelNativeBLE.h"
#include "connection/device_registry.hpp"
#include "frame/runtime_calls.hpp"

namespace {

constexpr const char* kService = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
constexpr const char* kCharacteristic = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";
constexpr uint64_t kDevice = 0x0000B0B0B0B0F001;
// Must stay at the maxPduSize of 23 minus 3, the size by which the export cuts its data, so that
// both benchmarks issue equal writes.
constexpr size_t kChunk = 20;  // PDU 23
constexpr size_t kChunksPerWrite = 64;

// Consumes both pointers so the export's logging is measured up to the host call, without the cost
// of output.
void VNB_CALL hostSink(uint8_t, const char* tag, const char* message) {
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(message);
}

// Gives each benchmark a fresh world. closeNative comes first because a device still registered
// from an earlier run would make connectToDevice return 2, and the check for 3 would throw.
void connectWriter() {
    setLogCallback(&hostSink);
    closeNative();
    vsim::setDefaultLatency(std::chrono::microseconds(0));
    auto world = nlohmann::json::parse(vsim::defaultWorldJson(), nullptr, true, true);
    // The properties value has to mean exactly Write, or writeCharacteristic returns -10.
    world["devices"] = nlohmann::json::parse(fmt::format(
        R"([{{"address": "0x{:016X}", "maxPduSize": 23, "latencyUs": 0,
              "services": [{{"uuid": "{}", "characteristics": [{{"uuid": "{}", "properties": 8}}]}}]}}])",
        kDevice, kService, kCharacteristic));
    vsim::loadWorldJson(world.dump());
    if (connectToDevice(kDevice, 1) != 3) throw std::runtime_error("connect failed");
}

// Runs with the timer paused after each iteration, so recorded writes neither pile up nor count as
// write time.
void forgetRecords() {
    vsim::clearCharacteristicRecords(kDevice, kService, kCharacteristic);
    vsim::clearCalls();
}

void BM_WriteExportPerChunk(benchmark::State& state) {
    connectWriter();
    // 20 * 64 = 1280 bytes, which the export splits into 64 chunks itself.
    const std::vector<uint8_t> block(kChunk * kChunksPerWrite, 0x42);
    for (auto _ : state) {
        if (writeCharacteristic(kDevice, kService, kCharacteristic, block.data(), block.size()) != 1)
            state.SkipWithError("write failed");
        state.PauseTiming();
        forgetRecords();
        state.ResumeTiming();
    }
    // Items are chunks, which makes the two benchmarks' rates directly comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kChunksPerWrite));
}

void BM_RuntimeWritePeer(benchmark::State& state) {
    connectWriter();
    // Resolved once, outside the loop, so lookup cost stays out of this baseline. It relies on
    // connectToDevice alone having filled the services.
    auto entry = vnb::registry::snapshot(kDevice);
    const auto characteristic = entry->services.front().characteristics.front();
    for (auto _ : state) {
        // One writer serves all 64 chunks; DetachBuffer takes the 20 bytes just written.
        auto writer = vnb::activateInstance<rt::IDataWriter>(rt::class_name::DataWriter);
        for (size_t chunk = 0; chunk < kChunksPerWrite; ++chunk) {
            for (size_t i = 0; i < kChunk; ++i) writer->WriteByte(0x42);
            auto result = vnb::await(characteristic->WriteValueWithResultAsync(writer->DetachBuffer()));
            if (result->Status() != rt::GattCommunicationStatus::Success) state.SkipWithError("write failed");
        }
        state.PauseTiming();
        forgetRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kChunksPerWrite));
}

// Wall-clock time includes the waiting for each awaited write, which CPU time of this thread would
// miss.
BENCHMARK(BM_WriteExportPerChunk)->UseRealTime();
BENCHMARK(BM_RuntimeWritePeer)->UseRealTime();

}  // namespace
