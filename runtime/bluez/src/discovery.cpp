/*
 * Shares one BlueZ discovery per adapter by counting its users: the first acquire starts it, and
 * the release that brings the count to zero stops it. Pair each successful acquire with one
 * release, and do not release after an acquire that threw. The mutex stays held during the D-Bus
 * calls, so other callers wait for a start or stop under way.
 */
#include "discovery.hpp"

#include "bus.hpp"

namespace vbz {

std::optional<std::string> firstAdapter() {
    const auto adapters = Bus::instance().tree().pathsWith(kAdapter);
    if (adapters.empty()) return std::nullopt;
    return adapters.front();
}

Discovery& Discovery::instance() {
    static Discovery* discovery = new Discovery;
    return *discovery;
}

void Discovery::acquire(const std::string& adapter) {
    std::lock_guard lock(mutex_);
    auto& users = users_[adapter];
    if (users == 0) {
        auto& bus = Bus::instance();
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(kQuickCall);
        const std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))},
                                                           {"DuplicateData", sdbus::Variant(true)}};
        try {
            bus.call(
                adapter, kAdapter, "SetDiscoveryFilter", [&](sdbus::MethodCall& c) { c << filter; }, timeout);
        } catch (const sdbus::Error&) {
            // An older BlueZ without filters still discovers, LE among the rest.
        }
        try {
            bus.call(adapter, kAdapter, "StartDiscovery", {}, timeout);
        } catch (const sdbus::Error& e) {
            // Discovery already in progress serves this user as well, so it counts as started.
            if (e.getName() != "org.bluez.Error.InProgress") throw;
        }
    }
    // Reached only once discovery runs; after a failed start the count stays 0 and the next
    // acquire tries again.
    ++users;
}

void Discovery::release(const std::string& adapter) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(adapter);
    if (it == users_.end() || it->second == 0) return;
    if (--it->second > 0) return;
    try {
        Bus::instance().call(adapter, kAdapter, "StopDiscovery", {},
                             std::chrono::duration_cast<std::chrono::microseconds>(kQuickCall));
    } catch (const sdbus::Error&) {
        // Already stopped, or the adapter has gone: nothing left to stop.
    }
}

}  // namespace vbz
