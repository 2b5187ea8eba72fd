// A full memory barrier forced onto every running thread of the process, at
// the call of one thread: the costly half of an asymmetric hand-shake whose
// frequent half then needs no fence at all. The queue's consumers release a
// slot with a plain store and then look for a sleeping producer; a producer
// about to sleep marks itself, calls processBarrier(), and looks at the slot
// again. Either the consumer's store is visible to the producer, or the mark
// is visible to the consumer.
#pragma once

namespace vnb {

// True when processBarrier() is available to this process (asked once; the
// first call registers the process for it).
bool processBarrierAvailable() noexcept;

// Makes every running thread of the process pass a full barrier before it
// returns true; false when the system refused.
bool processBarrier() noexcept;

}  // namespace vnb
