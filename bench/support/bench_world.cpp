#include "support/bench_world.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>

#include "connection/device_registry.hpp"

namespace bench {

namespace {

constexpr uint64_t kFirstDevice = 0x0000B0B0B0B00001;

std::string characteristicJson(const Notifying& notifying) {
    if (notifying.intervalUs <= 0) return fmt::format(R"({{"uuid": "{}", "properties": 16}})", kCharacteristic);
    return fmt::format(
        R"({{"uuid": "{}", "properties": 16, "notify": {{"intervalMs": {}, "generator": "counter", "length": {}}}}})",
        kCharacteristic, notifying.intervalUs / 1000.0, notifying.valueBytes);
}

}  // namespace

uint64_t deviceAddress(int index) { return kFirstDevice + static_cast<uint64_t>(index); }

void connectDevices(int devices, Notifying notifying) {
    vsim::setCallRecording(false);  // the benchmarks time the runtime, not its record
    setLogCallback(&silentSink);
    std::string list;
    for (int i = 0; i < devices; ++i) {
        list += fmt::format(
            R"({}{{"address": "0x{:016X}", "maxPduSize": 247, "services": [{{"uuid": "{}", "characteristics": [{}]}}]}})",
            i ? ", " : "", deviceAddress(i), kService, characteristicJson(notifying));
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

CountingHandlers::CountingHandlers(int devices) {
    for (int d = 0; d < devices; ++d) {
        auto entry = vnb::registry::snapshot(deviceAddress(d));
        for (size_t i = 0; i < entry->watchedCharacteristics.size(); ++i)
            entry->watchedCharacteristics[i]->ValueChanged(entry->valueChangedTokens[i]);
        auto& characteristic = entry->watchedCharacteristics.front();
        counting_.emplace_back(characteristic, characteristic->ValueChanged([this](const auto&, const auto& args) {
            benchmark::DoNotOptimize(args->CharacteristicValue()->Length());
            delivered_.fetch_add(1, std::memory_order_relaxed);
        }));
    }
}

CountingHandlers::~CountingHandlers() {
    for (auto& [characteristic, token] : counting_) characteristic->ValueChanged(token);
}

}  // namespace bench
