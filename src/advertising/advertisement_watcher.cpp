// Starting and stopping the watcher, and the platform's report of its stop.
//
// `watcherLock` serialises the two exports. The current state is published
// through `current`, guarded by its own short lock that onStopped also
// takes: onStopped may run while an export holds watcherLock (Stop can raise
// it before returning), so it must not wait for that lock. Whoever detaches a
// state from `current` (onStopped for the watcher that raised it, or a new
// start replacing it) tears it down; exports that still hold the shared
// state keep it alive until they return.
//
// A state a new start replaced keeps its Stopped registration until the
// platform reports that watcher's stop, so that the stop of a scan the host
// ended, or the platform ended, still reaches the host once (a stop the
// start itself caused reports nothing); `retiring` holds it meanwhile.
#include "advertising/advertisement_watcher.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "advertising/advertisement_capture.hpp"
#include "events/event_message.hpp"
#include "events/guard.hpp"
#include "frame/handler_gate.hpp"
#include "frame/log.hpp"
#include "frame/runtime_calls.hpp"
#include "radio/adapter_status.hpp"

namespace vnb {
namespace {

constexpr const char* kStartTag = "NATIVE:startBLEAdvertisementWatcher";
constexpr const char* kStopTag = "NATIVE:stopBLEAdvertisementWatcher";
constexpr const char* kStoppedTag = "NATIVE:onStopped";
constexpr const char* kUnregisterContext = "stopBLEAdvertisementWatcher (unregister event handler)";
constexpr int32_t kStarted = result::startBLEAdvertisementWatcher::kStarted;
constexpr int32_t kStopDone = result::stopBLEAdvertisementWatcher::kStopped;
constexpr int32_t kCaughtFailure = result::caught::kFailure;

ScanningState& scanning() { return libraryScanning(); }

// Whether this thread holds watcherLock: a closeNative from the log sink
// inside the start or stop export must not wait for its own thread.
constinit thread_local bool holdsWatcherLock = false;

class WatcherLockHeld {
public:
    WatcherLockHeld() : lock_(scanning().watcherLock) { holdsWatcherLock = true; }
    ~WatcherLockHeld() { holdsWatcherLock = false; }
    WatcherLockHeld(const WatcherLockHeld&) = delete;
    WatcherLockHeld& operator=(const WatcherLockHeld&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

// Every state there is, current and retiring, detached in one step.
std::vector<std::shared_ptr<AdvertisementWatcherState>> detachAllStates() {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    auto states = std::move(s.retiring);
    s.retiring.clear();
    if (s.current) states.push_back(std::move(s.current));
    return states;
}

void publish(std::shared_ptr<AdvertisementWatcherState> state) {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    s.current = std::move(state);
}

// Moves the current state to `retiring` in one step, so that its Stopped
// finds it in one place or the other.
std::shared_ptr<AdvertisementWatcherState> retireCurrentState() {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    if (s.current) s.retiring.push_back(s.current);
    return std::move(s.current);
}

std::shared_ptr<AdvertisementWatcherState> detachRetiring(const rt::IBluetoothLEAdvertisementWatcher* watcher) {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    auto it = std::find_if(s.retiring.begin(), s.retiring.end(),
                           [&](const auto& state) { return state->watcher.get() == watcher; });
    if (it == s.retiring.end()) return nullptr;
    auto state = std::move(*it);
    s.retiring.erase(it);
    return state;
}

// Detaches the current state only if it belongs to `watcher`.
std::shared_ptr<AdvertisementWatcherState> detachIfWatcher(const rt::IBluetoothLEAdvertisementWatcher* watcher) {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    if (!s.current || s.current->watcher.get() != watcher) return nullptr;
    return std::move(s.current);
}

// Removes both registrations; their failures are reported and do not stop
// the teardown.
void unregisterHandlers(AdvertisementWatcherState& state) noexcept {
    try {
        if (state.watcher) {
            state.watcher->Received(state.receivedToken);
            state.watcher->Stopped(state.stoppedToken);
        }
        logMessage(3, kStopTag, "Callback for Advertisementwatcher deactivated");
    } catch (...) {
        reportCaught(kStopTag, kUnregisterContext,
                     "Error (Exception) occurred when deactivating callback for Advertisementwatcher");
    }
}

void releaseState(std::shared_ptr<AdvertisementWatcherState> state) noexcept {
    unregisterHandlers(*state);
    // The watcher goes with the last holder of the state, which may be an
    // export still using it.
    state.reset();
    logMessage(2, kStopTag, "Advertisementwatcher Datastructure cleared");
}

// A start while a state is current ends the earlier watcher first: one
// watcher at a time. Its handlers stay until its Stopped arrives (onStopped
// then tears it down), or go at once when it cannot be stopped.
void retireCurrent() noexcept {
    auto earlier = retireCurrentState();
    if (!earlier) return;
    try {
        if (!earlier->stopRequested.load()) {
            earlier->stoppedByRestart.store(true);
            earlier->watcher->Stop();
            logMessage(3, kStopTag, "Advertisementwatcher stopped");
        }
        return;
    } catch (...) {
        reportCaught(kStopTag, "stopBLEAdvertisementWatcher",
                     "Error (Exception) occurred when stopping Advertisementwatcher");
    }
    if (auto state = detachRetiring(earlier->watcher.get())) releaseState(std::move(state));
}

rt::Ref<rt::IBluetoothSignalStrengthFilter> makeFilter(const WatcherSettings& settings) {
    auto boxes = getStatics<rt::IPropertyValueStatics>(rt::class_name::PropertyValue);
    auto filter = activateInstance<rt::IBluetoothSignalStrengthFilter>(rt::class_name::BluetoothSignalStrengthFilter);
    filter->InRangeThresholdInDBm(rt::as<rt::IReference<int16_t>>(boxes->CreateInt16(settings.inRangeThresholdDbm)));
    filter->OutOfRangeThresholdInDBm(
        rt::as<rt::IReference<int16_t>>(boxes->CreateInt16(settings.outOfRangeThresholdDbm)));
    filter->SamplingInterval(
        rt::as<rt::IReference<rt::TimeSpan>>(boxes->CreateTimeSpan(rt::TimeSpan{settings.samplingIntervalTicks()})));
    return filter;
}

void registerHandlers(AdvertisementWatcherState& state) {
    using Watcher = rt::IBluetoothLEAdvertisementWatcher;
    handler_gate::open();
    state.receivedToken = state.watcher->Received(gatedHandler<Watcher::ReceivedHandler>(
        [](const rt::Ref<Watcher>&, const rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>& args) {
            onAdvertisementReceived(args);
        }));
    state.stoppedToken = state.watcher->Stopped(gatedHandler<Watcher::StoppedHandler>(&onStopped));
}

int32_t startLocked(const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm, int32_t samplingMs) {
    logf(2, kStartTag, "Starting device watcher with filter '{}'", filter ? filter : "");
    retireCurrent();
    auto state = std::make_shared<AdvertisementWatcherState>();
    bool published = false;
    try {
        state->watcher =
            activateInstance<rt::IBluetoothLEAdvertisementWatcher>(rt::class_name::BluetoothLEAdvertisementWatcher);
        state->watcher->ScanningMode(rt::BluetoothLEScanningMode::Active);
        state->settings = fixWatcherSettings(inRangeDbm, outOfRangeDbm, samplingMs);
        state->watcher->SignalStrengthFilter(makeFilter(state->settings));
        logMessage(4, kStartTag, "Advertisementwatcher Datastructure created");
        registerHandlers(*state);
        logMessage(4, kStartTag, "Callback for Advertisementwatcher set");
        // Published before Start: the platform may report the stop at once.
        publish(state);
        published = true;
        state->watcher->Start();
        logMessage(2, kStartTag, "Advertisementwatcher started");
        return kStarted;
    } catch (...) {
        reportCaught(kStartTag, "startBLEAdvertisementWatcher", "Exception when starting Advertisementwatcher");
    }
    // A failed start leaves nothing behind: no registration, no watcher. Once
    // published, the state is torn down by whoever detaches it.
    if (!published || detachIfWatcher(state->watcher.get())) releaseState(std::move(state));
    return kCaughtFailure;
}

// The stopped-event payload: int32 error, uint32 text length with its zero, text.
void reportStop(bool requestedWithoutError, rt::BluetoothError error) {
    const auto code = static_cast<int32_t>(error);
    std::string text;
    if (requestedWithoutError) {
        text = "Device watcher stopped, no error";
        logMessage(1, kStoppedTag, text.c_str());
    } else {
        text = "Device watcher stopped, error " + std::to_string(code);
    }
    PayloadWriter payload(8 + text.size() + 1);
    payload.i32(code).lengthPrefixedText(text);
    payload.push(requestedWithoutError ? WatcherStopped : WatcherStoppedWithError);
}

// The current state, shared: it stays alive while the caller holds it.
std::shared_ptr<AdvertisementWatcherState> currentWatcherState() {
    auto& s = scanning();
    std::lock_guard lock(s.currentMutex);
    return s.current;
}

}  // namespace

int32_t startAdvertisementWatcher(const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm,
                                  int32_t samplingMs) noexcept {
    int32_t status = kCaughtFailure;
    try {
        status = getBluetoothAdapterStatus();
        if (status != result::checkBluetooth::kOn) {
            logf(1, kStartTag, "Bluetooth is not available {}", status);
            return status;
        }
        const WatcherLockHeld lock;
        return startLocked(filter, inRangeDbm, outOfRangeDbm, samplingMs);
    } catch (...) {
        reportCaught(kStartTag, "startBLEAdvertisementWatcher", "Exception when starting Advertisementwatcher");
        return kCaughtFailure;
    }
}

int32_t stopAdvertisementWatcher() noexcept {
    const WatcherLockHeld lock;
    auto state = currentWatcherState();
    if (!state) return kStopDone;
    try {
        state->stopRequested.store(true);
        state->watcher->Stop();
        logMessage(3, kStopTag, "Advertisementwatcher stopped");
        return kStopDone;
    } catch (...) {
        state->stopRequested.store(false);
        reportCaught(kStopTag, "stopBLEAdvertisementWatcher",
                     "Error (Exception) occurred when stopping Advertisementwatcher");
        return kCaughtFailure;
    }
}

void stopScanForShutdown() noexcept {
    if (holdsWatcherLock) {
        logMessage(1, kStopTag, "The scan is being started or stopped on this thread; closeNative leaves it");
        return;
    }
    try {
        const WatcherLockHeld lock;
        for (auto& state : detachAllStates()) {
            try {
                // Detached already: a Stopped that Stop raises finds no state.
                if (!state->stoppedByRestart.load() && !state->stopRequested.exchange(true)) {
                    state->watcher->Stop();
                    logMessage(3, kStopTag, "Advertisementwatcher stopped");
                }
            } catch (...) {
                reportCaught(kStopTag, "stopBLEAdvertisementWatcher",
                             "Error (Exception) occurred when stopping Advertisementwatcher");
            }
            releaseState(std::move(state));
        }
    } catch (...) {
        reportCaught(kStopTag, "closeNative", "Error (Exception) occurred stopping the scan");
    }
}

void onStopped(const rt::Ref<rt::IBluetoothLEAdvertisementWatcher>& sender,
               const rt::Ref<rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs>& args) noexcept {
    auto state = detachIfWatcher(sender.get());
    if (!state) state = detachRetiring(sender.get());
    if (!state) return;  // reported already, or torn down by a start that could not stop it
    try {
        const auto error = args ? args->Error() : rt::BluetoothError::OtherError;
        const bool requested = state->stopRequested.exchange(false);
        const bool success = error == rt::BluetoothError::Success;
        if (!(state->stoppedByRestart.load() && !requested && success)) reportStop(requested && success, error);
    } catch (...) {
        reportCaught(kStoppedTag, "onStopped",
                     "Error (Exception) occurred when reporting the stop of Advertisementwatcher");
    }
    releaseState(std::move(state));
}

}  // namespace vnb
