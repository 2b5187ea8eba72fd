// A private D-Bus daemon in a fresh directory, with the paced model running
// on it twice: as bluetoothd (org.bluez) for the library, and under the
// peer's name for the bare clients. Everything ends with the object; a
// benchmark that dies takes its children with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace paced {

class PrivateBus {
public:
    // Throws std::runtime_error when the daemon or a model does not come up.
    explicit PrivateBus(int devices);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    void end();

    std::string directory_;
    std::string address_;
    std::vector<pid_t> children_;  // the daemon first
};

}  // namespace paced
