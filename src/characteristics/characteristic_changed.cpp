// The ValueChanged handler: every notification becomes a CharacteristicChanged
// event. Runs on runtime pool threads, for several characteristics at once.
//
// Of what the handler reads from the runtime, the characteristic's service,
// that service's device and its address, and the two UUIDs stay the same for
// the life of the characteristic object: they are read once per
// characteristic, when the thread keeps no texts for it. The value is read
// for every notification.
#include "characteristics/characteristic_io.hpp"
#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "events/text/notification_text.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";

// The names of `sender`, or false (logged) when the characteristic no longer
// leads to a service or a device.
bool readNames(const rt::Ref<rt::IGattCharacteristic>& sender, CharacteristicNames& names) {
    const auto service = sender->Service();
    if (!service) {
        logMessage(3, kChangeTag, "Notification dropped: the characteristic no longer belongs to a service");
        return false;
    }
    const auto device = service->Device();
    if (!device) {
        logMessage(3, kChangeTag, "Notification dropped: the characteristic's service no longer has a device");
        return false;
    }
    names.address = device->BluetoothAddress();
    names.service = service->Uuid();
    names.characteristic = sender->Uuid();
    return true;
}

}  // namespace

void onDataReceivedCPP(const rt::Ref<rt::IGattCharacteristic>& sender,
                       const rt::Ref<rt::IGattValueChangedEventArgs>& args) noexcept {
    try {
        if (!sender || !args) return;
        const auto value = args->CharacteristicValue();
        const uint32_t length = value ? value->Length() : 0;
        reportNotification(sender, &readNames, length > 0 ? value->data() : nullptr, length);
    } catch (...) {
        if (isDisconnectedFailure(std::current_exception())) {
            // The device was disconnected while this notification was on its way.
            logMessage(3, kChangeTag, "Notification dropped: its device was disconnected");
            return;
        }
        reportCaughtAt(1, kChangeTag, "onDataReceivedCPP", "Error (Exception) occurred during serialization");
    }
}

}  // namespace vnb
