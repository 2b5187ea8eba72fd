/*
 * Runs the life of an advertisement watcher: its status changes, the filtering of what it is
 * offered, and the raising of Received and Stopped. Start() builds a range filter from the
 * configured settings; offer() then passes each sighting through it, and a timer per device
 * address reports devices that fall silent. Stop() and abort() both end in deliverStopped(), which
 * raises Stopped later. Status, range filter and counters share mutex_, which is released before
 * handlers are invoked so that they can call back into the watcher.
 */
#include "advertisement/watcher.hpp"

#include <atomic>
#include <string>

#include <vostrel_rt/activation.hpp>
#include <vostrel_sim/radios.hpp>

#include "advertisement/signal_strength_filter.hpp"
#include "advertisement/watcher_registry.hpp"
#include "core/activation.hpp"
#include "core/faults.hpp"
#include "core/harsh.hpp"
#include "core/held_delivery.hpp"
#include "core/pool.hpp"

namespace sim {
namespace {

using WatcherStatus = rt::BluetoothLEAdvertisementWatcherStatus;

inline constexpr char kStoppedArgsClass[] = "BluetoothLEAdvertisementWatcherStoppedEventArgs";
// Both moments work by matching text: deliverStopped() parks a stop under one of these names, and
// Start() or releaseWatcherStops() announces the same name.
inline constexpr std::string_view kWatcherStartMoment = "a watcher started";
inline constexpr std::string_view kStopsReleasedMoment = "watcher stops released";

std::atomic<bool> holdingStops{false};

// Long enough that a device advertising once a second never flaps out of range.
std::atomic<int64_t> defaultOutOfRangeTimeoutMs{10000};

class StoppedArgs final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs, Tracked<kStoppedArgsClass> {
public:
    explicit StoppedArgs(rt::BluetoothError error) : error_(error) {}
    rt::BluetoothError Error() override {
        enter("BluetoothLEAdvertisementWatcherStoppedEventArgs.Error");
        return error_;
    }

private:
    rt::BluetoothError error_;
};

// A missing filter, or one that is not the simulator's own type, yields just the default timeout.
// The filter's values are copied, so changing the filter later has no effect on a running watcher
// until its next Start(). A timeout of 20,000,000 ticks becomes 2,000,000,000 ns, which is 2 s.
RangeFilter::Settings rangeSettings(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& filter) {
    RangeFilter::Settings s;
    s.outOfRangeTimeout = std::chrono::milliseconds(defaultOutOfRangeTimeoutMs.load());
    auto* ours = dynamic_cast<SignalStrengthFilter*>(filter.get());
    if (!ours) return s;
    auto values = ours->settings();
    s.inRangeThresholdDbm = values.inRangeThresholdDbm;
    s.outOfRangeThresholdDbm = values.outOfRangeThresholdDbm;
    // Ticks are 100 ns.
    if (values.samplingIntervalTicks)
        s.samplingInterval = std::chrono::nanoseconds(*values.samplingIntervalTicks * 100);
    // An unset timeout must not overwrite the default assigned above.
    if (values.outOfRangeTimeoutTicks)
        s.outOfRangeTimeout = std::chrono::nanoseconds(*values.outOfRangeTimeoutTicks * 100);
    return s;
}

}  // namespace

rt::BluetoothLEAdvertisementWatcherStatus AdvertisementWatcher::Status() {
    enter("BluetoothLEAdvertisementWatcher.Status");
    std::lock_guard lock(mutex_);
    return status_;
}

rt::BluetoothLEScanningMode AdvertisementWatcher::ScanningMode() {
    std::lock_guard lock(mutex_);
    return scanningMode_;
}

void AdvertisementWatcher::ScanningMode(rt::BluetoothLEScanningMode value) {
    enter("BluetoothLEAdvertisementWatcher.ScanningMode", "mode=" + std::to_string(static_cast<int32_t>(value)));
    std::lock_guard lock(mutex_);
    scanningMode_ = value;
}

rt::Ref<rt::IBluetoothSignalStrengthFilter> AdvertisementWatcher::SignalStrengthFilter() {
    std::lock_guard lock(mutex_);
    return filter_;
}

void AdvertisementWatcher::SignalStrengthFilter(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& value) {
    enter("BluetoothLEAdvertisementWatcher.SignalStrengthFilter");
    if (!value) throw rt::hresult_error(rt::hr::invalid_arg, u"null filter");
    std::lock_guard lock(mutex_);
    filter_ = value;
}

rt::event_token AdvertisementWatcher::Received(ReceivedHandler handler) {
    enter("BluetoothLEAdvertisementWatcher.add_Received");
    return received_.add(std::move(handler));
}

void AdvertisementWatcher::Received(rt::event_token token) {
    enter("BluetoothLEAdvertisementWatcher.remove_Received", "token=" + std::to_string(token));
    received_.remove(token);
}

rt::event_token AdvertisementWatcher::Stopped(StoppedHandler handler) {
    enter("BluetoothLEAdvertisementWatcher.add_Stopped");
    return stopped_.add(std::move(handler));
}

void AdvertisementWatcher::Stopped(rt::event_token token) {
    enter("BluetoothLEAdvertisementWatcher.remove_Stopped", "token=" + std::to_string(token));
    stopped_.remove(token);
}

// Allowed from Created, Stopped and Aborted. While Stopping it throws, because the pending
// delivery would otherwise set the new run's status to Stopped.
void AdvertisementWatcher::Start() {
    enter("BluetoothLEAdvertisementWatcher.Start");
    {
        std::lock_guard lock(mutex_);
        if (status_ == WatcherStatus::Started || status_ == WatcherStatus::Stopping)
            throw rt::hresult_error(rt::hr::illegal_method_call, u"the watcher is already started");
        // Takes the filter's mutex while mutex_ is held. The order is watcher first, then filter;
        // code that nests them the other way round could deadlock.
        rangeFilter_.emplace(rangeSettings(filter_));
        expiryPending_.clear();
        status_ = WatcherStatus::Started;
        ++starts_;
    }
    // Starting without a usable radio succeeds and then ends at once, as on
    // the platform.
    if (!vsim::bluetoothRadioOn()) abort(rt::BluetoothError::RadioNotAvailable);
    // Reached with the radio off as well, after abort() has handed over its own stop. The lock
    // scope above has to be closed by then, since abort() locks mutex_ itself.
    arrive(kWatcherStartMoment);
}

void AdvertisementWatcher::Stop() {
    enter("BluetoothLEAdvertisementWatcher.Stop");
    {
        std::lock_guard lock(mutex_);
        // Stopping a watcher that is not running does nothing, so a second Stop() raises no second
        // Stopped event.
        if (status_ != WatcherStatus::Started) return;
        status_ = WatcherStatus::Stopping;
    }
    deliverStopped(rt::BluetoothError::Success, true);
}

// Goes straight to Aborted with no Stopping phase, so the watcher can be started again even before
// its Stopped handlers have run. Stop() and abort() both test for Started under the lock, so when
// they race the first one wins and a run ends with one Stopped event.
void AdvertisementWatcher::abort(rt::BluetoothError error) {
    {
        std::lock_guard lock(mutex_);
        if (status_ != WatcherStatus::Started) return;
        status_ = WatcherStatus::Aborted;
    }
    deliverStopped(error, false);
}

// Stopped comes later than the call that causes it: on a pool thread; held
// while a test holds the stops; and under harsh timing now and then only
// after the next watcher has started.
void AdvertisementWatcher::deliverStopped(rt::BluetoothError error, bool requested) {
    // Holds a strong reference, which keeps the watcher alive until its handlers have been called,
    // even if the application has let go of it.
    auto deliver = [self = shared_from_this(), error, requested] {
        // For a requested stop the status becomes Stopped before the handlers run, so a handler
        // may call Start() again. After an abort the status is left alone, because the watcher may
        // have been restarted by now.
        if (requested) {
            std::lock_guard lock(self->mutex_);
            self->status_ = WatcherStatus::Stopped;
        }
        self->stopped_.invoke(self, std::make_shared<StoppedArgs>(error));
    };
    if (holdingStops.load()) {
        holdUntil(std::string(kStopsReleasedMoment), std::move(deliver));
    } else if (harsh::enabled() && harsh::chance(50)) {
        holdUntil(std::string(kWatcherStartMoment), std::move(deliver), harsh::holdLimit());
    } else {
        pool().postAfter(harsh::jitter(), std::move(deliver));
    }
}

// Sightings that arrive when the watcher is not Started are dropped. The filter decides under the
// lock, but the event is raised after it, so a Stop() on another thread can still be followed by a
// Received that had already passed.
void AdvertisementWatcher::offer(const SharedAdvertisement& advertisement, int16_t rssi) {
    {
        std::lock_guard lock(mutex_);
        if (status_ != WatcherStatus::Started || !rangeFilter_) return;
        bool passes = rangeFilter_->offer(advertisement->address, rssi, RangeFilter::Clock::now());
        // Done before the result is tested, so a sighting that is held back still gets its expiry
        // check.
        scheduleExpiry(advertisement->address, advertisement);
        if (!passes) return;
        ++reported_;
    }
    received_.invoke(shared_from_this(), makeReceivedArgs(advertisement, rssi));
}

// Keeps at most one check queued per address in expiryPending_. If the expiry moves from 10 s to
// 15 s while a check is queued, no second one is added: the check at 10 s finds nothing expired
// and queues another for 15 s. The timer holds a weak reference, so it does not keep an abandoned
// watcher alive.
void AdvertisementWatcher::scheduleExpiry(uint64_t address, const SharedAdvertisement& advertisement) {
    auto due = rangeFilter_->nextExpiry(address);
    if (!due || expiryPending_[address]) return;
    expiryPending_[address] = true;
    // Activity: the watcher's own timekeeping, not work a caller waits for.
    pool().postAt(
        *due,
        [weak = weak_from_this(), address, advertisement] {
            if (auto self = weak.lock()) self->checkExpiry(address, advertisement);
        },
        ThreadPool::Work::Activity);
}

void AdvertisementWatcher::checkExpiry(uint64_t address, const SharedAdvertisement& advertisement) {
    {
        std::lock_guard lock(mutex_);
        // Must be cleared before scheduleExpiry() below, which returns at once while the flag is
        // set.
        expiryPending_[address] = false;
        if (status_ != WatcherStatus::Started || !rangeFilter_) return;
        if (!rangeFilter_->expire(address, RangeFilter::Clock::now())) {
            scheduleExpiry(address, advertisement);
            return;
        }
        ++reported_;
    }
    // An expiry reaches the application as an ordinary Received event, told apart by its special
    // strength.
    received_.invoke(shared_from_this(), makeReceivedArgs(advertisement, RangeFilter::kOutOfRangeRssi));
}

bool AdvertisementWatcher::started() {
    std::lock_guard lock(mutex_);
    return status_ == WatcherStatus::Started;
}

vsim::WatcherInfo AdvertisementWatcher::info() {
    vsim::WatcherInfo out;
    rt::Ref<rt::IBluetoothSignalStrengthFilter> filter;
    {
        std::lock_guard lock(mutex_);
        out.status = static_cast<int32_t>(status_);
        out.scanningMode = static_cast<int32_t>(scanningMode_);
        out.reported = reported_;
        out.starts = starts_;
        filter = filter_;
    }
    // Read after mutex_ is released, so these are the filter's current values, which may differ
    // from those the running range filter was built with. The sim:: prefix is needed because
    // inside this class the plain name means the property.
    if (auto* ours = dynamic_cast<sim::SignalStrengthFilter*>(filter.get())) {
        auto values = ours->settings();
        out.hasSignalStrengthFilter = true;
        out.inRangeThresholdDbm = values.inRangeThresholdDbm;
        out.outOfRangeThresholdDbm = values.outOfRangeThresholdDbm;
        out.samplingIntervalTicks = values.samplingIntervalTicks;
        out.outOfRangeTimeoutTicks = values.outOfRangeTimeoutTicks;
    }
    out.receivedHandlers = received_.size();
    out.stoppedHandlers = stopped_.size();
    return out;
}

namespace {

inline constexpr char kWatcherFactoryClass[] = "BluetoothLEAdvertisementWatcherFactory";

// Registers each watcher as it is created; without that, advertisements and platform stops would
// not find it.
class WatcherFactory final : public rt::IActivationFactory, Tracked<kWatcherFactoryClass> {
public:
    rt::Ref<rt::IInspectable> ActivateInstance() override {
        enter("BluetoothLEAdvertisementWatcher.ActivateInstance");
        auto watcher = std::make_shared<AdvertisementWatcher>();
        registerWatcher(watcher);
        return watcher;
    }
};

const ClassRegistration registration{rt::class_name::BluetoothLEAdvertisementWatcher,
                                     [] { return std::make_shared<WatcherFactory>(); }};

}  // namespace

}  // namespace sim

namespace vsim {
// Read when a watcher starts, so watchers already running keep the timeout they have.
void setDefaultOutOfRangeTimeout(std::chrono::milliseconds timeout) {
    sim::defaultOutOfRangeTimeoutMs.store(timeout.count());
}

void holdWatcherStops() { sim::holdingStops.store(true); }

void releaseWatcherStops() {
    // Cleared before the announcement, so that a stop arriving between the two lines is delivered
    // normally instead of being parked for a moment that has just passed.
    sim::holdingStops.store(false);
    sim::arrive(sim::kStopsReleasedMoment);
}
}  // namespace vsim
