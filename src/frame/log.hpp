// The library's one log sink and the formatting helpers every subsystem uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "VostrelNativeBLE.h"

namespace vnb {

using LogLevel = uint8_t;

// Passes the line to the installed sink (the default sink when none is).
// Never throws; nothing is filtered here.
void logMessage(LogLevel level, const char* tag, const char* message) noexcept;

// A line's text, built on the stack: only a line longer than every line of a
// notification of the longest attribute value allocates.
using LineText = fmt::basic_memory_buffer<char, 2048>;

// Formats completely, whatever the level, then logs. Formatting may throw
// (std::bad_alloc); the caller's handler deals with that.
template <class Format, class... Args>
void formatAndLog(LogLevel level, const char* tag, const Format& format, Args&&... args) {
    LineText text;
    // fmt::appender writes into the buffer itself, without an iterator adapter.
    fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
    text.push_back('\0');
    logMessage(level, tag, text.data());
}

template <class... Args>
void logf(LogLevel level, const char* tag, fmt::format_string<Args...> format, Args&&... args) {
    formatAndLog(level, tag, format, std::forward<Args>(args)...);
}

// The hot lines' fields: texts and integers, each written straight into the
// line, with the most characters it can take known beforehand.
inline size_t mostCharacters(std::string_view text) noexcept { return text.size(); }
template <class Integer>
requires std::is_integral_v<Integer>
constexpr size_t mostCharacters(Integer) noexcept {
    return 20;  // the digits of any 64-bit value, or 19 and a sign
}

// How many characters putField writes for `value`.
template <class Integer>
requires std::is_integral_v<Integer>
constexpr size_t decimalLength(Integer value) noexcept {
    size_t length = value < 0 ? 2 : 1;
    // The magnitude, without overflowing for the most negative value.
    using Unsigned = std::make_unsigned_t<Integer>;
    auto magnitude = static_cast<Unsigned>(value);
    if (value < 0) magnitude = static_cast<Unsigned>(Unsigned{0} - magnitude);
    while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
    }
    return length;
}

// A text whose length is known when the library is built, copied as such.
template <size_t Length>
struct FixedText {
    char chars[Length] = {};
};
template <size_t Length>
constexpr size_t mostCharacters(const FixedText<Length>&) noexcept {
    return Length;
}

template <size_t Length>
char* putField(char* out, const FixedText<Length>& text) noexcept {
    std::memcpy(out, text.chars, Length);
    return out + Length;
}
inline char* putField(char* out, std::string_view text) noexcept {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
template <class Integer>
requires std::is_integral_v<Integer>
char* putField(char* out, Integer value) noexcept { return fmt::format_to(out, FMT_COMPILE("{}"), value); }

namespace line_format {

// Where the `index`-th "{}" of `format` starts.
constexpr size_t fieldAt(std::string_view format, size_t index) {
    size_t at = format.find("{}");
    for (size_t i = 0; i < index; ++i) at = format.find("{}", at + 2);
    return at;
}

constexpr size_t fieldCount(std::string_view format) {
    size_t count = 0;
    for (size_t at = format.find("{}"); at != std::string_view::npos; at = format.find("{}", at + 2)) ++count;
    return count;
}

// Plain "{}" fields only, no braces of any other kind.
constexpr bool onlyPlainFields(std::string_view format) {
    size_t braces = 0;
    for (char c : format) braces += (c == '{' || c == '}') ? 1 : 0;
    return braces == 2 * fieldCount(format);
}

// The text of a format given as FMT_COMPILE("...").
template <class Format>
constexpr std::string_view textOf() {
    constexpr auto text = static_cast<fmt::string_view>(Format());
    return {text.data(), text.size()};
}

// The literal text before field `index` (or after the last field), copied
// with its size known when the library is built.
template <class Format, size_t Index>
char* putText(char* out) noexcept {
    constexpr std::string_view format = textOf<Format>();
    constexpr size_t from = Index == 0 ? 0 : fieldAt(format, Index - 1) + 2;
    constexpr size_t to = Index < fieldCount(format) ? fieldAt(format, Index) : format.size();
    std::memcpy(out, format.data() + from, to - from);
    return out + (to - from);
}

// Writes the literal pieces of the format and the fields between them to
// `out`, which has room for the longest line the fields can give; returns
// the end.
template <class CompiledFormat, class... Args>
char* putLine(char* out, const Args&... args) noexcept {
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        ((out = putField(putText<CompiledFormat, Index>(out), args)), ...);
    }
    (std::index_sequence_for<Args...>{});
    return putText<CompiledFormat, sizeof...(Args)>(out);
}

template <class CompiledFormat, size_t Fields>
constexpr void checkHotFormat() {
    constexpr std::string_view format = textOf<CompiledFormat>();
    static_assert(onlyPlainFields(format) && fieldCount(format) == Fields,
                  "a hot line's format has one plain {} per argument");
}

}  // namespace line_format

