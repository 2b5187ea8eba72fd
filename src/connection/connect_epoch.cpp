// The epoch behind a shared mutex: connects store their entries in parallel
// (shared), closeNative's advance waits for them and holds new ones off
// (exclusive) for the moment of the increment. Storing an entry makes no
// runtime call and logs nothing, so the lock is never held for long.
#include "connection/connect_epoch.hpp"

#include <mutex>
#include <shared_mutex>

namespace vnb::connect_epoch {
namespace {

struct Epoch {
    std::shared_mutex gate;
    uint64_t value = 0;
};

Epoch& epoch() {
    static Epoch instance;
    return instance;
}

}  // namespace

uint64_t current() {
    auto& e = epoch();
    std::shared_lock lock(e.gate);
    return e.value;
}

void advance() {
    auto& e = epoch();
    std::unique_lock lock(e.gate);
    ++e.value;
}

Stored storeUnlessClosedSince(uint64_t started, const std::function<bool()>& insertIfAbsent) {
    auto& e = epoch();
    std::shared_lock lock(e.gate);
    if (e.value != started) return Stored::ClosedSince;
    return insertIfAbsent() ? Stored::Inserted : Stored::AlreadyPresent;
}

}  // namespace vnb::connect_epoch
