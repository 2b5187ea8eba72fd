// One write at a time per characteristic of a device: a write holds its
// characteristic's lock across all its chunks, so that two writes never
// interleave their chunks on the device. Writes to other characteristics or
// devices run in parallel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include <vostrel_rt/base.hpp>

namespace vnb {

class CharacteristicWriteLock {
public:
    static_assert(sizeof(rt::guid) == 16, "a GUID is its 16 bytes");
    using Key = std::array<uint8_t, 8 + 2 * sizeof(rt::guid)>;

    // Waits while another write to the same characteristic (device address,
    // service and characteristic UUID) runs; logs one level-3 line under `tag`
    // when it has to wait.
    CharacteristicWriteLock(uint64_t address, const rt::guid& service, const rt::guid& characteristic, const char* tag);
    ~CharacteristicWriteLock();

    // Whether this thread holds the lock already: a write made from the log
    // sink inside a write to the same characteristic, which must not wait for
    // its own thread.
    static bool heldByThisThread(uint64_t address, const rt::guid& service, const rt::guid& characteristic);
    CharacteristicWriteLock(const CharacteristicWriteLock&) = delete;
    CharacteristicWriteLock& operator=(const CharacteristicWriteLock&) = delete;

private:
    Key key_;
    // The locks this thread holds, innermost first, through their own objects.
    const CharacteristicWriteLock* outer_ = nullptr;
};

// The locks of the characteristics being written now, as the library's state
// holds them: an entry is created by the first writer and dropped by the last.
class CharacteristicWriteLocks {
public:
    struct WriteLock {
        std::mutex writing;
        size_t writers = 0;  // holding or waiting; guarded by the table's mutex
    };

    // Counts the caller in as a writer of `key`; the entry stays put until it leaves.
    WriteLock& join(const CharacteristicWriteLock::Key& key);
    // The entry of a writer that has joined and not left.
    WriteLock& joined(const CharacteristicWriteLock::Key& key);
    void leave(const CharacteristicWriteLock::Key& key);

private:
    std::mutex mutex_;
    std::map<CharacteristicWriteLock::Key, WriteLock> locks_;  // node-based: entries stay put
};

// The library's table, in its state (library/library_state.cpp gives it).
CharacteristicWriteLocks& libraryWriteLocks() noexcept;

}  // namespace vnb
