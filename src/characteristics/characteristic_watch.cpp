// Subscribing to a characteristic's notifications: the handler on its
// ValueChanged event, the descriptor written with Notify, and the pair
// recorded in the stored entry so that disconnecting removes it.
#include "characteristics/characteristic_io.hpp"
#include "characteristics/characteristic_lookup.hpp"
#include "frame/handler_gate.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"

namespace vnb {
namespace {

constexpr const char* kWatchTag = "NATIVE:watchCharacteristicChanges";
namespace watch_result = result::watchCharacteristicChanges;
constexpr rt::GattCharacteristicProperties kNotifyOnly = 16;

void removeHandlerQuietly(const rt::Ref<rt::IGattCharacteristic>& characteristic, rt::event_token token) noexcept {
    try {
        characteristic->ValueChanged(token);
    } catch (...) {
        // Nothing more can be done; the removal's failure is not the call's.
    }
}

// Registers the handler and asks the device to notify. Whatever ends this
// early (a status or a failure) removes the handler again, so nothing stays
// registered that the entry does not record.
int32_t subscribe(const FoundCharacteristic& found, const CharacteristicRequest& request) {
    const char* characteristicText = shownText(request.characteristicUuid);
    const char* serviceText = shownText(request.serviceUuid);
    const auto& characteristic = found.characteristic;
    handler_gate::open();
    const rt::event_token token =
        characteristic->ValueChanged(gatedHandler<rt::IGattCharacteristic::ValueChangedHandler>(&onDataReceivedCPP));
    int32_t status = 0;
    bool recorded = false;
    try {
        status = static_cast<int32_t>(await(characteristic->WriteClientCharacteristicConfigurationDescriptorAsync(
            rt::GattClientCharacteristicConfigurationDescriptorValue::Notify)));
        if (status == static_cast<int32_t>(rt::GattCommunicationStatus::Success)) {
            // Only into the entry of the connection the watch began on, and not
            // once its teardown took the snapshot it unwatches from.
            registry::update(request.address, [&](DeviceEntry& entry) {
                if (!isSameLiveConnection(entry, found.entry)) return;
                addWatched(entry, characteristic, token);
                recorded = true;
            });
        }
    } catch (...) {
        removeHandlerQuietly(characteristic, token);
        throw;
    }
    if (status != static_cast<int32_t>(rt::GattCommunicationStatus::Success)) {
        removeHandlerQuietly(characteristic, token);
        logf(1, kWatchTag, "Error {} registering callback for characteristic {}, service {}, BLE device {:016X}",
             status, characteristicText, serviceText, request.address);
        return communicationFailureCode(status, watch_result::kOtherStatus);
    }
    if (!recorded) {
        // Disconnected meanwhile, or connected anew: nobody would ever remove
        // the handler.
        removeHandlerQuietly(characteristic, token);
        logf(1, kWatchTag, "Device {:016X} disconnected while characteristic {} was being watched", request.address,
             characteristicText);
        return watch_result::kNotConnected;
    }
    logf(3, kWatchTag, "Callback on Characteristic {} registered (Status {})", characteristicText, status);
    return watch_result::kWatching;
}

int32_t watchFound(const FoundCharacteristic& found, const CharacteristicRequest& request) {
    const char* characteristicText = shownText(request.characteristicUuid);
    const char* serviceText = shownText(request.serviceUuid);
    if (found.characteristic->CharacteristicProperties() != kNotifyOnly) {
        logf(1, kWatchTag, "Characteristic {} on service {} for device {:016X} not notifiable", characteristicText,
             serviceText, request.address);
        return watch_result::kNotNotifiable;
    }
    logf(3, kWatchTag, "Characteristic {} on service {} of BLE device {:016X} is being watched", characteristicText,
         serviceText, request.address);
    return subscribe(found, request);
}

}  // namespace

int32_t watchCharacteristic(BleAddress address, const char* serviceUuid, const char* characteristicUuid) noexcept {
    const CharacteristicRequest request{address,   serviceUuid,          characteristicUuid,
                                        kWatchTag, ServiceChoice::First, CharacteristicNotFound::NotFound};
    return runWithCharacteristic(
        request, "watchCharacteristicChanges",
        "Error (exception) activating callback for characteristic {}, service {}, BLE device {:016X}",
        [&](const FoundCharacteristic& found) { return watchFound(found, request); });
}

}  // namespace vnb