// The same for the lines of every notification and event, with the format
// given as FMT_COMPILE("..."), fields "{}" only: the format is split when the
// library is built, and the line is written into room made once for the
// longest line the arguments can give, each literal piece one copy of a size
// known beforehand.
template <class CompiledFormat, class... Args>
void logCompiled(LogLevel level, const char* tag, const CompiledFormat&, const Args&... args) {
    line_format::checkHotFormat<CompiledFormat, sizeof...(Args)>();
    constexpr std::string_view format = line_format::textOf<CompiledFormat>();
    LineText text;
    text.resize(format.size() + (mostCharacters(args) + ... + 1));
    *line_format::putLine<CompiledFormat>(text.data(), args...) = '\0';
    logMessage(level, tag, text.data());
}

// A text that ends a line and already stands in a buffer of the caller's:
// `room` characters before it may be written, of which the last `kept` (all,
// unless told) are put back afterwards; the character after it is '\0'.
struct TextInPlace {
    static constexpr size_t kAll = static_cast<size_t>(-1);

    char* begin;
    size_t length;
    size_t room;
    size_t kept = kAll;

    std::string_view view() const noexcept { return {begin, length}; }
};

// What putField writes for each kind of field, in characters.
inline size_t fieldLength(std::string_view text) noexcept { return text.size(); }
template <size_t Length>
constexpr size_t fieldLength(const FixedText<Length>&) noexcept {
    return Length;
}
template <class Integer>
requires std::is_integral_v<Integer>
constexpr size_t fieldLength(Integer value) noexcept { return decimalLength(value); }

// Fields whose longest text is known when the library is built.
template <class Field>
concept BoundedField = requires {
    std::integral_constant<size_t, mostCharacters(Field{})>{};
};

// The head of a line whose last field is a tail standing in a buffer of the
// caller's: everything in front of that field. Its characters end the
// block's first `Room`, so that it is written in front of a tail as one copy
// of that size, known when the library is built, whatever the head's length.
// With `TailRoom`, the line can be kept whole instead: its tail is written
// straight after the head.
template <size_t Room, size_t TailRoom = 0>
struct LineHead {
    size_t length = 0;
    char block[Room + TailRoom] = {};

    const char* begin() const noexcept { return block + Room - length; }
    char* tail() noexcept { return block + Room; }
};

// The most characters a head of this format can have with these fields.
template <class CompiledFormat, class... Fields>
constexpr size_t mostHeadLength() noexcept {
    return line_format::textOf<CompiledFormat>().size() + (mostCharacters(Fields{}) + ... + 0);
}

// Makes the head of a line of `CompiledFormat` whose fields before the tail are
// `fields`.
template <size_t Room, size_t TailRoom, class CompiledFormat, class... Fields>
void makeLineHead(LineHead<Room, TailRoom>& head, const CompiledFormat&, const Fields&... fields) noexcept {
    line_format::checkHotFormat<CompiledFormat, sizeof...(Fields) + 1>();
    constexpr std::string_view text = line_format::textOf<CompiledFormat>();
    static_assert(text.ends_with("{}"), "the tail ends the line");
    static_assert((BoundedField<Fields> && ...) && Room >= mostHeadLength<CompiledFormat, Fields...>(),
                  "the block holds the longest head");
    constexpr size_t literals = text.size() - 2 * (sizeof...(Fields) + 1);
    head.length = literals + (fieldLength(fields) + ... + 0);
    line_format::putLine<CompiledFormat>(head.block + Room - head.length, fields..., std::string_view(""));
}

