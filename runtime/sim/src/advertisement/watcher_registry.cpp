/*
 * Keeps weak references to the watchers created by activation and passes advertisements and
 * platform stops on to the started ones. Callers work on a snapshot of strong references taken
 * under the registry mutex, so handlers run without that mutex and may create new watchers.
 */
#include "advertisement/watcher_registry.hpp"

#include <algorithm>
#include <mutex>

#include "advertisement/watcher.hpp"

namespace sim {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<AdvertisementWatcher>> watchers;
};

// Never deleted, so it stays usable while other static objects are destroyed at exit.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// A watcher may stop after this check; offer() and abort() therefore test the status again under
// the watcher's own lock.
std::vector<std::shared_ptr<AdvertisementWatcher>> startedWatchers() {
    auto all = liveWatchers();
    std::erase_if(all, [](const auto& w) { return !w->started(); });
    return all;
}

}  // namespace

void registerWatcher(const std::shared_ptr<AdvertisementWatcher>& watcher) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Expired entries are removed here, so the list does not grow with each watcher ever made.
    std::erase_if(r.watchers, [](const auto& w) { return w.expired(); });
    r.watchers.push_back(watcher);
}

std::vector<std::shared_ptr<AdvertisementWatcher>> liveWatchers() {
    std::vector<std::shared_ptr<AdvertisementWatcher>> out;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& weak : r.watchers)
        if (auto w = weak.lock()) out.push_back(std::move(w));
    return out;
}

bool anyWatcherStarted() {
    auto all = liveWatchers();
    return std::any_of(all.begin(), all.end(), [](const auto& w) { return w->started(); });
}

void deliverAdvertisement(const SharedAdvertisement& advertisement, int16_t rssi) {
    for (auto& watcher : startedWatchers()) watcher->offer(advertisement, rssi);
}

void stopStartedWatchers(rt::BluetoothError error) {
    for (auto& watcher : startedWatchers()) watcher->abort(error);
}

}  // namespace sim

namespace vsim {

void stopWatchers(rt::BluetoothError error) { sim::stopStartedWatchers(error); }

std::vector<WatcherInfo> watchers() {
    std::vector<WatcherInfo> out;
    for (auto& watcher : sim::liveWatchers()) out.push_back(watcher->info());
    return out;
}

}  // namespace vsim
