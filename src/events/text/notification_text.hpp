// The notification road's text: the level-3 and level-4 lines of every event
// message, notification and event batch, with their byte dumps. Everything
// in events/text/ stands behind the few calls of this header; the other
// headers there are the module's own.
//
// How the lines are written. A dump is made once, into a buffer of its
// maker's with room in front of it and a '\0' after it, and every line that
// ends with it (or with a tail of it) is written around it: the line's head
// is copied into the room straight in front of the tail, and the sink is
// handed a pointer into the buffer. The rules that keep this sound:
// - Only the buffer's maker writes in front of a dump of its, on its own
//   thread, and only while logging a line that ends with that dump. Buffers
//   are never shared between threads while in use: a thread's kept texts
//   are claimed for the whole of a notification (notification_lines.cpp).
// - The maker says, with the dump (TextInPlace), how much room there is in
//   front of it and how many characters right in front of it must stay as
//   they are. Those are saved before the head is copied and put back as
//   soon as the sink returns, before anything else reads or writes the
//   buffer; the rest of the room is free and is left as the line left it.
// - A dump is whole before the first line shows it: no line is written
//   around a dump that is still to be filled in.
// - A sink that logs through the library from inside its call gets lines
//   made in texts of their own: the texts of a line being logged are never
//   lent out twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vostrel_rt/gatt.hpp>

namespace vnb {

struct EventPayload;

// onEvent's two level-4 lines of a message: "Got Event" with the payload's
// dump, "Wrote Event" with the whole message's, from the dumps the payload
// carries or from dumps made here. May throw std::bad_alloc.
void logEventLines(int32_t eventType, const EventPayload& payload);

// What every notification of a characteristic object carries the same for
// the object's whole life.
struct CharacteristicNames {
    uint64_t address = 0;
    rt::guid service;
    rt::guid characteristic;
};

// Reads the names of `sender` from the runtime; false (logged) when it no
// longer leads to a service or a device. May throw the runtime's failures.
using ReadCharacteristicNames = bool (*)(const rt::Ref<rt::IGattCharacteristic>& sender, CharacteristicNames& names);

// Reports one notification of `sender`: its "Received data" line, its
// CharacteristicChanged event with onEvent's lines, its "Wrote data" line.
// `readNames` runs only when the calling thread keeps no texts for `sender`.
// May throw (what `readNames` throws, std::bad_alloc for long values).
void reportNotification(const rt::Ref<rt::IGattCharacteristic>& sender, ReadCharacteristicNames readNames,
                        const uint8_t* value, uint32_t valueLength);

// Called when a connection is torn down: the notifications that follow read
// their characteristics' names from the runtime again.
void forgetKeptNames() noexcept;

// Lets go of everything the kept texts hold of the runtime's objects, once no
// notification runs (closeNative, after the handlers have left): what they
// kept would otherwise stay allocated past the library's unload.
void releaseKeptTexts() noexcept;

// The threads that keep notification texts at once: a thread beyond them
// takes the texts of the one that notified least, or makes its texts for
// each notification while all of them are in use.
inline constexpr size_t kThreadsKeepingTexts = 16;
// How many threads hold kept texts now.
size_t threadsHoldingTexts() noexcept;

// A batch's lines: a "Copy event" line per message copied into the host's
// buffer, then the "Wrote" line of them all.
class BatchLines {
public:
    BatchLines();
    ~BatchLines();
    BatchLines(const BatchLines&) = delete;
    BatchLines& operator=(const BatchLines&) = delete;

    // The message just copied into the host's buffer at `bytes`, which
    // holds it, and the message copied before it, until the batch ends.
    void copied(const uint8_t* bytes, size_t length);
    void logBatch();

    struct Text;

private:
    Text* text_;
    const uint8_t* previous_ = nullptr;
    size_t previousLength_ = 0;
    size_t previousDumpAt_ = 0;
};

}  // namespace vnb
