// Batch retrieval that loses nothing: an element taken out of its queue that
// does not fit the space left in the caller's buffer is held over, and the
// next retrieval from the same queue delivers it before anything newer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "events/message_queue.hpp"

namespace vnb {

// An element that owns `length` bytes at `bytes`.
template <class Element>
concept OwnedBytes = requires(Element element) {
    static_cast<size_t>(element.length);
    { element.bytes.get() } -> std::convertible_to<const uint8_t*>;
};

template <OwnedBytes Element>
class CarryOverQueue {
public:
    explicit CarryOverQueue(MessageQueue<Element>& queue) noexcept : queue_(queue) {}
    CarryOverQueue(const CarryOverQueue&) = delete;
    CarryOverQueue& operator=(const CarryOverQueue&) = delete;

    // The oldest held-over element, else the queue's front. Never waits for a
    // producer; false when there is neither.
    bool take(Element& out) noexcept {
        // acquire: pairs with the release in holdOver(), so a held element is
        // seen before anything taken from the queue after it was held.
        if (heldCount_.load(std::memory_order_acquire) != 0) {
            std::lock_guard lock(heldMutex_);
            if (!held_.empty()) {
                out = std::move(held_.front());
                held_.erase(held_.begin());
                heldCount_.store(held_.size(), std::memory_order_relaxed);
                return true;
            }
        }
        return queue_.tryPop(out);
    }

    // Keeps an element that was taken but not delivered, for the next take().
    // Several consumers may hold one each at the same time; they come back in
    // the order they were held. False (the element is kept by the caller) only
    // when there is no memory to keep it.
    bool holdOver(Element& element) noexcept {
        std::lock_guard lock(heldMutex_);
        try {
            held_.push_back(std::move(element));
        } catch (...) {
            return false;
        }
        // release: see take().
        heldCount_.store(held_.size(), std::memory_order_release);
        return true;
    }

    struct Batch {
        size_t bytesWritten = 0;
        int32_t count = 0;
    };

    // Copies whole elements back to back into `buffer`, taking at most
    // `maxTaken` elements. An element that does not fit the space left ends the
    // batch and is held over. The first element of a batch meets the whole
    // buffer: if it does not fit even that, it can never be delivered, so it is
    // handed to `dropped(length)`, freed, and the batch goes on (one such loss
    // per call at most, as with a single-element retrieval). `copied(bytes,
    // length)` sees each element right after its copy; if it throws, the
    // exception leaves here and the elements of this batch are lost.
    template <class Copied, class Dropped>
    Batch fillBatch(size_t bufferSize, uint8_t* buffer, int32_t maxTaken, Copied&& copied, Dropped&& dropped) {
        Batch batch;
        for (int32_t taken = 0; taken < maxTaken; ++taken) {
            Element element;
            if (!take(element)) break;
            const size_t length = static_cast<size_t>(element.length);
            if (length > bufferSize - batch.bytesWritten) {
                if (taken == 0) {
                    dropped(length);
                    continue;
                }
                if (!holdOver(element)) dropped(length);
                break;
            }
            if (length != 0) {
                uint8_t* destination = buffer + batch.bytesWritten;
                std::memcpy(destination, element.bytes.get(), length);
                copied(static_cast<const uint8_t*>(destination), length);
            }
            batch.bytesWritten += length;
            ++batch.count;
        }
        return batch;
    }

private:
    MessageQueue<Element>& queue_;
    std::atomic<size_t> heldCount_{0};
    std::mutex heldMutex_;
    std::vector<Element> held_;  // oldest first; a vector allocates nothing until used
};

}  // namespace vnb
