// The world a host story plays in, staged by each runtime: one connectable
// peripheral with a notifying, a readable and a writable characteristic, and
// the verbs a story uses to move it. The stories (host_stories_test.cpp)
// are written once against this; each runtime's world file implements it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stories {

using Bytes = std::vector<uint8_t>;

struct Attribute {
    const char* service;
    const char* characteristic;
};

// What a story may need beyond the verbs every world plays.
enum class Need {
    LinkLossReason,  // a lost link carries the platform's reason for it
};

class StoryWorld {
public:
    virtual ~StoryWorld() = default;

    // Puts the world back to its first state, before each story.
    virtual void reset() = 0;

    virtual uint64_t device() const = 0;
    virtual Attribute notifying() const = 0;
    virtual Attribute readable() const = 0;
    virtual Bytes readableValue() const = 0;
    virtual Attribute writable() const = 0;

    // The verbs.
    virtual void advertise() = 0;                 // the device advertises once
    virtual void notify(const Bytes& value) = 0;  // it notifies this value
    virtual void dropLink() = 0;                  // its link drops
    virtual void failNextRead() = 0;              // the next read of the readable one fails
    virtual void switchRadio(bool on) = 0;        // the radio switches, as the user would
    // Every write the writable characteristic received, in order.
    virtual std::vector<Bytes> writesReceived() = 0;

    // Why this world cannot play what a story needs; empty when it can.
    virtual std::optional<std::string> cannot(Need need) const = 0;
};

// The world of the runtime this program was built for.
StoryWorld& world();

}  // namespace stories
