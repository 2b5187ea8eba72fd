// The BlueZ runtime reached through its surface, without the library: the
// model's first devices connected and their characteristic watched with a
// handler that only reads the value's length and counts, as the library's
// connect and watch would leave them. What the runtime alone costs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <vostrel_rt/gatt.hpp>

namespace paced {

class RuntimeWatch {
public:
    // Throws std::runtime_error when a device cannot be connected or watched.
    explicit RuntimeWatch(int devices);
    // Unwatches, stops the notifications and closes every session.
    ~RuntimeWatch();
    RuntimeWatch(const RuntimeWatch&) = delete;
    RuntimeWatch& operator=(const RuntimeWatch&) = delete;

    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    struct Watched {
        rt::Ref<rt::IGattSession> session;
        rt::Ref<rt::IGattCharacteristic> characteristic;
        rt::event_token token = 0;
    };

    void watch(uint64_t address);

    std::vector<Watched> watched_;
    std::atomic<uint64_t> received_{0};
};

}  // namespace paced
