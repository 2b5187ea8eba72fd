// Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <vostrel_rt/advertisement.hpp>
#include <vostrel_sim/advertisers.hpp>

#include "advertisement/range_filter.hpp"
#include "advertisement/received_args.hpp"
#include "core/event_source.hpp"
#include "core/record.hpp"

namespace sim {

// Declares the watcher as applications see it, plus the entry points through which the simulator
// feeds it. Applications set properties, add handlers and call Start() and Stop(), while the
// registry calls offer() and abort() on started watchers. Instances must be owned by a shared_ptr,
// because raising events and queuing timers rely on shared_from_this() and weak_from_this().
inline constexpr char kWatcherClass[] = "BluetoothLEAdvertisementWatcher";

class AdvertisementWatcher final : public rt::IBluetoothLEAdvertisementWatcher,
                                   public std::enable_shared_from_this<AdvertisementWatcher>,
                                   Tracked<kWatcherClass> {
public:
    rt::BluetoothLEAdvertisementWatcherStatus Status() override;
    rt::BluetoothLEScanningMode ScanningMode() override;
    void ScanningMode(rt::BluetoothLEScanningMode value) override;
    rt::Ref<rt::IBluetoothSignalStrengthFilter> SignalStrengthFilter() override;
    void SignalStrengthFilter(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& value) override;

    rt::event_token Received(ReceivedHandler handler) override;
    void Received(rt::event_token token) override;
    rt::event_token Stopped(StoppedHandler handler) override;
    void Stopped(rt::event_token token) override;

    void Start() override;
    void Stop() override;

    // Runs the filter; raises Received on the calling thread when it passes.
    void offer(const SharedAdvertisement& advertisement, int16_t rssi);
    // Stop raised by the platform on its own: status Aborted.
    void abort(rt::BluetoothError error);

    bool started();
    vsim::WatcherInfo info();

private:
    // `requested` is true for Stop(), where the status still has to move from Stopping to Stopped,
    // and false for abort(), which has already set it.
    void deliverStopped(rt::BluetoothError error, bool requested);
    void scheduleExpiry(uint64_t address, const SharedAdvertisement& advertisement);  // mutex_ held
    void checkExpiry(uint64_t address, const SharedAdvertisement& advertisement);
    void report(const SharedAdvertisement& advertisement, int16_t rssi);

    std::mutex mutex_;
    // Moves from Started through Stopping to Stopped, or from Started directly to Aborted; both
    // ends can be started again.
    rt::BluetoothLEAdvertisementWatcherStatus status_ = rt::BluetoothLEAdvertisementWatcherStatus::Created;
    rt::BluetoothLEScanningMode scanningMode_ = rt::BluetoothLEScanningMode::Passive;
    rt::Ref<rt::IBluetoothSignalStrengthFilter> filter_;
    // Empty until the first Start() and replaced by each later one. It outlives a stop, so its
    // presence does not mean the watcher is running.
    std::optional<RangeFilter> rangeFilter_;
    // Keyed by device address; true while an expiry check is queued.
    std::map<uint64_t, bool> expiryPending_;
    // Counts passed sightings and out of range reports over all runs, whether or not a handler is
    // attached.
    uint64_t reported_ = 0;
    // Includes starts that were aborted at once for lack of a radio.
    uint64_t starts_ = 0;
    EventSource<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementReceivedEventArgs> received_;
    EventSource<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs> stopped_;
};

}  // namespace sim
