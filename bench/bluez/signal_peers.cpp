/*
 * Receives the peer model's PropertiesChanged signals through two client libraries, sd-bus and
 * sdbus-c++, and counts those that carry a characteristic's Value. Each peer adds its match before
 * its event loop starts, then decodes the signals on the loop's thread. Both read the whole signal
 * body and add the value's first byte to a sum, so they do comparable work for each notification.
 * Their destructors stop the loop before the connection goes.
 */
#include "bluez/signal_peers.hpp"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bluez/paced_world.hpp"

namespace paced {
namespace {

// How long a peer's loop waits for traffic before it looks at its stop flag.
constexpr uint64_t kWaitUs = 50'000;

sd_bus* openSystemBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) throw std::runtime_error("no system bus for the peer");
    return bus;
}

uint64_t firstByte(const void* data, size_t size) { return size ? *static_cast<const uint8_t*>(data) : 0; }

}  // namespace

SdBusPeer::SdBusPeer() : bus_(openSystemBus()) {
    if (sd_bus_match_signal(bus_, nullptr, kPeerName, nullptr, kPropertiesInterface, "PropertiesChanged", &onSignal,
                            this) < 0)
        throw std::runtime_error("the peer's match failed");
    // Started last: from here until the join in the destructor only this thread uses bus_, since
    // an sd-bus connection is not meant for use from several threads at once.
    thread_ = std::thread([this] { run(); });
}

SdBusPeer::~SdBusPeer() {
    stop_.store(true, std::memory_order_relaxed);
    // The loop sees the flag after a wait of at most kWaitUs, 50 ms. The bus may be closed only
    // after the join.
    thread_.join();
    sd_bus_flush_close_unref(bus_);
}

void SdBusPeer::run() {
    while (!stop_.load(std::memory_order_relaxed)) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return;
        // Waits only when nothing was left to handle; a positive result means there may be more,
        // so the loop processes again at once.
        if (r == 0) sd_bus_wait(bus_, kWaitUs);
    }
}

// The signal's three arguments, as a client reads them: the interface, the
// changed properties (the value among them) and the invalidated names.
int SdBusPeer::onSignal(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& peer = *static_cast<SdBusPeer*>(self);
    const char* interface = nullptr;
    if (sd_bus_message_read(signal, "s", &interface) < 0 || std::strcmp(interface, kCharacteristicInterface) != 0)
        return 0;
    bool valued = false;
    if (sd_bus_message_enter_container(signal, 'a', "{sv}") < 0) return 0;
    // Gives 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(signal, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(signal, "s", &name) < 0) return 0;
        if (std::strcmp(name, "Value") == 0 && sd_bus_message_enter_container(signal, 'v', "ay") > 0) {
            const void* data = nullptr;
            size_t size = 0;
            if (sd_bus_message_read_array(signal, 'y', &data, &size) < 0) return 0;
            peer.valueSum_ += firstByte(data, size);
            valued = true;
            sd_bus_message_exit_container(signal);
        } else {
            // Also reached when Value holds something other than a byte array. The variant must be
            // passed over, or the entry could not be left.
            sd_bus_message_skip(signal, "v");
        }
        sd_bus_message_exit_container(signal);
    }
    sd_bus_message_exit_container(signal);
    char** invalidated = nullptr;
    if (sd_bus_message_read_strv(signal, &invalidated) >= 0) {
        // sd_bus_message_read_strv allocates the array and each string in it, and leaves both to
        // the caller to free.
        for (char** name = invalidated; name && *name; ++name) free(*name);
        free(invalidated);
    }
    if (valued) peer.received_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

SdBusCppPeer::SdBusCppPeer() : connection_(sdbus::createSystemBusConnection()) {
    const std::string rule = std::string("type='signal',sender='") + kPeerName + "',interface='" +
                             kPropertiesInterface + "',member='PropertiesChanged'";
    // The floating slot ties the match to the connection's lifetime, so there is no handle to
    // keep.
    connection_->addMatch(
        rule, [this](sdbus::Message& signal) { onSignal(signal); }, sdbus::floating_slot);
    connection_->enterEventLoopAsync();
}

// Waits for the loop's thread to end, so no onSignal() runs while the members are destroyed.
SdBusCppPeer::~SdBusCppPeer() { connection_->leaveEventLoop(); }

void SdBusCppPeer::onSignal(sdbus::Message& signal) {
    std::string interface;
    std::map<std::string, sdbus::Variant> changed;
    std::vector<std::string> invalidated;
    try {
        // Extraction follows the order of the signal's arguments. A body or a Value of another
        // type throws sdbus::Error, and that signal is not counted.
        signal >> interface >> changed >> invalidated;
        if (interface != kCharacteristicInterface) return;
        const auto value = changed.find("Value");
        if (value == changed.end()) return;
        const auto bytes = value->second.get<std::vector<uint8_t>>();
        valueSum_ += firstByte(bytes.data(), bytes.size());
    } catch (const sdbus::Error&) {
        return;
    }
    received_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace paced