// Logs `head` followed by `tail`. The head is written straight in front of the
// tail, as its whole block; what the block covers of the characters to keep
// is saved and put back once the sink returns. Every copy has a size known
// when the library is built: a few vector moves each. With too little room,
// the line is made on its own.
template <size_t Room, size_t TailRoom>
void logHeadBefore(LogLevel level, const char* tag, const LineHead<Room, TailRoom>& head, const TextInPlace& tail) {
    if (tail.room < Room) {
        LineText text;
        text.append(head.begin(), head.begin() + head.length);
        text.append(tail.begin, tail.begin + tail.length);
        text.push_back('\0');
        logMessage(level, tag, text.data());
        return;
    }
    char* const block = tail.begin - Room;
    const char* const line = tail.begin - head.length;
    constexpr size_t kFewKept = 32;  // a dump's header, say
    if (tail.kept == 0) {
        std::memcpy(block, head.block, Room);
        logMessage(level, tag, line);
    } else if (Room > kFewKept && tail.kept <= kFewKept) {
        char saved[kFewKept];
        std::memcpy(saved, tail.begin - kFewKept, kFewKept);
        std::memcpy(block, head.block, Room);
        logMessage(level, tag, line);
        std::memcpy(tail.begin - kFewKept, saved, kFewKept);
    } else {
        char saved[Room];
        std::memcpy(saved, block, Room);
        std::memcpy(block, head.block, Room);
        logMessage(level, tag, line);
        std::memcpy(block, saved, Room);
    }
}

// The same for a line whose last field is `tail`, and whose other fields are
// integers: the tail (a long dump) is not copied into a line of its own. Each
// thread keeps the last head it made of each such line: a run of events of
// one kind and size, as a device notifying again and again gives, repeats its
// numbers, and then the head is only copied.
template <class CompiledFormat, class... Integers>
void logCompiledBefore(LogLevel level, const char* tag, const CompiledFormat& format, const TextInPlace& tail,
                       const Integers&... head) {
    static_assert((std::is_integral_v<Integers> && ...), "the head's fields are integers");
    constexpr size_t mostHead = mostHeadLength<CompiledFormat, Integers...>();
    if (tail.room < mostHead) {
        logCompiled(level, tag, format, head..., tail.view());
        return;
    }
    struct LastHead {
        LineHead<mostHead> head;
        std::tuple<Integers...> numbers;
        bool made = false;
    };
    // Constant-initialised and trivially destroyed: no first-use check and
    // nothing to run when a thread ends.
    constinit static thread_local LastHead last{};
    if (!last.made || last.numbers != std::tie(head...)) {
        makeLineHead(last.head, format, head...);
        last.numbers = std::tie(head...);
        last.made = true;
    }
    // A sink that logs through the library from inside its call may remake
    // the head meanwhile: it has been copied by then.
    logHeadBefore(level, tag, last.head, tail);
}

// "01:AB:FF"; empty for no bytes.
std::string toHexString(const uint8_t* bytes, size_t count);

// The same dump as a format argument: written straight into the line being
// formatted, without a string of its own.
struct HexDump {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Writes ":AB" for each of `count` bytes to `out`, which holds 3 * count + 1
// characters; returns 3 * count.
inline constexpr size_t kHexChunkBytes = 128;
size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count) noexcept;

// Appends the dump of `count` bytes to `text`; `separated` puts a colon in
// front, as between the dumps of bytes that follow each other.
template <class Text>
void appendHex(Text& text, const uint8_t* bytes, size_t count, bool separated) {
    if (count == 0) return;
    const size_t at = text.size();
    text.resize(at + 3 * count + 1);  // the spare character of writeHexChunk
    writeHexChunk(text.data() + at, bytes, count);
    if (!separated) std::memmove(text.data() + at, text.data() + at + 1, 3 * count - 1);
    text.resize(at + 3 * count - (separated ? 0 : 1));
}

