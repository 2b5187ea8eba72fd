// A bounded multi-producer multi-consumer queue of owned elements.
//
// Every push takes a ticket from `head_`, every pop a ticket from `tail_`.
// Ticket i belongs to slot i % capacity in lap i / capacity. A slot's `turn`
// says whose turn it is: 2 * lap while the slot waits for the producer of that
// lap, 2 * lap + 1 while it holds that producer's element and waits for the
// consumer with the same ticket. A producer that finds its slot still full
// waits for that slot's consumer: a short spin, then asleep, with a mark in
// the slot's length word (kSleeperMark) that tells the consumer to wake it
// when it releases the slot; a consumer never waits.
//
// Releasing a slot is the consumer's one store to it. Where the process can
// force a barrier onto all its threads (process_barrier.hpp), that store is
// a plain release store: the producer about to sleep pays for the ordering
// against the consumer's look at the mark. Elsewhere the store and the look
// are sequentially consistent, which costs the consumer a fence.
//
// A slot is one cache line when the element fits beside the turn; an element
// that carries its bytes inline gets a slot of as many whole lines as it
// needs, the turn on the first, so that a small message travels in a few
// lines and no heap block.
//
// Lifetime: a queue may be built on storage that outlives it (the library's
// queues live in static storage and are never destroyed, so that a thread
// still waiting in push at process exit never meets freed memory). close()
// then releases what is queued, as a consumer would, and turns later pushes
// away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "events/process_barrier.hpp"

