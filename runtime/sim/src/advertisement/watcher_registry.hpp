// The advertisement watchers alive in the process, and how advertisements
// and platform-raised stops reach the started ones.
#pragma once

#include <memory>
#include <vector>

#include <vostrel_rt/bluetooth.hpp>

#include "advertisement/received_args.hpp"

namespace sim {

class AdvertisementWatcher;

void registerWatcher(const std::shared_ptr<AdvertisementWatcher>& watcher);
std::vector<std::shared_ptr<AdvertisementWatcher>> liveWatchers();

bool anyWatcherStarted();

// On the calling (pool) thread: every started watcher filters it and, when it
// passes, raises Received.
void deliverAdvertisement(const SharedAdvertisement& advertisement, int16_t rssi);

// Ends every started watcher as the platform does on its own.
void stopStartedWatchers(rt::BluetoothError error);

}  // namespace sim
