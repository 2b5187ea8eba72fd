/*
 * Keeps one connection to the system bus, mirrors BlueZ's signals into the object tree and tells
 * subscribers about them. onSignal decodes a signal, updates the tree and posts the change to the
 * pump, where deliver runs the handlers, so the tree is updated before a handler hears of the
 * change. Requests go through call, which blocks its caller until the reply or the deadline.
 * Without a system bus the tree stays empty and call throws.
 */
#include "bus.hpp"

#include <algorithm>
#include <cstdlib>

namespace vbz {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr auto kExitSettle = std::chrono::milliseconds(2000);

}  // namespace

// An added or removed object counts as touching every property of the interfaces it names, since
// its signal lists no single properties. Only PropertiesChanged is compared by property name.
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
        // destroyed at exit: no handler may run into what is gone. Bounded:
        // a handler may be held in a full queue of a host that stopped
        // draining.
        std::atexit([] { Bus::instance().pump_.stopFor(kExitSettle); });
        return made;
    }();
    return *bus;
}

Bus::Bus() {
    try {
        connection_ = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
        // The connection and root proxy stay null, which available() reports. loadObjects is not
        // reached, so it can use the root proxy unchecked.
        return;  // no system bus
    }
    // The match is in place and the event loop running before the objects are requested, so an
    // object that appears while the request is under way still raises a signal here. Signals may
    // therefore reach onSignal before this constructor has returned.
    connection_->addMatch(
        "type='signal',sender='org.bluez'", [this](sdbus::Message& m) { onSignal(m); }, sdbus::floating_slot);
    root_ = sdbus::createProxy(*connection_, kBluezService, "/");
    connection_->enterEventLoopAsync();
    loadObjects();
}

void Bus::loadObjects() {
    try {
        auto call = root_->createMethodCall(kObjectManager, "GetManagedObjects");
        auto reply = root_->callMethod(call, std::chrono::duration_cast<std::chrono::microseconds>(kQuickCall));
        ManagedObjects objects;
        reply >> objects;
        tree_.replaceAll(objects);
    } catch (const sdbus::Error&) {
        // No bluetoothd on the bus: an empty tree, filled by its signals
        // should it start later.
    }
}

sdbus::MethodReply Bus::call(const std::string& path, const std::string& interface, const std::string& method,
                             const std::function<void(sdbus::MethodCall&)>& arguments,
                             std::chrono::microseconds timeout) {
    // Checked first because creating a proxy needs the connection. Callers thus handle a missing
    // bus like any other sdbus::Error.
    if (!connection_) throw sdbus::Error("org.freedesktop.DBus.Error.NoServer", "no system bus");
    auto proxy = sdbus::createProxy(*connection_, kBluezService, path);
    auto call = proxy->createMethodCall(interface, method);
    // An empty function is allowed, for methods that take no arguments.
    if (arguments) arguments(call);
    return proxy->callMethod(call, timeout);
}

void Bus::setProperty(const std::string& path, const std::string& interface, const std::string& name,
                      const sdbus::Variant& value) {
    // The reply carries nothing to return, but waiting for it lets a refusal by BlueZ reach the
    // caller as an exception.
    call(
        path, kProperties, "Set", [&](sdbus::MethodCall& c) { c << interface << name << value; },
        std::chrono::duration_cast<std::chrono::microseconds>(kQuickCall));
}

void Bus::onSignal(sdbus::Message& message) {
    const std::string interface = message.getInterfaceName();
    const std::string member = message.getMemberName();
    Change change{};
    // Each branch reads the whole message before it touches the tree, so a message that fails to
    // decode changes nothing and notifies nobody.
    try {
        if (interface == kObjectManager && member == "InterfacesAdded") {
            sdbus::ObjectPath path;
            Interfaces interfaces;
            message >> path >> interfaces;
            tree_.add(path, interfaces);
            change = {Change::Kind::Added, path, {}, {}};
            for (const auto& entry : interfaces) change.interfaces.push_back(entry.first);
        } else if (interface == kObjectManager && member == "InterfacesRemoved") {
            sdbus::ObjectPath path;
            std::vector<std::string> interfaces;
            message >> path >> interfaces;
            tree_.remove(path, interfaces);
            change = {Change::Kind::Removed, path, interfaces, {}};
        } else if (interface == kProperties && member == "PropertiesChanged") {
            std::string changedInterface;
            Properties changed;
            std::vector<std::string> invalidated;
            message >> changedInterface >> changed >> invalidated;
            const std::string path = message.getPath();
            tree_.change(path, changedInterface, changed, invalidated);
            // Invalidated properties count as changed too. With RSSI changed and TxPower
            // invalidated, the change lists TxPower and RSSI.
            change = {Change::Kind::PropertiesChanged, path, {changedInterface}, invalidated};
            for (const auto& entry : changed) change.properties.push_back(entry.first);
        } else {
            return;
        }
    } catch (const sdbus::Error&) {
        return;  // a signal of another shape than BlueZ documents
    }
    pump_.post([this, change] { deliver(change); });
}

uint64_t Bus::subscribe(ChangeHandler handler) {
    std::lock_guard lock(subscribersMutex_);
    // Ids count up from 1, so 0 is not handed out as the first id.
    subscribers_.emplace_back(++lastSubscriber_, std::make_shared<ChangeHandler>(std::move(handler)));
    return lastSubscriber_;
}

void Bus::unsubscribe(uint64_t id) {
    std::lock_guard lock(subscribersMutex_);
    std::erase_if(subscribers_, [id](const auto& entry) { return entry.first == id; });
}

// Handlers run on a copy of the list with the mutex released, so they may subscribe or unsubscribe
// themselves without blocking on it. The shared pointers keep a handler alive even if it is
// unsubscribed during delivery; it may then still be called once for this change.
void Bus::deliver(const Change& change) {
    std::vector<std::shared_ptr<ChangeHandler>> current;
    {
        std::lock_guard lock(subscribersMutex_);
        for (const auto& entry : subscribers_) current.push_back(entry.second);
    }
    for (const auto& handler : current) (*handler)(change);
}

}  // namespace vbz
