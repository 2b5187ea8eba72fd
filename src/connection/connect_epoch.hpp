// Which closeNative a connect began under: a connect that a closeNative
// overtook never leaves its device registered after closeNative returned.
#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>

namespace vnb {

// The epoch behind a shared mutex, as the library's state holds it.
class ConnectEpoch {
public:
    enum class Stored { Inserted, AlreadyPresent, ClosedSince };

    uint64_t current();
    void advance();
    Stored storeUnlessClosedSince(uint64_t started, const std::function<bool()>& insertIfAbsent);

private:
    std::shared_mutex gate_;
    uint64_t value_ = 0;
};

// The library's epoch, in its state (library/library_state.cpp gives it).
ConnectEpoch& libraryConnectEpoch() noexcept;

// The library's epoch.
namespace connect_epoch {

using Stored = ConnectEpoch::Stored;

// The epoch a connect begins in.
uint64_t current();

// closeNative, before it walks the registry: begins a new epoch. Returns once
// no connect of the old epoch is storing its entry, so the walk sees every
// entry stored under the old epoch.
void advance();

// Runs `insertIfAbsent` (true when it stored) only while the epoch is still
// `started`; ClosedSince, without running it, once a closeNative began since.
Stored storeUnlessClosedSince(uint64_t started, const std::function<bool()>& insertIfAbsent);

}  // namespace connect_epoch

}  // namespace vnb
