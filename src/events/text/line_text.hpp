// The notification road's lines, written around dumps that stand in buffers
// of their makers' (the rules: events/text/notification_text.hpp). Private
// to events/text/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "frame/log.hpp"

namespace vnb {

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

// A text that ends a line and already stands in a buffer of its maker's:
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

// The dumps of an event message made before onEvent is called: the whole
// message's and its payload's (the whole one's tail from the payload on).
struct EventDumps {
    TextInPlace message;
    TextInPlace payload;
};

}  // namespace vnb
