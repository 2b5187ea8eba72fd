// The locks live in a table keyed by the characteristic's device and UUIDs,
// created by the first writer and dropped by the last, so that the table holds
// only the characteristics being written now. The key is the characteristic's
// identity on the device rather than a runtime object, so writes through the
// objects of a later discovery or connection take the same lock.
#include "characteristics/characteristic_write_lock.hpp"

#include <cstring>
#include <map>
#include <mutex>

#include "frame/log.hpp"

namespace vnb {
namespace {

struct WriteLock {
    std::mutex writing;
    size_t writers = 0;  // holding or waiting; guarded by the table's mutex
};

struct LockTable {
    std::mutex mutex;
    std::map<CharacteristicWriteLock::Key, WriteLock> locks;  // node-based: entries stay put
};

LockTable& table() {
    static LockTable instance;
    return instance;
}

WriteLock& join(const CharacteristicWriteLock::Key& key) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    WriteLock& entry = t.locks[key];
    ++entry.writers;
    return entry;
}

void leave(const CharacteristicWriteLock::Key& key) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.locks.find(key);
    if (--it->second.writers == 0) t.locks.erase(it);
}

CharacteristicWriteLock::Key keyOf(uint64_t address, const rt::guid& service, const rt::guid& characteristic) {
    CharacteristicWriteLock::Key key{};
    std::memcpy(key.data(), &address, 8);
    std::memcpy(key.data() + 8, &service, sizeof service);
    std::memcpy(key.data() + 8 + sizeof service, &characteristic, sizeof characteristic);
    return key;
}

}  // namespace

CharacteristicWriteLock::CharacteristicWriteLock(uint64_t address, const rt::guid& service,
                                                 const rt::guid& characteristic, const char* tag)
    : key_(keyOf(address, service, characteristic)) {
    WriteLock& entry = join(key_);
    try {
        if (!entry.writing.try_lock()) {
            logMessage(3, tag, "Waiting for another write to the characteristic to finish");
            entry.writing.lock();
        }
    } catch (...) {
        leave(key_);
        throw;
    }
}

CharacteristicWriteLock::~CharacteristicWriteLock() {
    WriteLock* entry = nullptr;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        entry = &t.locks.find(key_)->second;
    }
    entry->writing.unlock();
    leave(key_);
}

}  // namespace vnb