namespace vnb {

inline constexpr size_t kCacheLine = 64;

namespace queue_detail {

// One short processor pause in a busy wait; lets the sibling hyper-thread run
// and keeps the spin from flooding the memory system.
inline void cpuPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Set in a slot's length word by the producer asleep on the slot; the
// element's length is the rest (no element carries 2^63 bytes). The producer's
// own length store clears it.
inline constexpr uint64_t kSleeperMark = uint64_t{1} << 63;

inline uint64_t lengthIn(uint64_t lengthWord) noexcept { return lengthWord & ~kSleeperMark; }

// Spins while the awaited change is likely to be close: doubling runs of
// pauses (a consumer on another core is a few hundred nanoseconds away), then
// giving the processor up between looks for about a millisecond (a consumer
// waiting for a core, or a host between two polls). Only a wait longer than
// that goes to sleep, where waking costs the consumer a system call. False
// once the spin is used up.
inline bool spinUntil(const std::atomic<uint64_t>& turn, uint64_t wanted) noexcept {
    constexpr int kPausingRounds = 8;
    constexpr int kMaxPauses = 32;
    constexpr auto kYieldingFor = std::chrono::milliseconds(1);
    int pauses = 1;
    for (int round = 0; round < kPausingRounds; ++round) {
        // acquire: pairs with the consumer's release of the slot, so its move
        // out of the slot happens before our move in.
        if (turn.load(std::memory_order_acquire) == wanted) return true;
        for (int i = 0; i < pauses; ++i) cpuPause();
        if (pauses < kMaxPauses) pauses *= 2;
    }
    const auto until = std::chrono::steady_clock::now() + kYieldingFor;
    do {
        std::this_thread::yield();
        // acquire: as above.
        if (turn.load(std::memory_order_acquire) == wanted) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// An element that says how many bytes it carries, so that a consumer can
// decide whether it fits before claiming it.
template <class T>
concept CarriesLength = requires(const T& element) {
    static_cast<uint64_t>(element.length);
};

template <class T>
uint64_t lengthOf(const T& element) noexcept {
    if constexpr (CarriesLength<T>)
        return static_cast<uint64_t>(element.length);
    else
        return 0;
}

// The turn and the element's length lead every slot.
inline constexpr size_t kSlotHeaderBytes = 2 * sizeof(uint64_t);

template <class T>
inline constexpr size_t kSlotBytes = (kSlotHeaderBytes + sizeof(T) + kCacheLine - 1) / kCacheLine* kCacheLine;

}  // namespace queue_detail

template <class T>
class MessageQueue {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T> &&
                      std::is_nothrow_destructible_v<T>,
                  "push and tryPop never throw, so moving an element must not");

    struct alignas(kCacheLine) Slot {
        std::atomic<uint64_t> turn{0};
        // The element's byte length, readable before it is claimed, and the
        // mark of a producer asleep on the slot.
        std::atomic<uint64_t> length{0};
        alignas(T) unsigned char storage[queue_detail::kSlotBytes<T> - queue_detail::kSlotHeaderBytes];
    };
    static_assert(sizeof(Slot) == queue_detail::kSlotBytes<T>, "a slot is whole cache lines");
    static_assert(alignof(T) <= alignof(uint64_t), "the element follows the slot's header without a gap");

public:
    enum class Pop { Taken, Empty, DoesNotFit };

    // Bytes of storage a queue of `capacity` needs (64-byte aligned): the
    // capacity + 1 slots.
    static constexpr size_t storageBytes(uint64_t capacity) noexcept {
        return static_cast<size_t>(capacity + 1) * sizeof(Slot);
    }

    // A queue that allocates its own storage and frees it when destroyed.
    explicit MessageQueue(uint64_t capacity) : MessageQueue(capacity, allocateStorage(capacity), StorageOwned::Yes) {}

    // A queue on storage of storageBytes(capacity) bytes, 64-byte aligned,
    // that the caller keeps for at least as long as any thread can reach the
    // queue.
    MessageQueue(uint64_t capacity, void* storage) : MessageQueue(capacity, storage, StorageOwned::No) {}

    ~MessageQueue() {
        close();
        if (owned_ == StorageOwned::Yes) ::operator delete (static_cast<void*>(slots_), std::align_val_t{kCacheLine});
    }

    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    uint64_t capacity() const noexcept { return capacity_; }

    // Stores the element; waits while the slot of its ticket still holds the
    // element of an earlier lap. On a closed queue it stores nothing and the
    // element stays with the caller.
    void push(T&& value) noexcept {
        pushMade([&value](void* storage) noexcept { ::new (storage) T(std::move(value)); });
    }

    // The same, with the element made straight in its slot: `make(storage)`
    // constructs a T there, and must not throw. On a closed queue it is not
    // called.
    template <class Make>
    void pushMade(Make&& make) noexcept {
        static_assert(std::is_nothrow_invocable_v<Make&, void*>, "making an element in its slot cannot fail");
        // relaxed: the ticket only has to be unique; the hand-over itself is
        // ordered by the slot's turn.
        const uint64_t ticket = head_.fetch_add(1, std::memory_order_relaxed);
        if ((ticket & kClosedTicket) != 0) return;
        Slot& slot = slots_[indexOf(ticket)];
        const uint64_t lap = lapOf(ticket);
        // acquire: pairs with the consumer's release of the slot, so its move
        // out happens before our move in.
        if (slot.turn.load(std::memory_order_acquire) != 2 * lap) waitForTurn(slot, 2 * lap);
        make(static_cast<void*>(slot.storage));
        publishLength(slot, queue_detail::lengthOf(*elementOf(slot)));
        // release: the element is written before a consumer can see the odd turn.
        slot.turn.store(2 * lap + 1, std::memory_order_release);
    }

    // Moves the oldest available element into `out`; false at once when the
    // front slot holds none (the queue is empty, or its producer is still
    // writing it). `out` is untouched when nothing is delivered.
    bool tryPop(T& out) noexcept { return popFront<AnyLength::Yes>(out, 0) == Pop::Taken; }

    // As tryPop, but takes the front element only when its length is at most
    // `room`; one that is longer stays at the front for the next consumer and
    // the answer is DoesNotFit. Consumers that pop this way never hold an
    // element back, so whatever each of them takes comes in queue order.
    Pop tryPopFitting(uint64_t room, T& out) noexcept requires queue_detail::CarriesLength<T> {
        return popFront<AnyLength::No>(out, room);
    }

    // Whether more producers hold tickets than the queue has free slots, so
    // that one waits for a consumer (or is about to). Two separate loads: an
    // answer for a moment that has passed, good for a closer that takes an
    // element out on it and asks again.
    bool producerWaiting() const noexcept {
        // relaxed, both: an estimate; nothing is read on its strength.
        const uint64_t head = head_.load(std::memory_order_relaxed) & ~kClosedTicket;
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        return head > tail && head - tail > capacity_;
    }

    // Turns later pushes away and releases every element stored now, in queue
    // order, as a consumer would; safe beside consumers and producers still at
    // work. A producer that took its ticket before the close still completes
    // its push (its element then stays in the queue's storage).
    void close() noexcept {
        // relaxed: the mark only has to reach the producers' tickets; nothing
        // else is published with it.
        head_.fetch_or(kClosedTicket, std::memory_order_relaxed);
        T released;
        while (tryPop(released)) released = T();
    }

private:
    enum class StorageOwned { No, Yes };
    enum class AnyLength { No, Yes };
    // Set in head_ by close(); a producer that draws a ticket with it stores nothing.
    static constexpr uint64_t kClosedTicket = uint64_t{1} << 63;
    static constexpr int kNotAPowerOfTwo = -1;

    MessageQueue(uint64_t capacity, void* storage, StorageOwned owned)
        : capacity_(capacity),
          powerOfTwoShift_(shiftFor(capacity)),
          slots_(prepareSlots(storage, capacity)),
          owned_(owned),
          fencedRelease_(!processBarrierAvailable()) {}

    // Takes the front element; unless any length will do, only one of at most
    // `room` bytes.
    template <AnyLength anyLength>
    Pop popFront(T& out, uint64_t room) noexcept {
        // acquire: see the turns stored before consumers advanced tail this far.
        uint64_t ticket = tail_.load(std::memory_order_acquire);
        for (;;) {
            Slot& slot = slots_[indexOf(ticket)];
            const uint64_t lap = lapOf(ticket);
            // acquire: pairs with the producer's release store, so its element
            // (and its length) are fully written before we read them.
            const uint64_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == 2 * lap + 1) {
                // relaxed: ordered by the acquire above. If another consumer
                // took the ticket meanwhile, the length may be a later lap's;
                // the exchange below then fails, and a wrong "does not fit"
                // only ends this consumer's batch early.
                if (anyLength == AnyLength::No &&
                    queue_detail::lengthIn(slot.length.load(std::memory_order_relaxed)) > room) {
                    const uint64_t seen = ticket;
                    // acquire: as the first load of tail.
                    ticket = tail_.load(std::memory_order_acquire);
                    if (ticket == seen) return Pop::DoesNotFit;
                    continue;
                }
                // relaxed: the acquire above already ordered our read of the
                // element; the exchange only decides which consumer owns it.
                if (tail_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed,
                                                std::memory_order_relaxed)) {
                    T* stored = elementOf(slot);
                    out = std::move(*stored);
                    stored->~T();
                    releaseSlot(slot, 2 * lap + 2);
                    return Pop::Taken;
                }
                // Another consumer took this ticket (or the exchange failed
                // spuriously); `ticket` now holds the current tail.
            } else if (turn < 2 * lap + 1) {
                // This lap's element is not in the slot yet: empty, or its
                // producer is still writing it. Nothing more to look at (a
                // look at the tail, shared by every consumer, would cost more
                // than it could find).
                return Pop::Empty;
            } else {
                // Taken already: another consumer moved the tail on.
                const uint64_t seen = ticket;
                // acquire: as the first load of tail.
                ticket = tail_.load(std::memory_order_acquire);
                if (ticket == seen) return Pop::Empty;
            }
        }
    }

