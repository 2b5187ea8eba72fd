// The three queues, built when the library is loaded and destroyed when it is
// unloaded. They are defined here, in one translation unit, so that they are
// constructed in this order (advertisements, events, error events) and
// destroyed in the reverse order.
#include "events/queues.hpp"

namespace vnb {
namespace {

MessageQueue<QueuedAdvertisement> advertisements{kAdvertisementQueueCapacity};
MessageQueue<QueuedMessage> events{kEventQueueCapacity};
MessageQueue<QueuedMessage> errorEvents{kErrorEventQueueCapacity};

}  // namespace

MessageQueue<QueuedAdvertisement>& advertisementQueue() { return advertisements; }
MessageQueue<QueuedMessage>& eventQueue() { return events; }
MessageQueue<QueuedMessage>& errorEventQueue() { return errorEvents; }

}  // namespace vnb
