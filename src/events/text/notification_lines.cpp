// A notification's lines and event, from texts kept per characteristic: what
// every notification of one characteristic object carries the same (the
// payload's leading bytes, their dump, the text by which the lines name the
// device, service and characteristic) is made once, for the few
// characteristics the thread saw last. A device notifying a characteristic
// again and again is the common case.
//
// The kept texts are held by at most kThreadsKeepingTexts threads at once,
// in sets of a few characteristics' each: a runtime pool of many threads
// holds no more than that.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

#include "events/event_message.hpp"
#include "events/queues.hpp"
#include "events/text/hex_text.hpp"
#include "events/text/line_text.hpp"
#include "events/text/notification_text.hpp"
#include "frame/little_endian.hpp"
#include "frame/thread_exit.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";

// CharacteristicChanged payload: address (8), service UUID text field (37),
// characteristic UUID text field (37); the value's length follows, then the
// value.
constexpr size_t kServiceTextOffset = 8;
constexpr size_t kCharacteristicTextOffset = kServiceTextOffset + kUuidTextFieldSize;
constexpr size_t kHeadSize = kCharacteristicTextOffset + kUuidTextFieldSize;
constexpr size_t kValueLengthFieldSize = 4;
constexpr size_t kPayloadPrefixSize = kHeadSize + kValueLengthFieldSize;
// The message's bytes before the value: its header, the payload's prefix.
constexpr size_t kMessagePrefixSize = kEventHeaderSize + kPayloadPrefixSize;
constexpr size_t kPayloadPrefixDumpLength = 3 * kPayloadPrefixSize - 1;

// "characteristic <36> of service <36> for device <16 hex digits>"
constexpr size_t kNamesLength = 15 + 36 + 12 + 36 + 12 + 16;
constexpr size_t kLineHeadRoom = 192;
// Values up to this size are dumped straight into the kept texts, which then
// make every line of the notification; longer ones into a dump of their own,
// with the lines written around it.
constexpr size_t kKeptValueBytes = 64;
static_assert(kEventHeaderSize + kPayloadPrefixSize + kKeptValueBytes <= kInlineMessageBytes,
              "a kept value's message travels inside its queue slot");
// Room in front of the message's dump for the heads of onEvent's lines.
constexpr size_t kDumpFrontRoom = 96;
static_assert(HexText::roomBefore(kEventHeaderSize) >= kLineHeadRoom, "the lines are written around a value's dump");

// The texts of one characteristic object's notifications.
class NotificationSource {
public:
    // The same object, made since the last teardown of a connection: its
    // control block is kept by sender_, so no other object takes its place
    // while this source names it.
    bool isFor(const rt::Ref<rt::IGattCharacteristic>& sender, uint64_t teardowns) const noexcept {
        return teardowns_ == teardowns && !sender_.owner_before(sender) && !sender.owner_before(sender_);
    }

    void make(const rt::Ref<rt::IGattCharacteristic>& sender, const CharacteristicNames& names,
              uint64_t teardowns) noexcept;
    // Lets the sender's control block go: a source kept past the library's
    // unload would keep it allocated for good.
    void forget() noexcept { sender_.reset(); }

    // The two lines and the event of a value of `length` bytes.
    void report(const uint8_t* bytes, uint32_t length) {
        makeLengthParts(length);
        if (length != 0 && length <= kKeptValueBytes)
            reportKept(bytes, length);
        else
            reportInDump(bytes, length);
    }

private:
    void makeLengthParts(uint32_t valueLength) noexcept;
    void reportKept(const uint8_t* bytes, uint32_t length);
    void reportInDump(const uint8_t* bytes, uint32_t length);
    void showValue(const uint8_t* bytes, uint32_t valueLength) noexcept;

    EventPayload payload(const uint8_t* bytes, uint32_t length, const EventDumps& dumps) const noexcept {
        return {{head_, kHeadSize}, {valueLengthField_, kValueLengthFieldSize}, {bytes, length}, dumps};
    }
    // ":AB" for each byte of the message's prefix.
    const char* prefixDump() const noexcept { return messageDump_ + kDumpFrontRoom; }

    std::weak_ptr<rt::IGattCharacteristic> sender_;
    uint64_t teardowns_ = 0;
    uint8_t head_[kHeadSize] = {};
    FixedText<kNamesLength> names_;
    // After its front room, the message's dump, ":AB" per byte: the head's
    // part made with the source, the header's and the value length's with
    // the length parts, the value's for each notification of a kept value.
    char messageDump_[kDumpFrontRoom + 3 * (kMessagePrefixSize + kKeptValueBytes) + 1] = {};

