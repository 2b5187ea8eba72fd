// What BlueZ's object manager has told us: every object's interfaces and
// their properties, kept current from InterfacesAdded, InterfacesRemoved and
// PropertiesChanged, and emptied when BlueZ goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "property_value.hpp"

namespace vbz {

inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kService = "org.bluez.GattService1";
inline constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

// Kept by the tree beside BlueZ's own properties of a device: its UUIDs as
// last reported while it was not connected. BlueZ adds the services it
// resolves over a connection to UUIDs; these are the advertised ones.
inline constexpr const char* kAdvertisedUuids = ".AdvertisedUUIDs";

class ObjectTree {
public:
    using Objects = std::map<std::string, Interfaces>;

    void replaceAll(const Objects& objects);
    void add(const std::string& path, const Interfaces& interfaces);
    void remove(const std::string& path, const std::vector<std::string>& interfaces);
    // False when the object or the interface is unknown. `now`, when given,
    // receives all the interface's properties after the change.
    bool change(const std::string& path, const std::string& interface, const Properties& changed,
                const std::vector<std::string>& invalidated, Properties* now = nullptr);
    // Sets one property to `value` if it still holds `expected` (nullopt:
    // absent) and differs from `value`; false when nothing changed. `now`,
    // when given, receives all the interface's properties after the change.
    bool changeIfStill(const std::string& path, const std::string& interface, const std::string& name,
                       const std::optional<PropertyValue>& expected, const PropertyValue& value,
                       Properties* now = nullptr);
    // Forgets everything; returns what it held.
    Objects clear();

    // Paths of the objects that have the interface, in path order (which is
    // BlueZ's order of attributes by handle).
    std::vector<std::string> pathsWith(const std::string& interface);
    bool has(const std::string& path, const std::string& interface);

    // A property's value when present and of type T.
    template <class T>
    std::optional<T> get(const std::string& path, const std::string& interface, const std::string& name) {
        std::lock_guard lock(mutex_);
        const Properties* properties = find(path, interface);
        return properties ? valueIn<T>(*properties, name) : std::nullopt;
    }

    // The value whatever its type; nullopt when absent.
    std::optional<PropertyValue> value(const std::string& path, const std::string& interface, const std::string& name) {
        std::lock_guard lock(mutex_);
        const Properties* properties = find(path, interface);
        if (!properties) return std::nullopt;
        const auto found = properties->find(name);
        return found == properties->end() ? std::nullopt : std::optional<PropertyValue>(found->second);
    }

    // The value, or T's empty value when absent.
    template <class T>
    T valueOr(const std::string& path, const std::string& interface, const std::string& name) {
        return get<T>(path, interface, name).value_or(T{});
    }

    // Waits until `holds` is true (asked again after every change) or the
    // deadline passes; returns the last answer.
    bool waitUntil(const std::function<bool()>& holds, std::chrono::steady_clock::duration timeout);

private:
    const Properties* find(const std::string& path, const std::string& interface);
    bool editInterface(const std::string& path, const std::string& interface,
                       const std::function<bool(Properties&)>& edit, Properties* now);
    static void noteAdvertisedUuids(Properties& device);
    void changed();

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;  // counts changes
    Objects objects_;
};

}  // namespace vbz