    // Leaves the element's length in the slot's length word, which also clears
    // the mark this producer set if it slept. The word is written only when it
    // changes, as in a run of messages of one length (a device's
    // notifications): rewriting the unchanged word slowed a producer close
    // behind its consumer by about a fifth.
    static void publishLength(Slot& slot, uint64_t length) noexcept {
        // relaxed, both: only this lap's producer writes the word now (the
        // previous lap's value is ours to see through the acquire of the
        // turn); the release store of the turn publishes it.
        if (slot.length.load(std::memory_order_relaxed) != length) slot.length.store(length, std::memory_order_relaxed);
    }

    // Hands the slot to the producer of the next lap, waking it if it sleeps.
    void releaseSlot(Slot& slot, uint64_t nextTurn) noexcept {
        if (fencedRelease_) {
            // seq_cst, the store and the look at the mark: with the sleeper's
            // seq_cst mark and look at the turn, in one total order, so either
            // we see its mark or it sees our turn and does not sleep.
            slot.turn.store(nextTurn, std::memory_order_seq_cst);
            if ((slot.length.load(std::memory_order_seq_cst) & queue_detail::kSleeperMark) != 0) slot.turn.notify_all();
            return;
        }
        // release: our move out happens before the next producer's move in.
        slot.turn.store(nextTurn, std::memory_order_release);
        // The sleeper's processBarrier() orders our store before our look at
        // its mark, as a fence here would; only the compiler must keep the two
        // in program order.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // relaxed: see above; a length written meanwhile by a producer that
        // saw our turn carries no mark, and that producer is awake.
        if ((slot.length.load(std::memory_order_relaxed) & queue_detail::kSleeperMark) != 0) slot.turn.notify_all();
    }