    // What depends on the value's length, made for the value length of the
    // notification before (mostly the length of the next one too): besides
    // the length field and the two parts of the dump, the heads of the two
    // lines, "Received data from .., length n, data " and "Wrote data from
    // .., length n + 86, data ". Each is followed by its tail for a kept
    // value: the value's dump, and the payload's (its prefix's part made with
    // the other parts).
    uint32_t madeValueLength_ = 0;
    bool lengthPartsMade_ = false;
    uint8_t valueLengthField_[kValueLengthFieldSize] = {};
    LineHead<kLineHeadRoom, 3 * kKeptValueBytes + 1> received_;
    LineHead<kLineHeadRoom, 3 * (kPayloadPrefixSize + kKeptValueBytes) + 1> wroteData_;
};

void NotificationSource::make(const rt::Ref<rt::IGattCharacteristic>& sender, const CharacteristicNames& names,
                              uint64_t teardowns) noexcept {
    sender_ = sender;
    teardowns_ = teardowns;
    lengthPartsMade_ = false;
    storeLittleEndian(head_, uint64_t{names.address});
    auto* serviceText = reinterpret_cast<char*>(head_ + kServiceTextOffset);
    auto* characteristicText = reinterpret_cast<char*>(head_ + kCharacteristicTextOffset);
    // Fields of exactly the size the texts need: nothing here throws.
    writeUuidText(serviceText, kUuidTextFieldSize, names.service);
    writeUuidText(characteristicText, kUuidTextFieldSize, names.characteristic);
    char dump[3 * kHeadSize + 1];  // the spare character of writeHexChunk
    writeHexChunk(dump, head_, kHeadSize);
    std::memcpy(messageDump_ + kDumpFrontRoom + 3 * kEventHeaderSize, dump, 3 * kHeadSize);
    // The payload's dump, which the "Wrote data" line ends with, begins with
    // the head's, without a colon in front.
    std::memcpy(wroteData_.tail(), dump + 1, 3 * kHeadSize - 1);
    fmt::format_to(names_.chars, FMT_COMPILE("characteristic {} of service {} for device {:016X}"),
                   std::string_view(characteristicText, kUuidTextFieldSize - 1),
                   std::string_view(serviceText, kUuidTextFieldSize - 1), names.address);
}

void NotificationSource::makeLengthParts(uint32_t valueLength) noexcept {
    if (lengthPartsMade_ && madeValueLength_ == valueLength) return;
    const uint32_t payloadLength = static_cast<uint32_t>(kPayloadPrefixSize + valueLength);
    storeLittleEndian(valueLengthField_, valueLength);
    uint8_t fields[kEventHeaderSize + kValueLengthFieldSize];
    writeEventHeader(fields, CharacteristicChanged, payloadLength);
    std::memcpy(fields + kEventHeaderSize, valueLengthField_, kValueLengthFieldSize);
    char dump[3 * sizeof fields + 1];  // the spare character of writeHexChunk
    writeHexChunk(dump, fields, sizeof fields);
    const char* const valueLengthDump = dump + 3 * kEventHeaderSize;
    constexpr size_t kValueLengthDumpLength = 3 * kValueLengthFieldSize;
    std::memcpy(messageDump_ + kDumpFrontRoom, dump, 3 * kEventHeaderSize);
    std::memcpy(messageDump_ + kDumpFrontRoom + 3 * (kMessagePrefixSize - kValueLengthFieldSize), valueLengthDump,
                kValueLengthDumpLength);
    std::memcpy(wroteData_.tail() + kPayloadPrefixDumpLength - kValueLengthDumpLength, valueLengthDump,
                kValueLengthDumpLength);
    makeLineHead(received_, FMT_COMPILE("Received data from {}, length {}, data {}"), names_, valueLength);
    makeLineHead(wroteData_, FMT_COMPILE("Wrote data from {}, length {}, data {}"), names_, payloadLength);
    madeValueLength_ = valueLength;
    lengthPartsMade_ = true;
}

// For a kept value, with the length parts made for it: writes its dump into
// the texts, which then read as the two lines and as the message's dump.
void NotificationSource::showValue(const uint8_t* bytes, uint32_t valueLength) noexcept {
    const size_t dumpLength = 3 * size_t{valueLength};
    char* const value = messageDump_ + kDumpFrontRoom + 3 * kMessagePrefixSize;  // ":AB" per byte
    writeHexChunk(value, bytes, valueLength);
    value[dumpLength] = '\0';
    // In pieces of a size known when the library is built, the last one
    // perhaps past the dump's end but within the room; each line then ends
    // where the value's dump does.
    constexpr size_t kPiece = 48;  // the dump of sixteen bytes
    static_assert(3 * kKeptValueBytes % kPiece == 0, "the pieces fill the room");
    for (size_t at = 0; at < dumpLength; at += kPiece) {
        std::memcpy(received_.tail() + at, value + 1 + at, kPiece);
        std::memcpy(wroteData_.tail() + kPayloadPrefixDumpLength + at, value + at, kPiece);
    }
    received_.tail()[dumpLength - 1] = '\0';
    wroteData_.tail()[kPayloadPrefixDumpLength + dumpLength] = '\0';
}

