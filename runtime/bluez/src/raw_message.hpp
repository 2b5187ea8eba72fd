// The sd-bus message under an sdbus::Message, for the signals read on every
// notification: sd-bus reads a value in place, and names a message's
// interface, member and path without a string copy. Both read one cursor,
// so the two may take turns on one message.
#pragma once

#include <systemd/sd-bus.h>

#include <sdbus-c++/Message.h>

namespace vbz {

// sdbus-c++ keeps its message to its subclasses; a pointer to the member,
// named through one, reaches it on any Message.
struct RawMessage : sdbus::Message {
    static sd_bus_message* of(const sdbus::Message& message) {
        return static_cast<sd_bus_message*>(message.*(&RawMessage::msg_));
    }
};

inline std::string_view interfaceOf(const sdbus::Message& message) {
    const char* name = sd_bus_message_get_interface(RawMessage::of(message));
    return name ? name : "";
}

inline std::string_view memberOf(const sdbus::Message& message) {
    const char* name = sd_bus_message_get_member(RawMessage::of(message));
    return name ? name : "";
}

}  // namespace vbz
