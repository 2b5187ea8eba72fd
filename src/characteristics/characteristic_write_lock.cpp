// The locks live in a table keyed by the characteristic's device and UUIDs,
// created by the first writer and dropped by the last, so that the table holds
// only the characteristics being written now. The key is the characteristic's
// identity on the device rather than a runtime object, so writes through the
// objects of a later discovery or connection take the same lock.
#include "characteristics/characteristic_write_lock.hpp"

#include <cstring>

#include "frame/log.hpp"

namespace vnb {
namespace {

CharacteristicWriteLock::Key keyOf(uint64_t address, const rt::guid& service, const rt::guid& characteristic) {
    CharacteristicWriteLock::Key key{};
    std::memcpy(key.data(), &address, 8);
    std::memcpy(key.data() + 8, &service, sizeof service);
    std::memcpy(key.data() + 8 + sizeof service, &characteristic, sizeof characteristic);
    return key;
}

CharacteristicWriteLocks& table() { return libraryWriteLocks(); }

// A plain pointer, so that the thread-local needs no destructor.
thread_local const CharacteristicWriteLock* heldOnThisThread = nullptr;

}  // namespace

CharacteristicWriteLocks::WriteLock& CharacteristicWriteLocks::join(const CharacteristicWriteLock::Key& key) {
    std::lock_guard lock(mutex_);
    WriteLock& entry = locks_[key];
    ++entry.writers;
    return entry;
}

CharacteristicWriteLocks::WriteLock& CharacteristicWriteLocks::joined(const CharacteristicWriteLock::Key& key) {
    std::lock_guard lock(mutex_);
    return locks_.find(key)->second;
}

void CharacteristicWriteLocks::leave(const CharacteristicWriteLock::Key& key) {
    std::lock_guard lock(mutex_);
    auto it = locks_.find(key);
    if (--it->second.writers == 0) locks_.erase(it);
}

CharacteristicWriteLock::CharacteristicWriteLock(uint64_t address, const rt::guid& service,
                                                 const rt::guid& characteristic, const char* tag)
    : key_(keyOf(address, service, characteristic)) {
    auto& entry = table().join(key_);
    try {
        if (!entry.writing.try_lock()) {
            logMessage(3, tag, "Waiting for another write to the characteristic to finish");
            entry.writing.lock();
        }
    } catch (...) {
        table().leave(key_);
        throw;
    }
    outer_ = heldOnThisThread;
    heldOnThisThread = this;
}

bool CharacteristicWriteLock::heldByThisThread(uint64_t address, const rt::guid& service,
                                               const rt::guid& characteristic) {
    const Key key = keyOf(address, service, characteristic);
    for (const CharacteristicWriteLock* held = heldOnThisThread; held; held = held->outer_)
        if (held->key_ == key) return true;
    return false;
}

CharacteristicWriteLock::~CharacteristicWriteLock() {
    heldOnThisThread = outer_;
    table().joined(key_).writing.unlock();
    table().leave(key_);
}

}  // namespace vnb
