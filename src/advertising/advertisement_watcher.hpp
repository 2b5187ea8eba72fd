// The one advertisement watcher of the library: its state from start until
// the platform reports the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <vostrel_rt/advertisement.hpp>

#include "advertising/watcher_settings.hpp"

namespace vnb {

struct AdvertisementWatcherState {
    rt::Ref<rt::IBluetoothLEAdvertisementWatcher> watcher;
    // Set before Stop is called, so that the stop it causes is seen as asked for.
    std::atomic<bool> stopRequested{false};
    // Set when a new start stopped this watcher: that stop is not reported.
    std::atomic<bool> stoppedByRestart{false};
    WatcherSettings settings;
    rt::event_token receivedToken = 0;
    rt::event_token stoppedToken = 0;
};

// The one watcher as the library's state holds it; advertisement_watcher.cpp
// says how the two locks share the work.
struct ScanningState {
    std::mutex watcherLock;  // serialises the start and stop exports
    std::mutex currentMutex;
    std::shared_ptr<AdvertisementWatcherState> current;                // guarded by currentMutex
    std::vector<std::shared_ptr<AdvertisementWatcherState>> retiring;  // guarded by currentMutex
};

// The library's one, in its state (library/library_state.cpp gives it).
ScanningState& libraryScanning() noexcept;

// result::startBLEAdvertisementWatcher's codes.
int32_t startAdvertisementWatcher(const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm,
                                  int32_t samplingMs) noexcept;
// result::stopBLEAdvertisementWatcher's codes.
int32_t stopAdvertisementWatcher() noexcept;

// closeNative's part: stops the scan and removes the watcher's handlers at
// once (no stop event follows). Skipped, with a line, when this thread is in
// the start or stop export already (a closeNative from the log sink).
void stopScanForShutdown() noexcept;

// The Stopped handler. Acts only when `sender` is the watcher of the current
// state.
void onStopped(const rt::Ref<rt::IBluetoothLEAdvertisementWatcher>& sender,
               const rt::Ref<rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs>& args) noexcept;

}  // namespace vnb
