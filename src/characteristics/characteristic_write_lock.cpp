// The locks live in a table keyed by the characteristic object, created by
// the first writer and dropped by the last, so that the table holds only the
// characteristics being written now. The object cannot be destroyed (and its
// address reused) while a writer holds it, and each writer does.
#include "characteristics/characteristic_write_lock.hpp"

#include <mutex>
#include <unordered_map>

#include "frame/log.hpp"

namespace vnb {
namespace {

struct WriteLock {
    std::mutex writing;
    size_t writers = 0;  // holding or waiting; guarded by the table's mutex
};

struct LockTable {
    std::mutex mutex;
    std::unordered_map<const void*, WriteLock> locks;  // node-based: entries stay put
};

LockTable& table() {
    static LockTable instance;
    return instance;
}

WriteLock& join(const void* key) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    WriteLock& entry = t.locks[key];
    ++entry.writers;
    return entry;
}

void leave(const void* key) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.locks.find(key);
    if (--it->second.writers == 0) t.locks.erase(it);
}

}  // namespace

CharacteristicWriteLock::CharacteristicWriteLock(const rt::Ref<rt::IGattCharacteristic>& characteristic,
                                                 const char* tag)
    : key_(characteristic.get()) {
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
