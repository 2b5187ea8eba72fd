// The system bus as this runtime sees it: one connection to BlueZ (absent
// when there is no system bus, and lost when the bus goes), the object tree
// it keeps current while bluetoothd owns its name, calls with deadlines, and
// change notifications delivered on the event lanes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "change_routes.hpp"
#include "event_pump.hpp"
#include "object_tree.hpp"

namespace vbz {

inline constexpr const char* kBluezService = "org.bluez";

// One change BlueZ signalled. For added and removed objects `interfaces`
// names the interfaces; for changed properties it holds the one interface
// and `properties` the names that changed. `state` is what the touched
// interfaces held right after this change: the added interfaces; for
// changed properties the values the signal brought, and for a device all
// its properties (an advertisement's record is made of them). Handlers read
// it, not the tree, so that every event carries the values its own signal
// brought, however far delivery has fallen behind.
struct Change {
    enum class Kind { Added, Removed, PropertiesChanged } kind;
    std::string path;
    std::vector<std::string> interfaces;
    std::vector<std::string> properties;
    Interfaces state;

    bool touches(std::string_view interface, std::string_view property) const;
    // A PropertiesChanged of this property (not an object appearing with it).
    bool changes(std::string_view interface, std::string_view property) const {
        return kind == Kind::PropertiesChanged && touches(interface, property);
    }
    bool removes(std::string_view interface) const { return kind == Kind::Removed && touches(interface, ""); }

    template <class T>
    std::optional<T> get(std::string_view interface, std::string_view name) const {
        const auto found = state.find(interface);
        return found == state.end() ? std::nullopt : valueIn<T>(found->second, name);
    }
};

using ChangeHandler = std::function<void(const Change&)>;

// Delivery runs on one thread per lane, so that a handler held on one lane
// (one waiting for room in a full queue of the host's) never holds back the
// others: received advertisements; attribute values and PDU sizes; link and
// scan state (sessions opening and closing, the watcher's stop).
enum class Lane { Advertisements, Attributes, Links };
inline constexpr size_t kLaneCount = 3;

// How long BlueZ may take: quick questions, and the operations that reach a
// remote device (connecting, attribute reads and writes). A call that gets no
// answer in time is followed by a ping of bluetoothd; when that goes
// unanswered as well, bluetoothd counts as hung and every call fails at once
// until it answers again.
inline constexpr auto kQuickCall = std::chrono::seconds(3);
inline constexpr auto kRemoteCall = std::chrono::seconds(10);
inline constexpr auto kPing = std::chrono::milliseconds(500);

class Bus {
public:
    static Bus& instance();

    // False when there is no system bus, or it has gone: everything then
    // answers as a machine without Bluetooth.
    bool available() const { return connection_ != nullptr && !lost_.load(std::memory_order_acquire); }
    ObjectTree& tree() { return tree_; }

    // Calls a method of a BlueZ object and waits for the reply; throws
    // sdbus::Error (also when there is no bus, or bluetoothd is hung).
    sdbus::MethodReply call(const std::string& path, const std::string& interface, const std::string& method,
                            const std::function<void(sdbus::MethodCall&)>& arguments,
                            std::chrono::microseconds timeout);

    // Reads a property from bluetoothd into the tree, for a change it made
    // without signalling it; announced as a change when the value differs
    // from the one held and no signal changed it meanwhile. True when it
    // did. Throws as call does.
    bool refreshProperty(const std::string& path, const std::string& interface, const std::string& name);

    // Sets a property through org.freedesktop.DBus.Properties.
    void setProperty(const std::string& path, const std::string& interface, const std::string& name,
                     const sdbus::Variant& value);

    // Every change of the object at `path` (or of every object below it)
    // signalled after this call, on the lane's thread, until unsubscribed.
    // A handler may still be running when unsubscribe returns; none starts
    // later.
    uint64_t subscribe(Lane lane, Scope scope, std::string path, ChangeHandler handler);
    void unsubscribe(uint64_t id);

    void post(Lane lane, std::function<void()> task) { pump(lane).post(std::move(task)); }

private:
    struct Subscriber {
        Subscriber(Lane l, ChangeHandler h) : lane(l), handler(std::move(h)) {}
        Lane lane;
        ChangeHandler handler;
        // Cleared by unsubscribe, under subscribersMutex_; read on the lane
        // without it. Release and acquire: a delivery that starts after
        // unsubscribe returned sees it cleared and skips the handler.
        std::atomic<bool> subscribed{true};
    };
    using Subscribers = std::vector<std::shared_ptr<Subscriber>>;
    // A change and the subscribers it reaches, on every lane: one allocation
    // that the lanes' tasks share.
    struct Delivery {
        Change change;
        Subscribers subscribers;  // in the order they subscribed
    };
    // The last deliveries published, held by the loop's thread so that most
    // are freed there, on the thread that made them, once every lane is
    // done with them: a lane's free of the loop's memory contends with the
    // loop's allocations.
    static constexpr size_t kKeptDeliveries = 128;

    Bus();
    EventPump& pump(Lane lane) { return pumps_[static_cast<size_t>(lane)]; }
    void runEventLoop();
    void onSignal(sdbus::Message& message);
    void onOwnerChanged(sdbus::Message& message);
    Properties stateAfter(const std::string& path, const std::string& interface, Properties changed,
                          const std::vector<std::string>& invalidated);
    // Signals are posted quietly, and a sleeping lane woken once the
    // connection has no more input waiting: a burst of signals costs each
    // lane one wake-up. Any other change wakes its lanes at once.
    enum class Wake { Now, OnceIdle };
    void publish(Change change, Wake wake = Wake::Now);
    bool inputWaiting() const;
    void wakeLanes();
    void wakeLanesOnceIdle();
    static void deliver(Lane lane, const Delivery& delivery);
    static std::function<void()> taskFor(Lane lane, std::shared_ptr<const Delivery> delivery);
    void loadObjects();
    void forgetObjects();
    bool answersPing();
    void probeUntilAnswered();
    void stopDelivery();

    std::unique_ptr<sdbus::IConnection> connection_;
    int connectionFd_ = -1;  // polled, never read, to see whether input waits
    std::unique_ptr<sdbus::IProxy> root_;
    // Release on the store, acquire on the loads: a caller that sees the bus
    // lost or bluetoothd hung also sees the tree already emptied or the
    // probe already sent.
    std::atomic<bool> lost_{false};
    std::atomic<bool> unresponsive_{false};
    ObjectTree tree_;
    std::array<EventPump, kLaneCount> pumps_;
    std::mutex subscribersMutex_;
    uint64_t lastSubscriber_ = 0;
    ChangeRoutes<std::shared_ptr<Subscriber>> routes_;
    std::array<std::shared_ptr<const Delivery>, kKeptDeliveries> kept_;  // under subscribersMutex_
    size_t nextKept_ = 0;
};

}  // namespace vbz
