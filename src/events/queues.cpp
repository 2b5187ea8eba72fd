// The library's three queues, reached through its state.
#include "events/queues.hpp"

#include "frame/library_state.hpp"

namespace vnb {

MessageQueue<QueuedAdvertisement>& advertisementQueue() { return libraryState().queues.advertisements.queue(); }
MessageQueue<QueuedMessage>& eventQueue() { return libraryState().queues.events.queue(); }
MessageQueue<QueuedMessage>& errorEventQueue() { return libraryState().queues.errorEvents.queue(); }

}  // namespace vnb
