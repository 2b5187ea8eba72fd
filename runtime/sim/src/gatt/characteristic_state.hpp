// The boundary between the device fakes (LE device, session, services) and
// the characteristic fakes.
//
// A CharacteristicState is the device-side characteristic of the world: its
// value, its scripted answers and what was done to it. It lives as long as the
// world that declared it. Every discovery hands out fresh GattCharacteristic
// runtime objects that refer to the state; notifications reach every such
// object that has ValueChanged handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <vostrel_rt/gatt.hpp>

namespace sim {

struct CharacteristicSpec {
    rt::guid uuid{};
    rt::GattCharacteristicProperties properties = 0;
    std::vector<uint8_t> value;
    // Parsed by the characteristic fakes from the rest of the JSON object
    // (read/write/descriptor statuses, notification rate and values, echo).
    nlohmann::json behaviour;
};

// What a characteristic needs to know of the device and service around it.
struct CharacteristicContext {
    uint64_t deviceAddress = 0;
    // The UUID of the service that holds the characteristic (the control
    // verbs name a characteristic by address, service and characteristic).
    rt::guid serviceUuid{};
    // True while the device has a live (not closed) session; notifications
    // and writes need it.
    std::function<bool()> connected;
    // The per-device latency of GATT operations.
    std::function<std::chrono::microseconds()> latency;
    // The session's current MaxPduSize (echoed values are split to fit it).
    std::function<uint16_t()> maxPduSize;
    // The state of another characteristic of the same service (for echo).
    std::function<std::shared_ptr<class CharacteristicState>(const rt::guid&)> sibling;
};

class CharacteristicState;

// Parses one characteristic of the world JSON (the device fakes call this for
// every entry of a service's "characteristics").
CharacteristicSpec parseCharacteristicSpec(const nlohmann::json& value);

// Creates the world-side state; the device fakes keep it for the world's life.
std::shared_ptr<CharacteristicState> makeCharacteristicState(CharacteristicSpec spec, CharacteristicContext context);

// A new runtime object for one discovery; `service` is what its Service()
// answers (held weakly by the object, as the platform's objects point back).
rt::Ref<rt::IGattCharacteristic> makeCharacteristicObject(const std::shared_ptr<CharacteristicState>& state,
                                                          const std::weak_ptr<rt::IGattDeviceService>& service);

const rt::guid& characteristicUuid(const CharacteristicState& state);

// Stops scripted notifications (called when the device's session closes or the
// world is cleared).
void stopCharacteristicActivity(CharacteristicState& state);

// The first characteristic with these UUIDs on the device of the current
// world; throws std::invalid_argument when there is none. The device fakes
// give it (devices/device_model.cpp): the world's devices stand above their
// characteristics, which find one of them only through this.
std::shared_ptr<CharacteristicState> findCharacteristic(uint64_t address, std::string_view serviceUuid,
                                                        std::string_view characteristicUuid);

}  // namespace sim