// A kept value: the texts, with this value's dump in them, are the lines; the
// lines of onEvent are written in front of the message's dump and of its
// payload's (nothing in front of either is shown again).
void NotificationSource::reportKept(const uint8_t* bytes, uint32_t length) {
    showValue(bytes, length);
    logMessage(3, kChangeTag, received_.begin());
    constexpr size_t kMessageRoom = kDumpFrontRoom + 1;  // and the colon in front of the first byte
    constexpr size_t kHeaderDumpLength = 3 * kEventHeaderSize;
    constexpr size_t kPayloadRoom = kMessageRoom + kHeaderDumpLength;
    const EventDumps dumps{
        {messageDump_ + kMessageRoom, 3 * (kMessagePrefixSize + length) - 1, kMessageRoom, 0},
        {messageDump_ + kPayloadRoom, 3 * (kPayloadPrefixSize + length) - 1, kPayloadRoom, kHeaderDumpLength}};
    onEvent(CharacteristicChanged, payload(bytes, length, dumps));
    logMessage(3, kChangeTag, wroteData_.begin());
}

// Any other value: one dump of the whole message, the prefix's part copied
// from the texts, serves all four lines, each written in front of its tail:
// the payload's dump is the message's tail, the value's the payload's. The
// value's dump is made from the runtime's buffer, not from a copy of it.
void NotificationSource::reportInDump(const uint8_t* bytes, uint32_t length) {
    HexText dump;
    dump.appendMade(prefixDump(), kMessagePrefixSize);
    dump.append(bytes, length);
    logHeadBefore(3, kChangeTag, received_, dump.inPlace(kMessagePrefixSize));
    const EventDumps dumps{dump.inPlace(0), dump.inPlace(kEventHeaderSize)};
    onEvent(CharacteristicChanged, payload(bytes, length, dumps));
    logHeadBefore(3, kChangeTag, wroteData_, dumps.payload);
}

// The sources of one thread, a few, looked up by their characteristic, the
// oldest replaced by a new one.
constexpr size_t kSourcesPerSet = 8;
// holder: 0 free, otherwise the holding thread's token, with kBusy while it
// reports a notification.
constexpr uint64_t kBusy = 1;

struct SourceSet {
    std::atomic<uint64_t> holder{0};
    // How many notifications the holder reported from it: the set of the
    // thread that notified least is the one taken by a thread without one.
    // Written by the holder alone; read by others as a hint only.
    std::atomic<uint64_t> uses{0};
    std::array<NotificationSource, kSourcesPerSet> sources{};
    size_t made = 0;  // how many were ever made: the next to replace is made % size

    NotificationSource* find(const rt::Ref<rt::IGattCharacteristic>& sender, uint64_t teardowns) noexcept {
        const size_t kept = std::min(made, kSourcesPerSet);
        for (size_t i = 0; i < kept; ++i)
            if (sources[i].isFor(sender, teardowns)) return &sources[i];
        return nullptr;
    }
    void clear() noexcept {
        for (NotificationSource& source : sources) source.forget();
        made = 0;
        uses.store(0, std::memory_order_relaxed);
    }
    // Makes the source of `sender` in place of the oldest.
    NotificationSource& replaceOldest(const rt::Ref<rt::IGattCharacteristic>& sender, const CharacteristicNames& names,
                                      uint64_t teardowns) noexcept {
        NotificationSource& source = sources[made++ % kSourcesPerSet];
        source.make(sender, names, teardowns);
        return source;
    }
};

// Never destroyed: a runtime thread may still notify while the process ends.
union Sets {
    std::array<SourceSet, kThreadsKeepingTexts> sets;
    constexpr Sets() : sets{} {}
    ~Sets() {}
};
constinit Sets pool;

std::atomic<uint64_t> lastToken{0};

// Bumped when a connection is torn down: a notification after it reads its
// characteristic's names again, and meets a closed object as it would have
// without kept texts.
std::atomic<uint64_t> teardownCount{0};

// This thread's set, the one it took last (another thread may have taken it
// since), and its token (even, non-zero; 0 until first needed).
constinit thread_local SourceSet* threadSet = nullptr;
constinit thread_local uint64_t threadToken = 0;

// Hands the thread's set back when the thread ends (frame/thread_exit.hpp:
// not a thread_local destructor, which would keep the library loaded).
void handBackSet() noexcept {
    if (!threadSet) return;
    uint64_t mine = threadToken;
    // release: the next holder's acquire sees the sources as this thread left them.
    threadSet->holder.compare_exchange_strong(mine, 0, std::memory_order_release, std::memory_order_relaxed);
    threadSet = nullptr;
}

