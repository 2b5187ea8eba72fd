// Which closeNative a connect began under: a connect that a closeNative
// overtook never leaves its device registered after closeNative returned.
#pragma once

#include <cstdint>
#include <functional>

namespace vnb::connect_epoch {

// The epoch a connect begins in.
uint64_t current();

// closeNative, before it walks the registry: begins a new epoch. Returns once
// no connect of the old epoch is storing its entry, so the walk sees every
// entry stored under the old epoch.
void advance();

enum class Stored { Inserted, AlreadyPresent, ClosedSince };

// Runs `insertIfAbsent` (true when it stored) only while the epoch is still
// `started`; ClosedSince, without running it, once a closeNative began since.
Stored storeUnlessClosedSince(uint64_t started, const std::function<bool()>& insertIfAbsent);

}  // namespace vnb::connect_epoch
