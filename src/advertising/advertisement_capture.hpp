// Each received advertisement becomes one self-contained record in the
// advertisement queue. Record layout (little-endian, packed):
//   u64 address, i32 rssi, u32 N, N bytes UTF-8 name with its zero byte,
//   u32 U, U x 37 bytes UUID text, u32 S, S x (u32 type, u32 D, D bytes).
#pragma once

#include <vostrel_rt/advertisement.hpp>

#include "events/queues.hpp"

namespace vnb {

// The size of a record without name, UUIDs or sections.
inline constexpr uint64_t kEmptyAdvertisementRecordSize = 25;

// Builds the record in two passes: the first sizes it exactly, the second
// fills the one allocation with writes bounded by what remains. Throws on a
// platform failure, and when the two passes disagree.
QueuedAdvertisement captureAdvertisement(rt::IBluetoothLEAdvertisementReceivedEventArgs& args);

// The Received handler: captures and pushes, waiting while the queue is full.
// A failure is reported and nothing is queued. Never throws.
void onAdvertisementReceived(const rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>& args) noexcept;

}  // namespace vnb
