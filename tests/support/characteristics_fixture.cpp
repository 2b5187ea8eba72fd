/*
 * Builds simulated worlds around one test device, connects to it and decodes the characteristic
 * changes it sends. The JSON helpers nest: characteristics go into services, and services into the
 * device that connect places in the default world. A test calls connect itself, since SetUp only
 * prepares logging and faults; write and watch then address that device, and waitForChanges
 * collects the resulting events.
 */
#include "support/characteristics_fixture.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <vostrel_sim/control.hpp>

namespace host {

// `extra` is raw JSON members without a leading comma. For "2A19", 2 and no extra the result is
// {"uuid": "2A19", "properties": 2}.
std::string characteristicJson(const char* uuid, unsigned properties, const std::string& extra) {
    return fmt::format(R"({{"uuid": "{}", "properties": {}{}{}}})", uuid, properties, extra.empty() ? "" : ", ", extra);
}

std::string serviceJson(const char* uuid, const std::vector<std::string>& characteristics) {
    return fmt::format(R"({{"uuid": "{}", "characteristics": [{}]}})", uuid, fmt::join(characteristics, ", "));
}

CharacteristicChange decodeCharacteristicChange(const EventMessage& event) {
    const auto& b = event.bytes;
    EXPECT_EQ(event.type, 1);
    CharacteristicChange change;
    // The fixed part ends at 94: address at 8, two 37-byte zero-terminated UUIDs at 16 and 53,
    // value length at 90. A shorter message yields a default change and a test failure, not an
    // abort.
    if (b.size() < 8 + 86) {
        ADD_FAILURE() << "CharacteristicChanged message of " << b.size() << " bytes";
        return change;
    }
    change.address = readU64(b, 8);
    change.serviceUuid.assign(reinterpret_cast<const char*>(&b[16]));
    change.characteristicUuid.assign(reinterpret_cast<const char*>(&b[53]));
    const uint32_t n = readU32(b, 90);
    EXPECT_EQ(b.size(), 8 + 86 + size_t{n});
    change.value.assign(b.begin() + 94, b.end());
    return change;
}

void CharacteristicsTest::SetUp() {
    LogCapture::install();
    vsim::clearFaults();
}

// Hung calls are released before quiesce, which could otherwise wait on them. The second drain
// removes what handlers queued in the meantime.
void CharacteristicsTest::TearDown() {
    lib().sendDisconnect(kTestDevice);
    drainEvents();  // a handler waiting on a full queue goes on
    vsim::releaseHangs();
    vsim::quiesce();
    vsim::clearFaults();
    drainEvents();
    drainErrorEvents();
    LogCapture::clear();
}

// `deviceFields` is raw JSON without a trailing comma. The last parse argument lets the default
// world contain comments. Events and logs of the connection are dropped, so tests see only what
// they cause.
void CharacteristicsTest::connect(const std::vector<std::string>& services, uint16_t maxPduSize,
                                  const std::string& deviceFields) {
    // The default world (its radio above all) with the test device in place of its devices.
    auto world = nlohmann::json::parse(vsim::defaultWorldJson(), nullptr, true, true);
    world["devices"] = nlohmann::json::array({nlohmann::json::parse(
        fmt::format(R"({{"address": "0x{:016X}", "maxPduSize": {}, {}"services": [{}]}})", kTestDevice, maxPduSize,
                    deviceFields.empty() ? "" : deviceFields + ", ", fmt::join(services, ", ")))});
    vsim::loadWorldJson(world.dump());
    ASSERT_EQ(lib().connectToDevice(kTestDevice, 1), 3);
    vsim::quiesce();
    drainEvents();
    drainErrorEvents();
    LogCapture::clear();
}

// Other event types are discarded. The result can exceed `count`, as a drained batch is kept
// whole, or fall short after 20 seconds, so callers must check its size.
std::vector<CharacteristicChange> CharacteristicsTest::waitForChanges(size_t count) {
    std::vector<CharacteristicChange> changes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (changes.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto events = drainEvents();
        for (const auto& e : events)
            if (e.type == 1) changes.push_back(decodeCharacteristicChange(e));
        if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return changes;
}

int32_t CharacteristicsTest::write(const std::vector<uint8_t>& data, const char* service, const char* characteristic) {
    return lib().writeCharacteristic(kTestDevice, service, characteristic, data.data(), data.size());
}

int32_t CharacteristicsTest::watch(const char* service, const char* characteristic) {
    return lib().watchCharacteristicChanges(kTestDevice, service, characteristic);
}

}  // namespace host