// A byte dump made once and shown by every line that carries these bytes or
// a tail of them: a payload's dump is the tail of its message's, a value's the
// tail of its payload's. Room is kept in front of the dump and a '\0' after
// it, so that a line ending with a tail of it can be written around it.
class HexText {
public:
    HexText() {
        text_.resize(kFrontRoom + 1);
        text_[kFrontRoom] = '\0';
    }
    // May throw std::bad_alloc, for dumps longer than a line's own room.
    void append(const uint8_t* bytes, size_t count) {
        if (count == 0) return;
        const size_t at = text_.size() - 1;  // over the '\0'
        text_.resize(at + 3 * count + 1);    // the spare character of writeHexChunk, then the '\0'
        writeHexChunk(text_.data() + at, bytes, count);
        ended(count);
    }
    // Appends the place of the dump of `count` bytes, for writeMade to fill
    // before any line shows it: a line ending after it may be written first,
    // over the free place.
    void appendLater(size_t count) {
        const size_t at = text_.size() - 1;
        text_.resize(at + 3 * count + 1);
        ended(count);
    }
    // Writes the dump of `Count` bytes, made before (":AB" per byte), as that
    // of the bytes from `offset` on. In pieces of a fixed size: one long copy
    // of fixed size may be made a string instruction, slow to start.
    template <size_t Count>
    void writeMade(size_t offset, const char* made) noexcept {
        constexpr size_t kLength = 3 * Count;
        constexpr size_t kPiece = 128;
        char* const to = text_.data() + dumpAt(offset) - 1;
        for (size_t at = 0; at + kPiece <= kLength; at += kPiece) std::memcpy(to + at, made + at, kPiece);
        constexpr size_t kWhole = kLength / kPiece * kPiece;
        std::memcpy(to + kWhole, made + kWhole, kLength - kWhole);
    }
    // The dump of the bytes from `offset` on; empty when there are none.
    std::string_view from(size_t offset) const {
        if (offset >= count_) return {text_.data() + text_.size() - 1, 0};  // never a null pointer, even for nothing
        return {text_.data() + dumpAt(offset), 3 * (count_ - offset) - 1};
    }
    std::string_view all() const { return from(0); }
    // The same, with the room in front of it, for a line written around it:
    // the dump of the bytes before `offset` is kept, the rest of the room is
    // free.
    TextInPlace inPlace(size_t offset) {
        if (offset >= count_) return {text_.data() + text_.size() - 1, 0, 0, 0};
        return {text_.data() + dumpAt(offset), 3 * (count_ - offset) - 1, dumpAt(offset), 3 * offset};
    }
    // The same, for a line written while the dumps before `offset` are still
    // to be written (appendLater): of them, only the colon that leads the
    // tail's own dump is kept.
    TextInPlace inPlaceBeforeLater(size_t offset) {
        TextInPlace tail = inPlace(offset);
        if (tail.kept > 1) tail.kept = 1;
        return tail;
    }

    // The room in front of the dump of the bytes from `offset` on.
    static constexpr size_t roomBefore(size_t offset) { return dumpAt(offset); }

private:
    // Room for the block of the head of every line that ends with a whole
    // message's dump, or with the dump of a notification's payload.
    static constexpr size_t kFrontRoom = 176;

    static constexpr size_t dumpAt(size_t offset) { return kFrontRoom + 3 * offset + 1; }
    void ended(size_t count) {
        count_ += count;
        text_[text_.size() - 1] = '\0';
    }

    LineText text_;  // the room, ":AB" per byte, '\0'
    size_t count_ = 0;
};

// The calling thread's text for lines too long for the stack (a batch's dump),
// kept between calls: such a line allocates only when it is longer than any
// this thread has logged before. A line made while the thread's text is in use
// (a sink that logs through the library from inside its call) gets a text of
// its own.
class LongLineText {
public:
    LongLineText();
    ~LongLineText();
    LongLineText(const LongLineText&) = delete;
    LongLineText& operator=(const LongLineText&) = delete;
    fmt::memory_buffer& text() noexcept { return *text_; }
    // Ends the text and passes it to logMessage.
    void log(LogLevel level, const char* tag);

private:
    std::optional<fmt::memory_buffer> own_;
    fmt::memory_buffer* text_;
};

// The built-in sink: "Level: {} --- {} --- {}\n" on standard error, level 4 dropped.
void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message);

// What setLogCallback does: installs `callback` as the sink, or the default
// sink for none, announcing the change through the sink installed before.
void setLogSink(LogCallback callback) noexcept;

}  // namespace vnb

template <>
struct fmt::formatter<vnb::HexDump> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <class Context>
    auto format(const vnb::HexDump& dump, Context& context) const {
        // Chunks of text appended whole: the string formatter copies a block
        // into the line's buffer at once, not character by character.
        fmt::formatter<fmt::string_view> text;
        char chunk[3 * vnb::kHexChunkBytes + 1];
        for (size_t at = 0; at < dump.count; at += vnb::kHexChunkBytes) {
            const size_t n = dump.count - at < vnb::kHexChunkBytes ? dump.count - at : vnb::kHexChunkBytes;
            const size_t length = vnb::writeHexChunk(chunk, dump.bytes + at, n);
            const size_t skip = at == 0 ? 1 : 0;  // no colon before the first byte
            context.advance_to(text.format(fmt::string_view(chunk + skip, length - skip), context));
        }
        return context.out();
    }
};
