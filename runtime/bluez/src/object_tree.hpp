// What BlueZ's object manager has told us: every object's interfaces and
// their properties, kept current from InterfacesAdded, InterfacesRemoved and
// PropertiesChanged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace vbz {

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kService = "org.bluez.GattService1";
inline constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

class ObjectTree {
public:
    void replaceAll(const ManagedObjects& objects);
    void add(const std::string& path, const Interfaces& interfaces);
    void remove(const std::string& path, const std::vector<std::string>& interfaces);
    void change(const std::string& path, const std::string& interface, const Properties& changed,
                const std::vector<std::string>& invalidated);

    // Paths of the objects that have the interface, in path order (which is
    // BlueZ's order of adapters, and of attributes by handle).
    std::vector<std::string> pathsWith(const std::string& interface);
    bool has(const std::string& path, const std::string& interface);

    // A property's value when present and of type T. Variants are read under
    // the lock: reading one moves its cursor.
    template <class T>
    std::optional<T> get(const std::string& path, const std::string& interface, const std::string& name) {
        std::lock_guard lock(mutex_);
        const sdbus::Variant* v = find(path, interface, name);
        if (!v || !v->containsValueOfType<T>()) return std::nullopt;
        return v->get<T>();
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
    const sdbus::Variant* find(const std::string& path, const std::string& interface, const std::string& name);

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;  // counts changes
    std::map<std::string, Interfaces> objects_;
};

}  // namespace vbz
