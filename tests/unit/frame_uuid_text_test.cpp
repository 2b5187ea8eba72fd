// UUID text: the forms accepted, the errors for the others, and the one form
// written.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "frame/uuid_text.hpp"

namespace {

constexpr char kNotAGuid[] = "value is not a valid GUID string";
constexpr char kNotHex[] = "Character is not a hexadecimal digit";

// The expected value is built field by field, not parsed, so the parser is not checked against
// itself. Data1 to Data3 are numbers, while Data4 holds the last two text groups as plain bytes:
// 8a39, then a01bebede295.
rt::guid echoTx() {
    rt::guid g;
    g.Data1 = 0xa3c87502;
    g.Data2 = 0x8ed3;
    g.Data3 = 0x4bdf;
    const uint8_t tail[8] = {0x8a, 0x39, 0xa0, 0x1b, 0xeb, 0xed, 0xe2, 0x95};
    std::memcpy(g.Data4, tail, 8);
    return g;
}

TEST(UuidText, AcceptedFormsAllYieldTheSameGuid) {
    for (const char* text : {
             "a3c87502-8ed3-4bdf-8a39-a01bebede295",
             "A3C87502-8ED3-4BDF-8A39-A01BEBEDE295",
             "a3C87502-8eD3-4BdF-8a39-A01bEbEdE295",
             "{a3c87502-8ed3-4bdf-8a39-a01bebede295}",
             "(A3C87502-8ED3-4BDF-8A39-A01BEBEDE295)",
         }) {
        EXPECT_EQ(vnb::parseUuidText(text), echoTx()) << text;
    }
}

TEST(UuidText, RejectedFormsNameTheirError) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The rows divide by kind of fault. A wrong length, wrapper or hyphen place gives kNotAGuid;
    // text of the right shape with something other than a hex digit in a digit's place, even a
    // space or a hyphen, gives kNotHex.
    const Case cases[] = {
        {"{a3c87502-8ed3-4bdf-8a39-a01bebede295)", kNotAGuid},
        {"(a3c87502-8ed3-4bdf-8a39-a01bebede295}", kNotAGuid},
        {"[a3c87502-8ed3-4bdf-8a39-a01bebede295]", kNotAGuid},
        {"a3c87502-8ed3-4bdf-8a39-a01bebede295\n", kNotAGuid},
        {"a3c87502-8ed3-4bdf-8a39-a01bebede295 ", kNotAGuid},
        {" a3c87502-8ed3-4bdf-8a39-a01bebede295", kNotAGuid},
        {"180d", kNotAGuid},
        {"0000180d", kNotAGuid},
        {"a3c875028ed34bdf8a39a01bebede295", kNotAGuid},
        {"", kNotAGuid},
        {"a3c8750-28ed3-4bdf-8a39-a01bebede295", kNotAGuid},  // hyphen one place early
        {"a3c87502-8ed34-bdf-8a39-a01bebede295", kNotAGuid},
        {"a3c87502-8ed3-4bdf8-a39-a01bebede295", kNotAGuid},
        {"a3c87502-8ed3-4bdf-8a39a-01bebede295", kNotAGuid},
        {"g3c87502-8ed3-4bdf-8a39-a01bebede295", kNotHex},
        {"a3c87502-8ed3-4bdf-8a39-a01bebede29g", kNotHex},
        {"a3c87502-8ed3-4b f-8a39-a01bebede295", kNotHex},
        {"{a3c87502-8ed3-4bdf-8a39-a01bebede2-5}", kNotHex},
        {nullptr, kNotAGuid},
    };
    for (const auto& c : cases) {
        try {
            vnb::parseUuidText(c.text);
            // Streaming a null char pointer is undefined, so the null case gets a printable
            // substitute.
            ADD_FAILURE() << "accepted: " << (c.text ? c.text : "(null)");
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error) << (c.text ? c.text : "(null)");
        }
    }
}

TEST(UuidText, WrittenFormIsLowerCaseWithoutBraces) {
    for (const char* text : {"{A3C87502-8ED3-4BDF-8A39-A01BEBEDE295}", "0000180D-0000-1000-8000-00805F9B34FB"}) {
        // Skips an opening brace and takes exactly 36 characters, which leaves the closing brace
        // out as well.
        std::string lower(text[0] == '{' ? text + 1 : text, 36);
        // tolower is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char first.
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(vnb::uuidToString(vnb::parseUuidText(text)), lower);
    }
    rt::guid small;  // leading zeros are kept
    // Just these two fields are set; the other digits expected rest on rt::guid starting out as
    // zeros. 0x2a37 must be padded to the eight digits 00002a37.
    small.Data1 = 0x2a37;
    small.Data4[7] = 1;
    EXPECT_EQ(vnb::uuidToString(small), "00002a37-0000-0000-0000-000000000001");
}

// The text takes 36 characters and its terminator one more. The field has 40 bytes so that writes
// beyond the stated size can be seen.
TEST(UuidText, TextFieldNeedsThirtySevenBytes) {
    char field[40];
    std::memset(field, 'Z', sizeof field);
    try {
        vnb::writeUuidText(field, 36, echoTx());
        ADD_FAILURE() << "wrote into 36 bytes";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Buffer size is too small to hold UUID string");
    }
    // A refused write must leave the field as it was, so the size has to be checked before the
    // first byte goes out.
    EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, 'Z'));

    vnb::writeUuidText(field, 37, echoTx());
    // The terminator is appended explicitly: a string made from the literal alone stops before it
    // and would have 36 characters.
    EXPECT_EQ(std::string(field, 37), std::string("a3c87502-8ed3-4bdf-8a39-a01bebede295") + '\0');
    EXPECT_EQ(field[37], 'Z');
}

}  // namespace
