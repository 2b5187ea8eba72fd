// The notification handler when the runtime hands it a characteristic that
// no longer leads to its device: the notification is dropped, nothing fails.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VostrelNativeBLE.h"
#include "characteristics/characteristic_io.hpp"
#include "events/queues.hpp"

namespace vnb {
namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

void VNB_CALL keepLine(uint8_t level, const char* tag, const char* message) {
    std::lock_guard lock(linesMutex);
    lines.push_back(std::to_string(level) + " " + tag + " " + message);
}

struct FakeBuffer final : rt::IBuffer {
    std::vector<uint8_t> bytes{1, 2, 3};
    uint32_t Length() override { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* data() override { return bytes.data(); }
};

struct FakeArgs final : rt::IGattValueChangedEventArgs {
    rt::Ref<rt::IBuffer> CharacteristicValue() override { return std::make_shared<FakeBuffer>(); }
    rt::TimeSpan Timestamp() override { return {}; }
};

struct FakeService final : rt::IGattDeviceService {
    rt::guid Uuid() override { return {}; }
    rt::Ref<rt::IBluetoothLEDevice> Device() override { return nullptr; }  // the device is gone
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        rt::BluetoothCacheMode) override {
        return nullptr;
    }
    void Close() override {}
};

struct FakeCharacteristic final : rt::IGattCharacteristic {
    rt::Ref<rt::IGattDeviceService> service;
    rt::guid Uuid() override { return {}; }
    rt::GattCharacteristicProperties CharacteristicProperties() override { return 16; }
    rt::Ref<rt::IGattDeviceService> Service() override { return service; }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> WriteValueWithResultAsync(
        const rt::Ref<rt::IBuffer>&) override {
        return nullptr;
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> ReadValueAsync() override { return nullptr; }
    rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue) override {
        return nullptr;
    }
    rt::event_token ValueChanged(ValueChangedHandler) override { return 1; }
    void ValueChanged(rt::event_token) override {}
};

TEST(CharacteristicChangedHandler, DropsANotificationThatNoLongerLeadsToADevice) {
    setLogCallback(&keepLine);
    struct Case {
        const char* what;
        rt::Ref<rt::IGattDeviceService> service;
        std::string line;
    };
    const Case cases[] = {
        {"no service", nullptr,
         "3 NATIVE:onCharacteristicChange Notification dropped: the characteristic no longer belongs to a service"},
        {"no device", std::make_shared<FakeService>(),
         "3 NATIVE:onCharacteristicChange Notification dropped: the characteristic's service no longer has a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        auto characteristic = std::make_shared<FakeCharacteristic>();
        characteristic->service = c.service;
        onDataReceivedCPP(characteristic, std::make_shared<FakeArgs>());
        std::lock_guard lock(linesMutex);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        QueuedMessage message;
        EXPECT_FALSE(eventQueue().tryPop(message));
        EXPECT_FALSE(errorEventQueue().tryPop(message));
    }
    setLogCallback(nullptr);
}

}  // namespace
}  // namespace vnb
