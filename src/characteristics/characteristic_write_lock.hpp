// One write at a time per characteristic: a write holds its characteristic's
// lock across all its chunks, so that two writes never interleave their
// chunks on the device. Writes to other characteristics run in parallel.
#pragma once

#include <vostrel_rt/gatt.hpp>

namespace vnb {

class CharacteristicWriteLock {
public:
    // Waits while another write to the same characteristic object runs; logs
    // one level-3 line under `tag` when it has to wait.
    CharacteristicWriteLock(const rt::Ref<rt::IGattCharacteristic>& characteristic, const char* tag);
    ~CharacteristicWriteLock();
    CharacteristicWriteLock(const CharacteristicWriteLock&) = delete;
    CharacteristicWriteLock& operator=(const CharacteristicWriteLock&) = delete;

private:
    const void* key_;
};

}  // namespace vnb
