#include "bus.hpp"

#include "trace.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace vbz {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kPeer = "org.freedesktop.DBus.Peer";
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
constexpr auto kExitSettle = std::chrono::milliseconds(2000);

// bluetoothd's name changing hands: it started, or it exited.
constexpr const char* kOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.bluez'";

template <class Duration>
std::chrono::microseconds micros(Duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

std::vector<std::string> namesOf(const Interfaces& interfaces) {
    std::vector<std::string> names;
    for (const auto& entry : interfaces) names.push_back(entry.first);
    return names;
}

}  // namespace

bool Change::touches(const std::string& interface, const std::string& property) const {
    if (std::find(interfaces.begin(), interfaces.end(), interface) == interfaces.end()) return false;
    return kind != Kind::PropertiesChanged ||
           std::find(properties.begin(), properties.end(), property) != properties.end();
}

Bus& Bus::instance() {
    // Never destroyed: BlueZ's signals may arrive while the process exits.
    static Bus* bus = [] {
        auto* made = new Bus;
        // Registered at the runtime's first use, after the library's static
        // state exists, so it runs before that state (and a host's sink) is
        // destroyed at exit: no handler may run into what is gone.
        std::atexit([] { Bus::instance().stopDelivery(); });
        return made;
    }();
    return *bus;
}

// Bounded as a whole: a handler may be held in a full queue of a host that
// stopped draining.
void Bus::stopDelivery() {
    const auto deadline = std::chrono::steady_clock::now() + kExitSettle;
    for (auto& lane : pumps_) lane.stopUntil(deadline);
}

Bus::Bus() {
    try {
        connection_ = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
        return;  // no system bus
    }
    connection_->addMatch(
        "type='signal',sender='org.bluez'", [this](sdbus::Message& m) { onSignal(m); }, sdbus::floating_slot);
    connection_->addMatch(
        kOwnerMatch, [this](sdbus::Message& m) { onOwnerChanged(m); }, sdbus::floating_slot);
    root_ = sdbus::createProxy(*connection_, kBluezService, "/");
    std::thread([this] { runEventLoop(); }).detach();
    loadObjects();
}

// sdbus-c++'s loop throws when the connection breaks; on a thread of its own
// that would end the process. Here it ends the loop, and the bus counts as
// gone: no radio, every call fails at once.
void Bus::runEventLoop() {
    try {
        connection_->enterEventLoop();
    } catch (const std::exception& e) {
        // The connection broke.
        trace("event loop ended: {}", e.what());
    }
    lost_.store(true, std::memory_order_release);
    forgetObjects();
}

void Bus::loadObjects() {
    try {
        auto call = root_->createMethodCall(kObjectManager, "GetManagedObjects");
        auto reply = root_->callMethod(call, micros(kQuickCall));
        WireObjects wire;
        reply >> wire;
        ObjectTree::Objects objects;
        for (const auto& [path, interfaces] : wire) objects[path] = decode(interfaces);
        // Not announced as changes: nothing that listens predates them (a
        // scan, a session ended when bluetoothd went), and a late delivery
        // would pass stale state for news.
        tree_.replaceAll(objects);
        trace("loaded {} objects", objects.size());
    } catch (const sdbus::Error& e) {
        // No bluetoothd on the bus: an empty tree, filled when it starts.
        trace("GetManagedObjects failed: {}", e.getName());
    }
}

// Every object BlueZ had is announced as removed: connected devices lose
// their link, a running scan stops for want of a radio.
void Bus::forgetObjects() {
    for (auto& [path, interfaces] : tree_.clear()) publish({Change::Kind::Removed, path, namesOf(interfaces), {}, {}});
}

void Bus::onOwnerChanged(sdbus::Message& message) {
    std::string name, previous, next;
    try {
        message >> name >> previous >> next;
    } catch (const sdbus::Error&) {
        return;
    }
    if (name != kBluezService) return;
    trace("org.bluez owner '{}' -> '{}'", previous, next);
    unresponsive_.store(false, std::memory_order_release);
    if (!previous.empty()) forgetObjects();
    if (!next.empty()) loadObjects();
}

sdbus::MethodReply Bus::call(const std::string& path, const std::string& interface, const std::string& method,
                             const std::function<void(sdbus::MethodCall&)>& arguments,
                             std::chrono::microseconds timeout) {
    if (!available()) {
        trace("refused {}.{} on {}: no bus", interface, method, path);
        throw sdbus::Error("org.freedesktop.DBus.Error.NoServer", "no system bus");
    }
    if (unresponsive_.load(std::memory_order_acquire)) {
        trace("refused {}.{} on {}: bluetoothd counts as hung", interface, method, path);
        throw sdbus::Error(kNoReply, "bluetoothd does not answer");
    }
    auto proxy = sdbus::createProxy(*connection_, kBluezService, path);
    auto call = proxy->createMethodCall(interface, method);
    if (arguments) arguments(call);
    try {
        trace("call {}.{} on {}", interface, method, path);
        auto reply = proxy->callMethod(call, timeout);
        trace("reply {}.{} on {}", interface, method, path);
        return reply;
    } catch (const sdbus::Error& e) {
        trace("error {}.{} on {}: {} ({})", interface, method, path, e.getName(), e.getMessage());
        // A remote operation may time out with bluetoothd well; a daemon
        // that does not even answer a ping is hung.
        if (e.getName() == kNoReply && available() && !answersPing()) {
            unresponsive_.store(true, std::memory_order_release);
            trace("bluetoothd counts as hung");
            probeUntilAnswered();
        }
        throw;
    }
}