uint64_t token() noexcept {
    // relaxed: the tokens only have to differ.
    if (threadToken == 0) threadToken = 2 * (lastToken.fetch_add(1, std::memory_order_relaxed) + 1);
    return threadToken;
}

// Makes `set`, whose holder is this thread now, the thread's.
SourceSet* took(SourceSet& set) noexcept {
    atThreadExit(&handBackSet);
    threadSet = &set;
    set.uses.store(0, std::memory_order_relaxed);
    return &set;
}

// acquire on each claim: pairs with the release of the set's last holder, so
// that what it wrote into the sources is seen here.
bool claimFrom(SourceSet& set, uint64_t from, uint64_t me) noexcept {
    return set.holder.compare_exchange_strong(from, me | kBusy, std::memory_order_acquire, std::memory_order_relaxed);
}

// The calling thread's set, marked busy; null when every set is busy.
SourceSet* claimSet() noexcept {
    const uint64_t me = token();
    if (threadSet) {
        uint64_t idle = me;
        if (threadSet->holder.compare_exchange_strong(idle, me | kBusy, std::memory_order_acquire,
                                                      std::memory_order_relaxed))
            return threadSet;
        // Busy: a notification reported from inside a sink's call, on texts of its own.
        if (idle == (me | kBusy)) return nullptr;
        threadSet = nullptr;  // taken by another thread meanwhile
    }
    SourceSet* leastUsed = nullptr;
    uint64_t leastUses = std::numeric_limits<uint64_t>::max();
    for (SourceSet& set : pool.sets) {
        const uint64_t holder = set.holder.load(std::memory_order_relaxed);
        if (holder == 0 && claimFrom(set, 0, me)) return took(set);
        if (holder == 0 || (holder & kBusy) != 0) continue;
        const uint64_t uses = set.uses.load(std::memory_order_relaxed);
        if (uses < leastUses) {
            leastUsed = &set;
            leastUses = uses;
        }
    }
    if (leastUsed) {
        const uint64_t holder = leastUsed->holder.load(std::memory_order_relaxed);
        if ((holder & kBusy) == 0 && holder != 0 && claimFrom(*leastUsed, holder, me)) return took(*leastUsed);
    }
    return nullptr;
}

// The thread's set for one notification: busy until this ends.
class ClaimedSet {
public:
    ClaimedSet() noexcept : set_(claimSet()) {}
    ~ClaimedSet() {
        if (!set_) return;
        // relaxed: a hint for the threads looking for a set to take.
        set_->uses.store(set_->uses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // release: pairs with the next holder's acquire in claimFrom.
        set_->holder.store(threadToken, std::memory_order_release);
    }
    ClaimedSet(const ClaimedSet&) = delete;
    ClaimedSet& operator=(const ClaimedSet&) = delete;
    SourceSet* get() const noexcept { return set_; }

private:
    SourceSet* set_;
};

}  // namespace

void reportNotification(const rt::Ref<rt::IGattCharacteristic>& sender, ReadCharacteristicNames readNames,
                        const uint8_t* value, uint32_t valueLength) {
    // relaxed: a count only; a teardown that this notification races may or
    // may not be seen, as with the runtime's own reads.
    const uint64_t teardowns = teardownCount.load(std::memory_order_relaxed);
    const ClaimedSet claimed;
    SourceSet* const set = claimed.get();
    if (set) {
        if (NotificationSource* kept = set->find(sender, teardowns)) {
            kept->report(value, valueLength);
            return;
        }
    }
    CharacteristicNames names;
    if (!readNames(sender, names)) return;
    if (set) {
        set->replaceOldest(sender, names, teardowns).report(value, valueLength);
        return;
    }
    // Every set is in use: texts for this notification alone.
    NotificationSource own;
    own.make(sender, names, teardowns);
    own.report(value, valueLength);
}

void forgetKeptNames() noexcept { teardownCount.fetch_add(1, std::memory_order_relaxed); }

void releaseKeptTexts() noexcept {
    for (SourceSet& set : pool.sets) {
        uint64_t holder = set.holder.load(std::memory_order_relaxed);
        if (holder & kBusy) continue;  // a notification still under way keeps its set
        // acquire: the last holder's writes are seen before the set is cleared.
        if (!set.holder.compare_exchange_strong(holder, kBusy, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        set.clear();
        // release: the next holder sees the set cleared; its old holder finds
        // it taken and claims another.
        set.holder.store(0, std::memory_order_release);
    }
}

size_t threadsHoldingTexts() noexcept {
    size_t held = 0;
    for (const SourceSet& set : pool.sets)
        if (set.holder.load(std::memory_order_relaxed) != 0) ++held;
    return held;
}

}  // namespace vnb
