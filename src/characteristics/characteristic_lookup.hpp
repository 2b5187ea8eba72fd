// Finding a characteristic of a connected device by service and
// characteristic UUID text, shared by writing, reading and watching; and the
// frame those three exports run in.
#pragma once

#include <cstdint>

#include <fmt/format.h>
#include <vostrel_rt/gatt.hpp>

#include "connection/device_registry.hpp"
#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "frame/log.hpp"
#include "frame/result_codes.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {

enum class ServiceChoice { First, Last };

// What the lookup logs when the service has no such characteristic.
enum class CharacteristicNotFound {
    ObtainingError,  // level 1 "Error (exception) obtaining characteristic ..."
    NotFound,        // level 0 "Characteristic {} not found for device {:016X}"
};

struct CharacteristicRequest {
    BleAddress address = 0;
    const char* serviceUuid = nullptr;
    const char* characteristicUuid = nullptr;
    const char* tag = nullptr;  // the calling export's log tag
    ServiceChoice serviceChoice = ServiceChoice::Last;
    CharacteristicNotFound notFound = CharacteristicNotFound::ObtainingError;
};

struct FoundCharacteristic {
    int32_t code = 0;   // 0 when found, else one of NotConnected to NoCharacteristic
    DeviceEntry entry;  // the snapshot the call works on
    rt::Ref<rt::IGattCharacteristic> characteristic;
    rt::guid serviceUuid;  // as converted from the host's texts
    rt::guid characteristicUuid;
};

// Fills `found`; never throws for a refusal (those are codes), runtime
// failures propagate. The snapshot is in `found` before any runtime call, so
// that a failure can be told against it. `characteristicTextConverted` tells
// the caller which handler a failure belongs to.
void lookUpCharacteristic(const CharacteristicRequest& request, FoundCharacteristic& found,
                          bool& characteristicTextConverted);

// UUID text as the host passed it, for log lines; a null pointer shows as
// "(null)" instead of failing the formatting, and a text too long for a UUID
// is not read to its end.
inline const char* shownText(const char* text) noexcept { return uuidTextForLog(text); }

// The characteristic access codes Unreachable, ProtocolError and
// AccessDenied for those statuses, `otherCode` for
// any other value but Success (which has no code here).
int32_t communicationFailureCode(int32_t status, int32_t otherCode) noexcept;

// The step some exports take before the lookup; none by default.
struct NoStepBefore {
    void operator()() const noexcept {}
};

// Runs `before()`, the lookup and `body(found)` for a found characteristic,
// inside the export's one handler. A failure after the characteristic text was
// converted logs `failureFormat` (with the characteristic text, the service
// text and the address) at level 0; every failure is reported with `context`
// and yields the caught failure - except a failure from objects that a
// teardown closed meanwhile, which is the device being disconnected:
// NotConnected, as for a device not connected, and no report.
template <class Body, class Before = NoStepBefore>
int32_t runWithCharacteristic(const CharacteristicRequest& request, const char* context,
                              fmt::format_string<const char*, const char*, BleAddress> failureFormat, Body&& body,
                              Before&& before = {}) noexcept {
    bool converted = false;
    FoundCharacteristic found;
    try {
        before();
        lookUpCharacteristic(request, found, converted);
        if (found.code != 0) return found.code;
        return body(found);
    } catch (...) {
        if (failedByTeardown(std::current_exception(), request.address, found.entry)) {
            logDisconnectedDuringCall(request.tag, request.address);
            return result::characteristicAccess::kNotConnected;
        }
        if (converted) {
            reportCaught(request.tag, context, failureFormat, shownText(request.characteristicUuid),
                         shownText(request.serviceUuid), BleAddress{request.address});
        } else {
            reportCaught(context);
        }
        return result::caught::kFailure;
    }
}

}  // namespace vnb
