// The GATT surface over the scripted world's device (the test component's
// objects, tests/windows/component): services and characteristics found
// through operations, a write through a buffer of this runtime echoed as a
// notification, whose arguments carry the value and the time it was received
// as the platform's date and time (ticks since 1601), not as a span.
#include <cstdio>

#include "adapters.hpp"
#include "await.hpp"
#include "expect.hpp"
#include "fake_connection.hpp"

namespace {

using fakes::await;
using fakes::failures;
using namespace vwinrt::abi;

template <class T>
T results_of(const rt::Ref<rt::IAsyncOperation<T>>& operation) {
    EXPECT(await(*operation) == rt::AsyncStatus::Completed);
    return operation->GetResults();
}

void a_notification_carries_its_value_and_date() {
    auto* platform_device = new fakes::fake_le_device;  // its service lives as long as the process, as the world's
    const auto device = vwinrt::wrap_le_device(vwinrt::com_ptr<bluetooth::IBluetoothLEDevice>::attach(platform_device));
    const auto service =
        results_of(device->GetGattServicesAsync(rt::BluetoothCacheMode::Uncached))->Services()->GetAt(0);
    const auto characteristics =
        results_of(service->GetCharacteristicsAsync(rt::BluetoothCacheMode::Uncached))->Characteristics();
    const auto notifying = characteristics->GetAt(0);
    const auto writable = characteristics->GetAt(2);

    int calls = 0;
    rt::DateTime received{};
    std::vector<uint8_t> value;
    const rt::event_token token = notifying->ValueChanged(
        [&](const rt::Ref<rt::IGattCharacteristic>& sender, const rt::Ref<rt::IGattValueChangedEventArgs>& args) {
            EXPECT(sender == notifying);
            const auto buffer = args->CharacteristicValue();
            value.assign(buffer->data(), buffer->data() + buffer->Length());
            received = args->Timestamp();
            ++calls;
        });
    fakes::record.cccd = 1;  // Notify, as the descriptor would have been written
    const fakes::bytes written{0x01, 0x02, 0xFE};
    const auto buffer = vwinrt::wrap_buffer(vwinrt::com_ptr<streams::IBuffer>::attach(new fakes::fake_buffer(written)));
    EXPECT(results_of(writable->WriteValueWithResultAsync(buffer))->Status() == rt::GattCommunicationStatus::Success);
    EXPECT(calls == 1);
    EXPECT(value == written);
    EXPECT(received.universalTime == VNB_WORLD_NOTIFICATION_TIME);
    notifying->ValueChanged(token);
    EXPECT(fakes::live_handlers == 0);
}

}  // namespace

int main() {
    const int before = failures;
    a_notification_carries_its_value_and_date();
    std::printf("%s notification: its value, and the date and time it was received\n",
                failures == before ? "ok  " : "FAIL");
    return failures ? 1 : 0;
}