    // Waits until the slot's turn is `wanted`: a short spin, then asleep until
    // the consumer releases the slot. Holds the ticket all along, so later
    // producers never overtake this one.
    void waitForTurn(Slot& slot, uint64_t wanted) noexcept {
        if (queue_detail::spinUntil(slot.turn, wanted)) return;
        for (;;) {
            // acquire: as in spinUntil.
            const uint64_t seen = slot.turn.load(std::memory_order_acquire);
            if (seen == wanted) return;
            // Asleep only while the slot holds the element of the lap before
            // ours: its consumer's release is the one that looks for the mark.
            // Behind an earlier lap's producer (which wakes nobody), or without
            // the means to sleep safely, look again a little later.
            if (seen + 1 != wanted || !sleepUntilReleased(slot, seen))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // Marks the slot and sleeps while its turn is still `held`; false, without
    // sleeping, when the consumer's look at the mark cannot be ordered.
    bool sleepUntilReleased(Slot& slot, uint64_t held) noexcept {
        // seq_cst: the mark, then the look at the turn (in wait), in the one
        // total order with a fenced release; with a plain release the
        // processBarrier() below orders them against the consumer.
        slot.length.fetch_or(queue_detail::kSleeperMark, std::memory_order_seq_cst);
        if (!fencedRelease_ && !processBarrier()) return false;
        // seq_cst: as above; the caller's acquire load then orders the
        // consumer's move out before our move in.
        slot.turn.wait(held, std::memory_order_seq_cst);
        return true;
    }

    // The queues of the library have power-of-two capacities; for them the
    // slot and lap of a ticket are a mask and a shift instead of a division.
    static int shiftFor(uint64_t capacity) noexcept {
        if (capacity == 0 || (capacity & (capacity - 1)) != 0) return kNotAPowerOfTwo;
        int shift = 0;
        while ((uint64_t{1} << shift) != capacity) ++shift;
        return shift;
    }
    uint64_t indexOf(uint64_t ticket) const noexcept {
        return powerOfTwoShift_ != kNotAPowerOfTwo ? ticket & (capacity_ - 1) : ticket % capacity_;
    }
    uint64_t lapOf(uint64_t ticket) const noexcept {
        return powerOfTwoShift_ != kNotAPowerOfTwo ? ticket >> powerOfTwoShift_ : ticket / capacity_;
    }

    static T* elementOf(Slot& slot) noexcept { return std::launder(reinterpret_cast<T*>(slot.storage)); }

    static void* allocateStorage(uint64_t capacity) {
        if (capacity == 0 || capacity > (SIZE_MAX / sizeof(Slot)) - 1) throw std::bad_alloc();
        void* block = ::operator new (storageBytes(capacity), std::align_val_t{kCacheLine});
        if (reinterpret_cast<uintptr_t>(block) % kCacheLine != 0) {
            ::operator delete (block, std::align_val_t{kCacheLine});
            throw std::bad_alloc();
        }
        return block;
    }

    // capacity + 1 slots: the spare last slot keeps the last used one off a
    // cache line shared with whatever lies behind the slots.
    static Slot* prepareSlots(void* storage, uint64_t capacity) {
        if (capacity == 0 || reinterpret_cast<uintptr_t>(storage) % kCacheLine != 0) throw std::bad_alloc();
        auto* slots = static_cast<Slot*>(storage);
        for (uint64_t i = 0; i < capacity; ++i) {
            std::memset(static_cast<void*>(&slots[i]), 0, sizeof(Slot));
            ::new (static_cast<void*>(&slots[i])) Slot;
        }
        return slots;
    }

    const uint64_t capacity_;
    const int powerOfTwoShift_;
    Slot* const slots_;
    const StorageOwned owned_;
    // Consumers release with a fence, the process offering no barrier that a
    // sleeping producer could pay for (see releaseSlot).
    const bool fencedRelease_;
    // Producers' and consumers' counters each on a line of their own; the
    // padding behind tail_ keeps the next object off its line.
    alignas(kCacheLine) std::atomic<uint64_t> head_{0};
    alignas(kCacheLine) std::atomic<uint64_t> tail_{0};
    unsigned char tailLinePadding_[kCacheLine - sizeof(std::atomic<uint64_t>)] = {};
};

}  // namespace vnb
