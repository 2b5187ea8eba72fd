// The three queues, built when the library is loaded and destroyed when it is
// unloaded. They are defined here, in one translation unit, so that they are
// constructed in this order (advertisements, events, error events) and
// destroyed in the reverse order. Their priority builds them before the
// library's other static state and so destroys them after it: whatever could
// still push an element (a handler held by that state) is gone by then.
#include "events/queues.hpp"

#define VNB_QUEUES_FIRST __attribute__((init_priority(101)))

namespace vnb {
namespace {

MessageQueue<QueuedAdvertisement> advertisements VNB_QUEUES_FIRST{kAdvertisementQueueCapacity};
MessageQueue<QueuedMessage> events VNB_QUEUES_FIRST{kEventQueueCapacity};
MessageQueue<QueuedMessage> errorEvents VNB_QUEUES_FIRST{kErrorEventQueueCapacity};

}  // namespace

MessageQueue<QueuedAdvertisement>& advertisementQueue() { return advertisements; }
MessageQueue<QueuedMessage>& eventQueue() { return events; }
MessageQueue<QueuedMessage>& errorEventQueue() { return errorEvents; }

}  // namespace vnb
