// GattDeviceService objects and the results of the two discoveries.
#include "devices/gatt_service.hpp"

#include "core/async_operation.hpp"
#include "core/values.hpp"
#include "devices/closable.hpp"

namespace sim {

namespace {

inline constexpr char kServiceClass[] = "GattDeviceService";
inline constexpr char kCharacteristicsResultClass[] = "GattCharacteristicsResult";

// A snapshot of one discovery: the status and the list are fixed at construction, and repeated
// calls return the same view.
class CharacteristicsResult final : public rt::IGattCharacteristicsResult, Tracked<kCharacteristicsResultClass> {
public:
    CharacteristicsResult(rt::GattCommunicationStatus status, std::vector<rt::Ref<rt::IGattCharacteristic>> items)
        : status_(status), list_(makeVectorView(std::move(items), "GattCharacteristicsResult.Characteristics")) {}
    rt::GattCommunicationStatus Status() override {
        enter("GattCharacteristicsResult.Status");
        return status_;
    }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> Characteristics() override {
        enter("GattCharacteristicsResult.Characteristics");
        return list_;
    }

private:
    rt::GattCommunicationStatus status_;
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> list_;
};

class GattServiceFake final : public rt::IGattDeviceService, Tracked<kServiceClass> {
public:
    GattServiceFake(std::shared_ptr<DeviceModel> model, size_t index, rt::Ref<rt::IBluetoothLEDevice> device)
        : model_(std::move(model)), index_(index), device_(std::move(device)) {}

    // Called right after construction, since no shared pointer to the object exists inside its
    // constructor. It is kept weak so that the object doesn't keep itself alive.
    void setSelf(const std::shared_ptr<GattServiceFake>& self) { self_ = self; }

    rt::guid Uuid() override {
        closed_.enterOpen("GattDeviceService.Uuid");
        return model_->services[index_].uuid;
    }
    rt::Ref<rt::IBluetoothLEDevice> Device() override {
        closed_.enterOpen("GattDeviceService.Device");
        return device_;
    }
    // Whether the cache answers is decided at the call, but the device's status is read when the
    // lambda runs, so a change during the latency still counts. The lambda captures copies and not
    // `this`, so the service object may be destroyed meanwhile. For example, a first Cached call
    // asks the device and, on Success, sets the flag; a second one then succeeds from the cache
    // even if the status has become Unreachable.
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        rt::BluetoothCacheMode cacheMode) override {
        closed_.throwIfClosed();
        auto answer = discoveryAnswer(*model_, cacheMode, model_->characteristicsCached.load());
        return startAsync<rt::Ref<rt::IGattCharacteristicsResult>>(
            "GattDeviceService.GetCharacteristicsAsync", cacheModeText(cacheMode),
            [model = model_, index = index_, self = self_, answer]() -> rt::Ref<rt::IGattCharacteristicsResult> {
                auto status =
                    answer.fromCache ? rt::GattCommunicationStatus::Success : model->characteristicDiscoveryStatus();
                std::vector<rt::Ref<rt::IGattCharacteristic>> items;
                if (status == rt::GattCommunicationStatus::Success) {
                    // The flag belongs to the device and not to this service, so one successful
                    // discovery lets Cached calls on its other services answer from the cache too.
                    // A failed one leaves the flag as it was and returns an empty list.
                    model->characteristicsCached.store(true);
                    // Characteristics get only a weak link to their service, which is empty if the
                    // service object has gone by now.
                    std::weak_ptr<rt::IGattDeviceService> service = self.lock();
                    for (const auto& state : model->services[index].characteristics)
                        items.push_back(makeCharacteristicObject(state, service));
                }
                return std::make_shared<CharacteristicsResult>(status, std::move(items));
            },
            answer.latency);
    }
    void Close() override {
        enter("GattDeviceService.Close");
        closed_.close();
    }

private:
    std::shared_ptr<DeviceModel> model_;
    // A position in the model's services, valid for the object's life because the list is fixed
    // once the world is loaded and model_ keeps it alive.
    size_t index_;
    rt::Ref<rt::IBluetoothLEDevice> device_;
    std::weak_ptr<GattServiceFake> self_;
    ClosedFlag closed_;
};

}  // namespace

// Each call makes new objects, so closing a service from one discovery doesn't close the one from
// another. They share the model, and with it the characteristic states.
std::vector<rt::Ref<rt::IGattDeviceService>> makeServiceObjects(const std::shared_ptr<DeviceModel>& model,
                                                                const rt::Ref<rt::IBluetoothLEDevice>& device) {
    std::vector<rt::Ref<rt::IGattDeviceService>> services;
    for (size_t i = 0; i < model->services.size(); ++i) {
        auto service = std::make_shared<GattServiceFake>(model, i, device);
        service->setSelf(service);
        services.push_back(service);
    }
    return services;
}

// Cached mode with an unfilled cache falls through to the device, just as Uncached does: with a
// latency of 500 µs both give {false, 500 µs}, while a filled cache gives {true, -1 µs}.
DiscoveryAnswer discoveryAnswer(const DeviceModel& model, rt::BluetoothCacheMode mode, bool cached) {
    if (mode == rt::BluetoothCacheMode::Cached && cached) return {true, std::chrono::microseconds(-1)};
    return {false, model.latency()};
}

std::string cacheModeText(rt::BluetoothCacheMode mode) {
    switch (mode) {
        case rt::BluetoothCacheMode::Cached: return "cacheMode=Cached";
        case rt::BluetoothCacheMode::Uncached: return "cacheMode=Uncached";
    }
    // Reached by values outside the enum, which are recorded as numbers: 7 gives "cacheMode=7".
    return "cacheMode=" + std::to_string(static_cast<int32_t>(mode));
}

}  // namespace sim
