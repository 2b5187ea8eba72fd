/*
 * Picks an adapter from the object paths in the bus's tree and counts the users of the scan on
 * each adapter. The first acquire sets the filter and starts the scan, the last release stops it,
 * and those between only move the count. One mutex covers the count and the D-Bus calls, so a
 * start and a stop cannot cross. Each acquire that returns needs one release.
 */
#include "discovery.hpp"

#include <algorithm>

#include "bus.hpp"

namespace vbz {

namespace {

// An adapter's place in the order: its index (hciN), after the text before it.
std::pair<std::string, unsigned long> orderOf(const std::string& path) {
    const size_t digits = path.find_last_not_of("0123456789") + 1;
    if (digits == path.size()) return {path, 0};
    // "/org/bluez/hci10" gives {"/org/bluez/hci", 10}; comparing the index as a number puts 2
    // before 10.
    return {path.substr(0, digits), std::stoul(path.substr(digits))};
}

}  // namespace

std::optional<std::string> bluezAdapter() {
    const auto adapters = Bus::instance().tree().pathsWith(kAdapter);
    const auto first = std::min_element(adapters.begin(), adapters.end(),
                                        [](const auto& a, const auto& b) { return orderOf(a) < orderOf(b); });
    if (first == adapters.end()) return std::nullopt;
    return *first;
}

Discovery& Discovery::instance() {
    // Never deleted, so it outlasts the destructors of other statics.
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
            // InProgress counts as started. Any other error leaves the count at 0, so the next
            // acquire tries again.
            if (e.getName() != "org.bluez.Error.InProgress") throw;
        }
    }
    ++users;
}

void Discovery::release(const std::string& adapter) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(adapter);
    // A release without an acquire is ignored, so the count never goes below 0.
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
