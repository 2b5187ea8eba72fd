// The system bus as this runtime sees it: one connection to BlueZ (absent
// when there is no system bus), the object tree it keeps current, calls with
// deadlines, and change notifications delivered on the event pump.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "event_pump.hpp"
#include "object_tree.hpp"

namespace vbz {

inline constexpr const char* kBluezService = "org.bluez";

// One change BlueZ signalled. For added and removed objects `interfaces`
// names the interfaces; for changed properties it holds the one interface
// and `properties` the names that changed.
struct Change {
    enum class Kind { Added, Removed, PropertiesChanged } kind;
    std::string path;
    std::vector<std::string> interfaces;
    std::vector<std::string> properties;

    bool touches(const std::string& interface, const std::string& property) const;
};

using ChangeHandler = std::function<void(const Change&)>;

// How long BlueZ may take: quick questions, and the operations that reach a
// remote device (connecting, attribute reads and writes).
inline constexpr auto kQuickCall = std::chrono::seconds(5);
inline constexpr auto kRemoteCall = std::chrono::seconds(30);

class Bus {
public:
    static Bus& instance();

    // False when there is no system bus: everything then answers as a
    // machine without Bluetooth.
    bool available() const { return connection_ != nullptr; }
    ObjectTree& tree() { return tree_; }

    // Calls a method of a BlueZ object and waits for the reply; throws
    // sdbus::Error (also when there is no bus).
    sdbus::MethodReply call(const std::string& path, const std::string& interface, const std::string& method,
                            const std::function<void(sdbus::MethodCall&)>& arguments,
                            std::chrono::microseconds timeout);

    // Sets a property through org.freedesktop.DBus.Properties.
    void setProperty(const std::string& path, const std::string& interface, const std::string& name,
                     const sdbus::Variant& value);

    // Every change, on the event pump, until unsubscribed. A handler may
    // still be running when unsubscribe returns.
    uint64_t subscribe(ChangeHandler handler);
    void unsubscribe(uint64_t id);

    void post(std::function<void()> task) { pump_.post(std::move(task)); }

private:
    Bus();
    void onSignal(sdbus::Message& message);
    void deliver(const Change& change);
    void loadObjects();

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> root_;
    ObjectTree tree_;
    EventPump pump_;
    std::mutex subscribersMutex_;
    uint64_t lastSubscriber_ = 0;
    std::vector<std::pair<uint64_t, std::shared_ptr<ChangeHandler>>> subscribers_;
};

}  // namespace vbz
