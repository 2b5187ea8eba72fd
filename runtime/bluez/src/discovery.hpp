// This process's discovery on an adapter, shared: BlueZ keeps one discovery
// session per D-Bus client, so the watcher and a lookup by address must not
// stop each other's.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vbz {

// The one adapter this runtime uses, if any: the one with the lowest index
// (hci0 before hci1, hci2 before hci10). Its Powered is the radio, its
// discovery the scan, and only its devices are found by address.
std::optional<std::string> bluezAdapter();

class Discovery {
public:
    static Discovery& instance();

    // LE only, every advertisement reported (duplicate data on). Throws
    // sdbus::Error when BlueZ refuses to start.
    void acquire(const std::string& adapter);
    void release(const std::string& adapter);

private:
    std::mutex mutex_;
    std::map<std::string, int> users_;
};

}  // namespace vbz
