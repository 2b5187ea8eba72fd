// The machine's radios as the simulated runtime lists them: any number, any
// kind, each with a state and the access status that a change request gets.
// Everything here may change while the library runs.
#pragma once

#include <cstdint>
#include <vector>

#include <vostrel_rt/radios.hpp>

namespace vsim {

struct RadioSpec {
    // Kept as plain integers so that a world can hold values outside the
    // platform's enumerations (a state of 7 reaches the library as 7).
    int32_t kind = static_cast<int32_t>(rt::RadioKind::Bluetooth);
    int32_t state = static_cast<int32_t>(rt::RadioState::On);
    // What SetStateAsync completes with. When it is Allowed the radio takes
    // the requested state; otherwise the state stays as it is.
    int32_t accessStatus = static_cast<int32_t>(rt::RadioAccessStatus::Allowed);
};

// Replaces the radio list, in the order in which GetRadiosAsync lists it.
VRT_API void setRadios(std::vector<RadioSpec> radios);
VRT_API std::vector<RadioSpec> radios();

// Change one radio by its index in the list; throws std::out_of_range for a
// bad index. A change that leaves no radio On for scanning (below) stops
// every running advertisement watcher with BluetoothError RadioNotAvailable.
VRT_API void setRadioState(uint32_t index, int32_t state);
VRT_API void setRadioAccessStatus(uint32_t index, int32_t accessStatus);

// Whether a watcher can scan: the radio walk (Bluetooth radios in listing
// order, skipping one whose state is outside Unknown, On, Off and Disabled)
// finds a radio that is On.
VRT_API bool bluetoothRadioOn();

}  // namespace vsim
