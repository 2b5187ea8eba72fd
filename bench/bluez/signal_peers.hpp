// The bare clients the library on BlueZ is measured against: each only
// receives the peer model's notifications (PropertiesChanged of
// org.bluez.GattCharacteristic1 with a "Value" ay) on a connection and a
// thread of its own, parses each to its value and counts it.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

namespace paced {

// The minimal client: libsystemd's sd-bus, parsing in place.
class SdBusPeer {
public:
    SdBusPeer();
    ~SdBusPeer();
    SdBusPeer(const SdBusPeer&) = delete;
    SdBusPeer& operator=(const SdBusPeer&) = delete;

    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    static int onSignal(sd_bus_message* signal, void* self, sd_bus_error*);
    void run();

    sd_bus* bus_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    uint64_t valueSum_ = 0;  // what was read, so that reading it is not optimised away
    std::thread thread_;
};

// The same with sdbus-c++, as the BlueZ runtime receives: its event loop and
// its match callback, the dictionary read into variants.
class SdBusCppPeer {
public:
    SdBusCppPeer();
    ~SdBusCppPeer();
    SdBusCppPeer(const SdBusCppPeer&) = delete;
    SdBusCppPeer& operator=(const SdBusCppPeer&) = delete;

    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    void onSignal(sdbus::Message& signal);

    std::unique_ptr<sdbus::IConnection> connection_;
    std::atomic<uint64_t> received_{0};
    uint64_t valueSum_ = 0;
};

}  // namespace paced
