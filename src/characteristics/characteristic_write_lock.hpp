// One write at a time per characteristic of a device: a write holds its
// characteristic's lock across all its chunks, so that two writes never
// interleave their chunks on the device. Writes to other characteristics or
// devices run in parallel.
#pragma once

#include <array>
#include <cstdint>

#include <vostrel_rt/base.hpp>

namespace vnb {

class CharacteristicWriteLock {
public:
    // Waits while another write to the same characteristic (device address,
    // service and characteristic UUID) runs; logs one level-3 line under `tag`
    // when it has to wait.
    CharacteristicWriteLock(uint64_t address, const rt::guid& service, const rt::guid& characteristic, const char* tag);
    ~CharacteristicWriteLock();
    CharacteristicWriteLock(const CharacteristicWriteLock&) = delete;
    CharacteristicWriteLock& operator=(const CharacteristicWriteLock&) = delete;

    static_assert(sizeof(rt::guid) == 16, "a GUID is its 16 bytes");
    using Key = std::array<uint8_t, 8 + 2 * sizeof(rt::guid)>;

private:
    Key key_;
};

}  // namespace vnb
