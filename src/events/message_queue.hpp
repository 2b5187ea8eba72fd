// A bounded multi-producer multi-consumer queue of owned elements.
//
// Every push takes a ticket from `head_`, every pop a ticket from `tail_`.
// Ticket i belongs to slot i % capacity in lap i / capacity. A slot's `turn`
// says whose turn it is: 2 * lap while the slot waits for the producer of that
// lap, 2 * lap + 1 while it holds that producer's element and waits for the
// consumer with the same ticket. A producer that finds its slot still full
// waits (lock-free) for that slot's consumer; a consumer never waits.
#pragma once

#include <atomic>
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

// Waits until `turn` reads `wanted`: a few rounds of pauses, then yielding the
// processor between reads. No lock, no sleep; ends as soon as the value is seen.
// The pauses double each round up to kMaxPauses; a wait that outlasts the
// pausing rounds (a few microseconds) is for a consumer that is not running,
// so from then on the processor is given up between reads.
inline void waitForTurn(const std::atomic<uint64_t>& turn, uint64_t wanted) noexcept {
    constexpr int kPausingRounds = 8;
    constexpr int kMaxPauses = 32;
    int pauses = 1;
    int round = 0;
    // acquire: pairs with the consumer's release store of the next even value,
    // so the consumer's move out of the slot happens before our move in.
    while (turn.load(std::memory_order_acquire) != wanted) {
        if (round < kPausingRounds) {
            for (int i = 0; i < pauses; ++i) cpuPause();
            if (pauses < kMaxPauses) pauses *= 2;
            ++round;
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace queue_detail

template <class T>
class MessageQueue {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T> &&
                      std::is_nothrow_destructible_v<T>,
                  "push and tryPop never throw, so moving an element must not");

    struct alignas(kCacheLine) Slot {
        std::atomic<uint64_t> turn{0};
        alignas(T) unsigned char storage[sizeof(T)];
    };
    static_assert(sizeof(Slot) == kCacheLine, "an element must fit beside its turn in one cache line");
    static_assert(alignof(T) <= alignof(std::atomic<uint64_t>), "storage follows the turn without a gap");

public:
    explicit MessageQueue(uint64_t capacity)
        : capacity_(capacity), powerOfTwoShift_(shiftFor(capacity)), slots_(allocateSlots(capacity)) {}

    ~MessageQueue() {
        for (uint64_t i = 0; i < capacity_; ++i) {
            Slot& slot = slots_[i];
            // relaxed: no thread uses the queue any more while it is destroyed.
            if (slot.turn.load(std::memory_order_relaxed) % 2 == 1) element(slot)->~T();
            slot.~Slot();
        }
        ::operator delete (static_cast<void*>(slots_), allocationSize(capacity_), std::align_val_t{kCacheLine});
    }

    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    uint64_t capacity() const noexcept { return capacity_; }

    // Stores the element; waits while the slot of its ticket still holds the
    // element of an earlier lap.
    void push(T&& value) noexcept {
        // relaxed: the ticket only has to be unique; the hand-over itself is
        // ordered by the slot's turn.
        const uint64_t ticket = head_.fetch_add(1, std::memory_order_relaxed);
        Slot& slot = slots_[indexOf(ticket)];
        const uint64_t lap = lapOf(ticket);
        queue_detail::waitForTurn(slot.turn, 2 * lap);
        ::new (static_cast<void*>(slot.storage)) T(std::move(value));
        // release: the element is written before a consumer can see the odd turn.
        slot.turn.store(2 * lap + 1, std::memory_order_release);
    }

    // Moves the oldest available element into `out`; false at once when the
    // front slot holds none (the queue is empty, or its producer is still
    // writing it). `out` is untouched when nothing is delivered.
    bool tryPop(T& out) noexcept {
        // acquire: see the turns stored before consumers advanced tail this far.
        uint64_t ticket = tail_.load(std::memory_order_acquire);
        for (;;) {
            Slot& slot = slots_[indexOf(ticket)];
            const uint64_t lap = lapOf(ticket);
            // acquire: pairs with the producer's release store, so its element
            // is fully written before we read it.
            if (slot.turn.load(std::memory_order_acquire) == 2 * lap + 1) {
                // relaxed: the acquire above already ordered our read of the
                // element; the exchange only decides which consumer owns it.
                if (tail_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed,
                                                std::memory_order_relaxed)) {
                    T* stored = element(slot);
                    out = std::move(*stored);
                    stored->~T();
                    // release: our move out happens before the next lap's
                    // producer writes into the slot.
                    slot.turn.store(2 * lap + 2, std::memory_order_release);
                    return true;
                }
                // Another consumer took this ticket (or the exchange failed
                // spuriously); `ticket` now holds the current tail.
            } else {
                const uint64_t seen = ticket;
                // acquire: as the first load of tail.
                ticket = tail_.load(std::memory_order_acquire);
                if (ticket == seen) return false;
            }
        }
    }

private:
    static constexpr int kNotAPowerOfTwo = -1;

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

    static size_t allocationSize(uint64_t capacity) { return static_cast<size_t>(capacity + 1) * sizeof(Slot); }

    // capacity + 1 slots: the spare last slot keeps the last used one off a
    // cache line shared with whatever the allocator puts behind the array.
    static Slot* allocateSlots(uint64_t capacity) {
        if (capacity == 0 || capacity > (SIZE_MAX / sizeof(Slot)) - 1) throw std::bad_alloc();
        void* block = ::operator new (allocationSize(capacity), std::align_val_t{kCacheLine});
        if (reinterpret_cast<uintptr_t>(block) % kCacheLine != 0) {
            ::operator delete (block, allocationSize(capacity), std::align_val_t{kCacheLine});
            throw std::bad_alloc();
        }
        auto* slots = static_cast<Slot*>(block);
        for (uint64_t i = 0; i < capacity; ++i) {
            std::memset(static_cast<void*>(&slots[i]), 0, sizeof(Slot));
            ::new (static_cast<void*>(&slots[i])) Slot;
        }
        return slots;
    }

    static T* element(Slot& slot) noexcept { return std::launder(reinterpret_cast<T*>(slot.storage)); }

    const uint64_t capacity_;
    const int powerOfTwoShift_;
    Slot* const slots_;
    // Producers' and consumers' counters each on a line of their own; the
    // padding behind tail_ keeps the next object off its line.
    alignas(kCacheLine) std::atomic<uint64_t> head_{0};
    alignas(kCacheLine) std::atomic<uint64_t> tail_{0};
    unsigned char tailLinePadding_[kCacheLine - sizeof(std::atomic<uint64_t>)] = {};
};

}  // namespace vnb
