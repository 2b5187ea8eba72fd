// The advertisement watcher as BlueZ discovery on the runtime's adapter: LE
// transport, duplicate data on, so that every advertisement a device sends
// updates its properties; each update of an advertised property is one
// received advertisement, passed through the signal-strength gate.
#include "watcher.hpp"

#include <array>

#include <vostrel_rt/advertisement.hpp>

#include "advertisement.hpp"
#include "bus.hpp"
#include "discovery.hpp"
#include "event_source.hpp"
#include "foundation.hpp"
#include "signal_strength.hpp"

namespace vbz {
namespace {

using rt::BluetoothLEAdvertisementWatcherStatus;

// The device properties an advertisement updates.
constexpr std::array<const char*, 7> kAdvertisedProperties{
    "RSSI", "ManufacturerData", "ServiceData", "AdvertisingData", "TxPower", "Name", "UUIDs"};

class StoppedArgs final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs {
public:
    explicit StoppedArgs(rt::BluetoothError error) : error_(error) {}
    rt::BluetoothError Error() override { return error_; }

private:
    rt::BluetoothError error_;
};

bool isAdvertisement(const Change& change) {
    if (change.kind == Change::Kind::Added) return change.touches(kDevice, "");
    for (const char* property : kAdvertisedProperties)
        if (change.changes(kDevice, property)) return true;
    return false;
}

class Watcher final : public rt::IBluetoothLEAdvertisementWatcher, public std::enable_shared_from_this<Watcher> {
public:
    // No call to BlueZ here: the last reference may go while the process
    // exits. A discovery still running ends when the process leaves the bus,
    // as BlueZ ends the discovery of a client that has gone.
    ~Watcher() override { unsubscribe(); }

    BluetoothLEAdvertisementWatcherStatus Status() override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    rt::BluetoothLEScanningMode ScanningMode() override {
        std::lock_guard lock(mutex_);
        return mode_;
    }
    // BlueZ always scans actively when asked to discover; the mode is kept
    // for the caller to read back.
    void ScanningMode(rt::BluetoothLEScanningMode value) override {
        std::lock_guard lock(mutex_);
        mode_ = value;
    }
    rt::Ref<rt::IBluetoothSignalStrengthFilter> SignalStrengthFilter() override {
        std::lock_guard lock(mutex_);
        return filter_;
    }
    void SignalStrengthFilter(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& value) override {
        std::lock_guard lock(mutex_);
        filter_ = value;
    }

    rt::event_token Received(ReceivedHandler handler) override { return received_.add(std::move(handler)); }
    void Received(rt::event_token token) override { received_.remove(token); }
    rt::event_token Stopped(StoppedHandler handler) override { return stopped_.add(std::move(handler)); }
    void Stopped(rt::event_token token) override { stopped_.remove(token); }

    void Start() override {
        std::lock_guard lock(mutex_);
        if (status_ == BluetoothLEAdvertisementWatcherStatus::Started)
            throw rt::hresult_error(rt::hr::illegal_method_call, u"The watcher has already started");
        const auto adapter = bluezAdapter();
        if (!adapter || !Bus::instance().tree().get<bool>(*adapter, kAdapter, "Powered").value_or(false)) {
            abortLocked(rt::BluetoothError::RadioNotAvailable);
            return;
        }
        try {
            Discovery::instance().acquire(*adapter);
        } catch (const sdbus::Error&) {
            abortLocked(rt::BluetoothError::OtherError);
            return;
        }
        adapter_ = *adapter;
        gate_ = RangeGate(filter_);
        std::weak_ptr<Watcher> weak = shared_from_this();
        // Records and the scan's end travel on different lanes: a record
        // held in the host's full queue never delays the end of the scan.
        advertisements_ =
            Bus::instance().subscribe(Lane::Advertisements, Scope::Below, adapter_, [weak](const Change& change) {
                if (auto self = weak.lock()) self->onAdvertisement(change);
            });
        adapterState_ = Bus::instance().subscribe(Lane::Links, Scope::Object, adapter_, [weak](const Change& change) {
            if (auto self = weak.lock()) self->onAdapterChange(change);
        });
        status_ = BluetoothLEAdvertisementWatcherStatus::Started;
    }

    void Stop() override {
        std::lock_guard lock(mutex_);
        if (status_ != BluetoothLEAdvertisementWatcherStatus::Started) return;
        endLocked(rt::BluetoothError::Success);
    }

private:
    // The adapter powering off or going (with bluetoothd, or the bus) ends
    // the scan for want of a radio.
    void onAdapterChange(const Change& change) {
        std::lock_guard lock(mutex_);
        if (status_ != BluetoothLEAdvertisementWatcherStatus::Started || change.path != adapter_) return;
        const bool removed = change.removes(kAdapter);
        const bool poweredOff =
            change.changes(kAdapter, "Powered") && !change.get<bool>(kAdapter, "Powered").value_or(false);
        if (removed || poweredOff) endLocked(rt::BluetoothError::RadioNotAvailable);
    }

    void onAdvertisement(const Change& change) {
        rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs> args;
        {
            std::lock_guard lock(mutex_);
            if (status_ != BluetoothLEAdvertisementWatcherStatus::Started) return;
            if (change.path.rfind(adapter_ + "/", 0) != 0 || !isAdvertisement(change)) return;
            const auto device = change.state.find(kDevice);
            if (device == change.state.end()) return;
            args = advertisementOf(change.path, device->second);
            if (!args || !gate_.admit(args->BluetoothAddress(), args->RawSignalStrengthInDBm(),
                                      std::chrono::steady_clock::now()))
                return;
        }
        received_.raise(shared_from_this(), args);
    }

    void unsubscribe() {
        for (uint64_t* id : {&advertisements_, &adapterState_})
            if (*id) Bus::instance().unsubscribe(std::exchange(*id, 0));
    }

    // Ends the scan; the Stopped event follows on the event pump, as the
    // platform reports a stop after the call that caused it.
    void endLocked(rt::BluetoothError error) {
        unsubscribe();
        Discovery::instance().release(adapter_);
        abortLocked(error);
    }

    void abortLocked(rt::BluetoothError error) {
        status_ = error == rt::BluetoothError::Success ? BluetoothLEAdvertisementWatcherStatus::Stopped
                                                       : BluetoothLEAdvertisementWatcherStatus::Aborted;
        std::weak_ptr<Watcher> weak = shared_from_this();
        Bus::instance().post(Lane::Links, [weak, error] {
            if (auto self = weak.lock()) self->stopped_.raise(self, std::make_shared<StoppedArgs>(error));
        });
    }

    std::mutex mutex_;
    BluetoothLEAdvertisementWatcherStatus status_ = BluetoothLEAdvertisementWatcherStatus::Created;
    rt::BluetoothLEScanningMode mode_ = rt::BluetoothLEScanningMode::Passive;
    rt::Ref<rt::IBluetoothSignalStrengthFilter> filter_;
    std::string adapter_;
    uint64_t advertisements_ = 0;
    uint64_t adapterState_ = 0;
    RangeGate gate_;
    EventSource<ReceivedHandler> received_;
    EventSource<StoppedHandler> stopped_;
};

}  // namespace

rt::Ref<rt::IInspectable> watcherFactory() {
    return defaultFactory([]() -> rt::Ref<rt::IInspectable> { return std::make_shared<Watcher>(); });
}

rt::Ref<rt::IInspectable> signalStrengthFilterFactory() {
    return defaultFactory([]() -> rt::Ref<rt::IInspectable> { return makeSignalStrengthFilter(); });
}

}  // namespace vbz
