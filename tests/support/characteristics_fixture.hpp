// A small world for the characteristic tests: one connected device whose
// services are given as JSON, the host's log captured, and helpers to read
// CharacteristicChanged events as the host receives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace host {

inline constexpr uint64_t kTestDevice = 0x0000D0C0FFEE0042;
// Made-up 128-bit UUIDs, so that the texts show all their parts.
inline constexpr const char* kTestService = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
inline constexpr const char* kTestCharacteristic = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";
inline constexpr const char* kOtherCharacteristic = "c0de0003-7a3b-4c5d-9e8f-0123456789ab";

// One characteristic object of the world JSON; `extra` adds behaviour fields
// (e.g. R"("writeStatuses": [0, 3])").
std::string characteristicJson(const char* uuid, unsigned properties, const std::string& extra = "");
// One service with the given characteristic objects.
std::string serviceJson(const char* uuid, const std::vector<std::string>& characteristics);

// A CharacteristicChanged event as the host receives it.
struct CharacteristicChange {
    uint64_t address = 0;
    std::string serviceUuid;
    std::string characteristicUuid;
    std::vector<uint8_t> value;
};
CharacteristicChange decodeCharacteristicChange(const EventMessage& event);

class CharacteristicsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a world with one radio and the test device holding `services`,
    // then connects to it (result 3 expected). `deviceFields` adds fields of
    // the device object.
    void connect(const std::vector<std::string>& services, uint16_t maxPduSize = 23,
                 const std::string& deviceFields = "");
    void connectWithOne(unsigned properties, const std::string& extra = "", uint16_t maxPduSize = 23) {
        connect({serviceJson(kTestService, {characteristicJson(kTestCharacteristic, properties, extra)})}, maxPduSize);
    }

    // The CharacteristicChanged events, draining until `count` arrived or a
    // generous deadline passed.
    std::vector<CharacteristicChange> waitForChanges(size_t count);

    int32_t write(const std::vector<uint8_t>& data, const char* service = kTestService,
                  const char* characteristic = kTestCharacteristic);
    int32_t watch(const char* service = kTestService, const char* characteristic = kTestCharacteristic);
};

}  // namespace host
