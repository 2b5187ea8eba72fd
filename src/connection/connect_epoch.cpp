// The epoch behind a shared mutex: connects store their entries in parallel
// (shared), closeNative's advance waits for them and holds new ones off
// (exclusive) for the moment of the increment. Storing an entry makes no
// runtime call and logs nothing, so the lock is never held for long.
#include "connection/connect_epoch.hpp"

#include <mutex>

namespace vnb {

uint64_t ConnectEpoch::current() {
    std::shared_lock lock(gate_);
    return value_;
}

void ConnectEpoch::advance() {
    std::unique_lock lock(gate_);
    ++value_;
}

ConnectEpoch::Stored ConnectEpoch::storeUnlessClosedSince(uint64_t started,
                                                          const std::function<bool()>& insertIfAbsent) {
    std::shared_lock lock(gate_);
    if (value_ != started) return Stored::ClosedSince;
    return insertIfAbsent() ? Stored::Inserted : Stored::AlreadyPresent;
}

namespace connect_epoch {

uint64_t current() { return libraryConnectEpoch().current(); }
void advance() { libraryConnectEpoch().advance(); }
Stored storeUnlessClosedSince(uint64_t started, const std::function<bool()>& insertIfAbsent) {
    return libraryConnectEpoch().storeUnlessClosedSince(started, insertIfAbsent);
}

}  // namespace connect_epoch

}  // namespace vnb
