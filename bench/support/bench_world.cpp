/*
 * Builds the simulated world the benchmarks run in and reads what the process spends.
 * connectDevices writes the device list as JSON, puts it into the simulator's default world, then
 * connects and watches each device through the library's exports. SinkChoice swaps the library's
 * log sink, which the whole process shares, until it is destroyed.
 */
#include "support/bench_world.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>

namespace bench {

namespace {

constexpr uint64_t kFirstDevice = 0x0000B0B0B0B00001;

// Doubled braces are fmt's escape for literal ones. 16 is Notify alone, which
// watchCharacteristicChanges demands. Microseconds become fractional milliseconds: 500 gives 0.5.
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
    // Devices of an earlier call must go first: connectToDevice answers 2 for one still
    // registered, and the loop below throws on anything but 3.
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

void VNB_CALL silentSink(uint8_t, const char*, const char*) {}

SinkChoice::SinkChoice(int64_t choice) {
    if (choice == 0) {
        setLogCallback(&silentSink);
        return;
    }
    // Standard error is redirected before the default sink comes back, so that sink's first line
    // already goes to /dev/null.
    savedStderr_ = dup(2);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    close(devNull);
    setLogCallback(nullptr);
}

SinkChoice::~SinkChoice() {
    // The silent sink goes in first, or lines logged during the restore could reach the real
    // standard error.
    setLogCallback(&silentSink);
    if (savedStderr_ >= 0) {
        dup2(savedStderr_, 2);
        close(savedStderr_);
    }
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

uint64_t processWaits() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

}  // namespace bench
