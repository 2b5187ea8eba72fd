// Filling a caller's buffer with whole queued elements, back to back, in
// queue order. An element is taken only when it fits the space left, so one
// that does not stays at the front of the queue for the next call: nothing is
// held back anywhere else, and batches taken by consumers at the same time
// each stay in queue order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "events/message_queue.hpp"

namespace vnb {

struct Batch {
    size_t bytesWritten = 0;
    int32_t count = 0;
};

// Copies `length` bytes in pieces of sixteen from the start (the last one
// ending where the bytes end, over some of the one before): whoever reads the
// copy at once in pieces of sixteen from its start, as `copied` may, reads
// what one write wrote, which the processor hands on straight from the write.
inline void copyInPieces(uint8_t* to, const uint8_t* from, size_t length) noexcept {
    constexpr size_t kPiece = 16;
    if (length < kPiece) {
        if (length != 0) std::memcpy(to, from, length);  // no bytes may come without an address
        return;
    }
    for (size_t at = 0; at + kPiece <= length; at += kPiece) std::memcpy(to + at, from + at, kPiece);
    std::memcpy(to + length - kPiece, from + length - kPiece, kPiece);
}

// Takes at most `maxTaken` elements into `buffer` (`bufferSize` > 0). The
// first element meets the whole buffer: if it does not fit even that, it can
// never be delivered, so it is taken, handed to `dropped(length)`, freed, and
// the batch goes on (one such loss per call at most, as with a single-element
// retrieval). `copied(bytes, length)` sees each element right after its copy;
// if it throws, the exception leaves here and the elements of this batch are
// lost.
template <class Element, class Copied, class Dropped>
Batch fillBatch(MessageQueue<Element>& queue, size_t bufferSize, uint8_t* buffer, int32_t maxTaken, Copied&& copied,
                Dropped&& dropped) {
    using Pop = typename MessageQueue<Element>::Pop;
    Batch batch;
    bool mayDrop = true;
    while (batch.count < maxTaken) {
        Element element;
        const Pop popped = queue.tryPopFitting(bufferSize - batch.bytesWritten, element);
        if (popped == Pop::Empty) break;
        if (popped == Pop::DoesNotFit) {
            if (!mayDrop || batch.count != 0) break;
            // Claimed without looking: another consumer may have taken the
            // long one meanwhile, and what comes now may fit after all.
            if (!queue.tryPop(element)) break;
        }
        mayDrop = false;
        const auto length = static_cast<size_t>(element.length);
        if (length > bufferSize - batch.bytesWritten) {
            dropped(length);
            continue;
        }
        if (length != 0) {
            uint8_t* destination = buffer + batch.bytesWritten;
            copyInPieces(destination, element.data(), length);
            copied(static_cast<const uint8_t*>(destination), length);
        }
        batch.bytesWritten += length;
        ++batch.count;
    }
    return batch;
}

}  // namespace vnb
