// The stories' world in the virtual machine: the real bluetoothd with the
// library on the first adapter and the peer (tests/vm/peripheral.py) on the
// second, moved through the peer's control socket and the stack's commands
// (tests/vm/stack). A verb returns once the peer or the stack has acted.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stories/story_world.hpp"

namespace stories {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) throw std::runtime_error(fmt::format("{} is not set (tests/vm/guest sets it)", name));
    return value;
}

// "AA:BB:CC:DD:EE:FF" as the library's 48-bit address.
uint64_t parseAddress(const std::string& text) {
    uint64_t address = 0;
    std::istringstream in(text);
    std::string part;
    int parts = 0;
    while (std::getline(in, part, ':')) {
        address = address << 8 | std::stoul(part, nullptr, 16);
        ++parts;
    }
    if (parts != 6) throw std::runtime_error(fmt::format("'{}' is not a Bluetooth address", text));
    return address;
}

Bytes parseHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const Bytes& bytes) {
    std::string hex;
    for (uint8_t b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

void stack(const std::string& command) {
    const std::string line = fmt::format("{} {}", environment("VNB_VM_STACK"), command);
    if (std::system(line.c_str()) != 0) throw std::runtime_error(fmt::format("'stack {}' failed", command));
}

// One command to the peer's control socket; what follows its "ok".
std::string peerCommand(const std::string& command) {
    const std::string path = environment("VNB_VM_PEER_CONTROL");
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(fmt::format("the peer's control socket {}: {}", path, std::strerror(errno)));
    }
    const std::string line = command + "\n";
    const bool sent = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    std::string answer;
    char buffer[512];
    for (ssize_t n; sent && (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer != "ok" && answer.rfind("ok ", 0) != 0)
        throw std::runtime_error(fmt::format("the peer answered '{}' to '{}'", answer, command));
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

class VmWorld final : public StoryWorld {
public:
    VmWorld() : device_(parseAddress(environment("VNB_VM_PEER"))) {}

    // Both adapters on, no link between them, the peer's record clean.
    // Each story begins with the peer advertising again (a connect before
    // that makes the emulator fail it, and bluetoothd hold the next ones).
    void reset() override {
        stack("recover");
        peerCommand("reset");
        peerCommand("advertise");
    }

    uint64_t device() const override { return device_; }
    Attribute notifying() const override { return {kEcho, "7a1e0002-3c5d-4b8e-9f10-2b6c8d4e5f01"}; }
    Attribute readable() const override {
        return {"0000180f-0000-1000-8000-00805f9b34fb", "00002a19-0000-1000-8000-00805f9b34fb"};
    }
    Bytes readableValue() const override { return {87}; }
    Attribute writable() const override { return {kEcho, "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01"}; }

    void advertise() override { peerCommand("advertise"); }
    void notify(const Bytes& value) override { peerCommand("notify " + toHex(value)); }
    // The peer's controller off (the stack waits for the first adapter to
    // lose the link), then on again, so that the device can be connected.
    void dropLink() override {
        stack("peer-power off");
        stack("peer-power on");
    }
    void failNextRead() override { peerCommand("fail-next-read"); }
    void switchRadio(bool on) override { stack(on ? "host-power on" : "host-power off"); }
    std::vector<Bytes> writesReceived() override {
        std::vector<Bytes> writes;
        std::istringstream values(peerCommand("writes"));
        for (std::string hex; values >> hex;) writes.push_back(parseHex(hex));
        return writes;
    }

    std::optional<std::string> cannot(Need need) const override {
        switch (need) {
            case Need::LinkLossReason: return "bluetoothd does not say why a link went down";
        }
        return std::nullopt;
    }

private:
    static constexpr const char* kEcho = "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01";
    uint64_t device_;
};

// The stories leave the stack as the roads after them expect it: a link
// outlives its process in bluetoothd, and a connected peer does not
// advertise.
class TheStackLeftIdle final : public ::testing::Environment {
    void TearDown() override { stack("recover"); }
};
[[maybe_unused]] ::testing::Environment* const leftIdle = ::testing::AddGlobalTestEnvironment(new TheStackLeftIdle);

}  // namespace

StoryWorld& world() {
    static VmWorld vm;
    return vm;
}

}  // namespace stories