bool Bus::answersPing() {
    try {
        auto call = root_->createMethodCall(kPeer, "Ping");
        root_->callMethod(call, micros(kPing));
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

// Pings in the background until bluetoothd answers, or its name changes.
void Bus::probeUntilAnswered() {
    try {
        root_->callMethodAsync("Ping")
            .onInterface(kPeer)
            .withTimeout(micros(kQuickCall))
            .uponReplyInvoke([this](const sdbus::Error* error) {
                if (!error) {
                    unresponsive_.store(false, std::memory_order_release);
                } else if (unresponsive_.load(std::memory_order_acquire) && available()) {
                    probeUntilAnswered();
                }
            });
    } catch (const sdbus::Error&) {
        // The bus has gone: nothing left to probe.
    }
}

void Bus::setProperty(const std::string& path, const std::string& interface, const std::string& name,
                      const sdbus::Variant& value) {
    call(
        path, kProperties, "Set", [&](sdbus::MethodCall& c) { c << interface << name << value; }, micros(kQuickCall));
}

// The answer goes into the tree only if no signal changed the value while
// the question was out: a signal is newer than the answer.
bool Bus::refreshProperty(const std::string& path, const std::string& interface, const std::string& name) {
    const auto before = tree_.value(path, interface, name);
    auto reply = call(
        path, kProperties, "Get", [&](sdbus::MethodCall& c) { c << interface << name; }, micros(kQuickCall));
    sdbus::Variant wire;
    reply >> wire;
    const PropertyValue value = decode(wire);
    auto now = tree_.changeIfStill(path, interface, name, before, value);
    trace("read {} {}.{}: {}", path, interface, name, now ? "taken" : "as held, or changed since");
    if (!now) return false;
    Change change{Change::Kind::PropertiesChanged, path, {interface}, {name}, {}};
    change.state[interface] = std::move(*now);
    publish(std::move(change));
    return true;
}

void Bus::onSignal(sdbus::Message& message) {
    const std::string interface = message.getInterfaceName();
    const std::string member = message.getMemberName();
    // Any word from bluetoothd shows it is alive again.
    unresponsive_.store(false, std::memory_order_release);
    Change change{};
    try {
        if (interface == kObjectManager && member == "InterfacesAdded") {
            sdbus::ObjectPath path;
            WireInterfaces wire;
            message >> path >> wire;
            const Interfaces interfaces = decode(wire);
            tree_.add(path, interfaces);
            change = {Change::Kind::Added, path, namesOf(interfaces), {}, interfaces};
            trace("added {}", std::string(path));
        } else if (interface == kObjectManager && member == "InterfacesRemoved") {
            sdbus::ObjectPath path;
            std::vector<std::string> interfaces;
            message >> path >> interfaces;
            tree_.remove(path, interfaces);
            change = {Change::Kind::Removed, path, interfaces, {}, {}};
            trace("removed {}", std::string(path));
        } else if (interface == kProperties && member == "PropertiesChanged") {
            std::string changedInterface;
            WireProperties wire;
            std::vector<std::string> invalidated;
            message >> changedInterface >> wire >> invalidated;
            const Properties changed = decode(wire);
            const std::string path = message.getPath();
            Properties now = tree_.change(path, changedInterface, changed, invalidated);
            change = {Change::Kind::PropertiesChanged, path, {changedInterface}, invalidated, {}};
            for (const auto& entry : changed) change.properties.push_back(entry.first);
            if (tracing())
                trace("changed {} {}: {} (Connected {})", path, changedInterface, fmt::join(change.properties, ","),
                      valueIn<bool>(now, "Connected").value_or(false));
            change.state[changedInterface] = std::move(now);
        } else {
            return;
        }
    } catch (const sdbus::Error&) {
        return;  // a signal of another shape than BlueZ documents
    }
    publish(std::move(change));
}

void Bus::publish(Change change) {
    auto shared = std::make_shared<const Change>(std::move(change));
    for (size_t lane = 0; lane < kLaneCount; ++lane)
        pumps_[lane].post([this, lane, shared] { deliver(static_cast<Lane>(lane), *shared); });
}

uint64_t Bus::subscribe(Lane lane, ChangeHandler handler) {
    std::lock_guard lock(subscribersMutex_);
    subscribers_.push_back({++lastSubscriber_, lane, std::make_shared<ChangeHandler>(std::move(handler))});
    return lastSubscriber_;
}

void Bus::unsubscribe(uint64_t id) {
    std::lock_guard lock(subscribersMutex_);
    std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

void Bus::deliver(Lane lane, const Change& change) {
    std::vector<std::shared_ptr<ChangeHandler>> current;
    {
        std::lock_guard lock(subscribersMutex_);
        for (const auto& s : subscribers_)
            if (s.lane == lane) current.push_back(s.handler);
    }
    for (const auto& handler : current) (*handler)(change);
}

}  // namespace vbz
