// The three queues. They are built when the library is loaded, in storage of
// the library's own (its static data), and never destroyed: a runtime thread
// may still be waiting to push when the process exits, and it must find the
// queue where it left it. When the library is torn down (at exit or unload)
// each queue is closed instead: later pushes are turned away and what is
// queued is released, as a consumer would take it, so nothing queued leaks
// and nothing is freed under a thread that still uses it.
//
// Unloading the library is safe once closeNative has returned and no runtime
// thread runs in the library any more (the watcher stopped, no notification
// in flight); whatever a thread does inside an unloaded library, the queues
// cannot make safe.
#include "events/queues.hpp"

#include <new>

#define VNB_QUEUES_FIRST __attribute__((init_priority(101)))

namespace vnb {
namespace {

// A queue with its storage, built once and never destroyed (the class has
// no destructor, so the queue and its slots stay valid to the very end).
template <class Element, uint64_t Capacity>
class LibraryQueue {
public:
    LibraryQueue() { ::new (static_cast<void*>(queueBytes_)) MessageQueue<Element>(Capacity, storage_); }
    LibraryQueue(const LibraryQueue&) = delete;
    LibraryQueue& operator=(const LibraryQueue&) = delete;

    MessageQueue<Element>& queue() noexcept {
        return *std::launder(reinterpret_cast<MessageQueue<Element>*>(queueBytes_));
    }

private:
    alignas(kCacheLine) unsigned char storage_[MessageQueue<Element>::storageBytes(Capacity)];
    alignas(MessageQueue<Element>) unsigned char queueBytes_[sizeof(MessageQueue<Element>)];
};

// Built before the library's other static state, so closed after it:
// whatever could still push an element (a handler held by that state) is
// gone by then.
LibraryQueue<QueuedAdvertisement, kAdvertisementQueueCapacity> advertisements VNB_QUEUES_FIRST;
LibraryQueue<QueuedMessage, kEventQueueCapacity> events VNB_QUEUES_FIRST;
LibraryQueue<QueuedMessage, kErrorEventQueueCapacity> errorEvents VNB_QUEUES_FIRST;

// Closes the three queues when the library is torn down.
struct QueuesCloser {
    QueuesCloser() = default;
    QueuesCloser(const QueuesCloser&) = delete;
    QueuesCloser& operator=(const QueuesCloser&) = delete;
    ~QueuesCloser() {
        errorEvents.queue().close();
        events.queue().close();
        advertisements.queue().close();
    }
};
QueuesCloser closer VNB_QUEUES_FIRST;

}  // namespace

MessageQueue<QueuedAdvertisement>& advertisementQueue() { return advertisements.queue(); }
MessageQueue<QueuedMessage>& eventQueue() { return events.queue(); }
MessageQueue<QueuedMessage>& errorEventQueue() { return errorEvents.queue(); }

}  // namespace vnb
