#include "bus.hpp"

#include <poll.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "raw_message.hpp"
#include "trace.hpp"

namespace vbz {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kPeer = "org.freedesktop.DBus.Peer";
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
constexpr auto kExitSettle = std::chrono::milliseconds(2000);
// A lane is woken once this many signals wait for it, even while more input
// waits: a loop that has fallen behind its input never holds them back.
constexpr size_t kLongestBatch = 64;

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

bool Change::touches(std::string_view interface, std::string_view property) const {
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
    connectionFd_ = connection_->getEventLoopPollData().fd;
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
    wakeLanes();
    forgetObjects();
}

// Whether the connection's socket holds input the loop has not read yet.
// Messages sd-bus has read but not yet dispatched are missed: a wake-up
// then comes early, which costs a wake-up and loses nothing.
bool Bus::inputWaiting() const {
    pollfd input{connectionFd_, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

void Bus::wakeLanes() {
    for (auto& lane : pumps_) lane.wake();
}

// On the loop's thread, after every message this runtime handles: the
// other messages that may come last in a burst are the replies to calls,
// whose callers wake the lanes (call(), probeUntilAnswered()).
void Bus::wakeLanesOnceIdle() {
    size_t owed = 0;
    for (auto& lane : pumps_) owed = std::max(owed, lane.sleepingWith());
    if (owed >= kLongestBatch || (owed > 0 && !inputWaiting())) wakeLanes();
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
    wakeLanesOnceIdle();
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
    // The reply may have come last in a burst of signals posted quietly.
    struct WakeAfter {
        Bus& bus;
        ~WakeAfter() { bus.wakeLanes(); }
    } wakeAfter{*this};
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
                wakeLanesOnceIdle();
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

// What a PropertiesChanged leaves for its handlers: nothing when the object
// or interface is unknown; of a device all its properties; else the values
// the signal brought, without those it also invalidated, as the tree holds
// them now.
Properties Bus::stateAfter(const std::string& path, const std::string& interface, Properties changed,
                           const std::vector<std::string>& invalidated) {
    if (interface == kDevice) {
        Properties now;
        tree_.change(path, interface, changed, invalidated, &now);
        return now;
    }
    if (!tree_.change(path, interface, changed, invalidated)) return {};
    for (const auto& name : invalidated) changed.erase(name);
    return changed;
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
    Properties all;
    const bool taken = tree_.changeIfStill(path, interface, name, before, value, &all);
    trace("read {} {}.{}: {}", path, interface, name, taken ? "taken" : "as held, or changed since");
    if (!taken) return false;
    Change change{Change::Kind::PropertiesChanged, path, {interface}, {name}, {}};
    // As for a signal: of a device all its properties, else the value read.
    change.state[interface] = interface == kDevice ? std::move(all) : Properties{{name, value}};
    publish(std::move(change));
    return true;
}

void Bus::onSignal(sdbus::Message& message) {
    struct WakeOnceIdle {
        Bus& bus;
        ~WakeOnceIdle() { bus.wakeLanesOnceIdle(); }
    } wakeOnceIdle{*this};
    const std::string_view interface = interfaceOf(message);
    const std::string_view member = memberOf(message);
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
            trace("added {}", static_cast<const std::string&>(path));
        } else if (interface == kObjectManager && member == "InterfacesRemoved") {
            sdbus::ObjectPath path;
            std::vector<std::string> interfaces;
            message >> path >> interfaces;
            tree_.remove(path, interfaces);
            change = {Change::Kind::Removed, path, interfaces, {}, {}};
            trace("removed {}", static_cast<const std::string&>(path));
        } else if (interface == kProperties && member == "PropertiesChanged") {
            std::string changedInterface;
            std::vector<std::string> invalidated;
            message >> changedInterface;
            Properties changed = readProperties(message);
            message >> invalidated;
            change = {Change::Kind::PropertiesChanged, message.getPath(), {changedInterface}, {}, {}};
            change.properties = invalidated;
            for (const auto& entry : changed) change.properties.push_back(entry.first);
            Properties state = stateAfter(change.path, changedInterface, std::move(changed), invalidated);
            if (tracing())
                trace("changed {} {}: {} (Connected {})", change.path, changedInterface,
                      fmt::join(change.properties, ","), valueIn<bool>(state, "Connected").value_or(false));
            change.state.emplace(std::move(changedInterface), std::move(state));
        } else {
            return;
        }
    } catch (const sdbus::Error&) {
        return;  // a signal of another shape than BlueZ documents
    }
    publish(std::move(change), Wake::OnceIdle);
}

// Posted only to the lanes with a subscriber of the change's path, with
// those subscribers: a lane without one is never woken, and a change costs
// the same whatever the number of objects watched.
void Bus::publish(Change change, Wake wake) {
    auto delivery = std::make_shared<Delivery>();
    std::array<bool, kLaneCount> reached{};
    std::shared_ptr<const Delivery> released;
    {
        std::lock_guard lock(subscribersMutex_);
        routes_.forEachMatch(change.path, [&](const std::shared_ptr<Subscriber>& s) {
            delivery->subscribers.push_back(s);
            reached[static_cast<size_t>(s->lane)] = true;
        });
        if (delivery->subscribers.empty()) return;
        released = std::exchange(kept_[nextKept_], delivery);
        nextKept_ = (nextKept_ + 1) % kKeptDeliveries;
    }
    delivery->change = std::move(change);
    for (size_t lane = 0; lane < kLaneCount; ++lane) {
        if (!reached[lane]) continue;
        auto task = taskFor(static_cast<Lane>(lane), delivery);
        if (wake == Wake::Now)
            pumps_[lane].post(std::move(task));
        else
            pumps_[lane].postQuietly(std::move(task));
    }
}

// A task per lane whose only capture is the delivery, small enough for
// std::function to hold without an allocation of its own.
std::function<void()> Bus::taskFor(Lane lane, std::shared_ptr<const Delivery> delivery) {
    switch (lane) {
        case Lane::Advertisements: return [delivery] { deliver(Lane::Advertisements, *delivery); };
        case Lane::Attributes: return [delivery] { deliver(Lane::Attributes, *delivery); };
        case Lane::Links: break;
    }
    return [delivery] { deliver(Lane::Links, *delivery); };
}

uint64_t Bus::subscribe(Lane lane, Scope scope, std::string path, ChangeHandler handler) {
    std::lock_guard lock(subscribersMutex_);
    // Not make_shared: the count of references, which every change's
    // routing changes on the loop's thread, stays off the cache line that
    // the lane reads.
    routes_.add(++lastSubscriber_, scope, std::move(path),
                std::shared_ptr<Subscriber>(new Subscriber(lane, std::move(handler))));
    return lastSubscriber_;
}

void Bus::unsubscribe(uint64_t id) {
    std::shared_ptr<Subscriber> removed;
    std::lock_guard lock(subscribersMutex_);
    if (routes_.remove(id, removed)) removed->subscribed.store(false, std::memory_order_release);
}

void Bus::deliver(Lane lane, const Delivery& delivery) {
    for (const auto& subscriber : delivery.subscribers)
        if (subscriber->lane == lane && subscriber->subscribed.load(std::memory_order_acquire))
            subscriber->handler(delivery.change);
}

}  // namespace vbz
