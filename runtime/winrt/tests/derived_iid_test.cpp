// The derivation of parameterized interface ids reproduces ids the platform
// publishes for well-known instances; the SHA-1 under it, the published test
// vectors.
#include <gtest/gtest.h>

#include <string>

#include "abi/signature.hpp"

namespace {

using namespace vwinrt::abi;

// Writes the high half of each byte first, so 0xda becomes "da" and the 20-byte digest 40
// lowercase characters.
std::string hex(const sha1_digest& d) {
    std::string out;
    for (uint8_t b : d) {
        out.push_back("0123456789abcdef"[b >> 4]);
        out.push_back("0123456789abcdef"[b & 0xF]);
    }
    return out;
}

struct Sha1Case {
    std::string text;
    std::string digest;
};

TEST(Sha1, PublishedVectors) {
    const std::string million_a(1'000'000, 'a');
    // The cases differ in padding. The 56-byte text leaves no room in its 64-byte block for the
    // marker byte and the 8-byte length, so it needs a second block; the million letters fill
    // exactly 15,625 blocks and the padding takes one more.
    const Sha1Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // Only the first 20 characters go into a failure message, which keeps the million-letter text
    // out of the log.
    for (const auto& c : cases) EXPECT_EQ(hex(sha1({}, c.text)), c.digest) << c.text.substr(0, 20);
}

// The bytes of the first argument must be hashed directly before the text, with nothing between
// them: "ab" and "c" give the digest of "abc".
TEST(Sha1, PrefixAndTextHashAsOneMessage) { EXPECT_EQ(hex(sha1("ab", "c")), hex(sha1({}, "abc"))); }

// Generic ids as the platform publishes them.
constexpr iid IVector = parse_iid("913337e9-11a1-4345-a3a2-4e7f956e222d");
constexpr iid IVectorView = parse_iid("bbe1fa4c-b0e3-4583-baef-1f1b2e483e56");
constexpr iid IIterable = parse_iid("faa585ea-6214-4217-afda-7f46de5869b3");
constexpr iid IIterator = parse_iid("6a79e863-4300-459a-9966-cbb660963ee1");
constexpr iid IAsyncOperation = parse_iid("9fc2b0bb-e446-44e2-aa61-9cab8f636af2");
constexpr iid AsyncOperationCompletedHandler = parse_iid("fcdcf02c-e5d8-4478-915a-4d90b74b83a5");
constexpr iid IMap = parse_iid("3c2925fe-8519-45c1-aa79-197b6718c1c1");
constexpr iid IReference = parse_iid("61c17706-2d65-11e0-9ae8-d48564015472");

// `derived` is computed from a generic id and type arguments, while `published` holds the expected
// text without braces.
struct DerivedCase {
    const char* instance;
    iid derived;
    const char* published;
};

// Derived ids are name-based UUIDs made with SHA-1, which is why the third group of each published
// id starts with 5, the version digit.
TEST(DerivedIid, ReproducesPublishedInstanceIds) {
    const DerivedCase cases[] = {
        {"IVector<String>", pinterface_iid<string_type>(IVector), "98b9acc1-4b56-532e-ac73-03d5291cca90"},
        {"IVectorView<String>", pinterface_iid<string_type>(IVectorView), "2f13c006-a03a-5f69-b090-75a43e33423e"},
        {"IIterable<String>", pinterface_iid<string_type>(IIterable), "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e"},
        {"IIterator<String>", pinterface_iid<string_type>(IIterator), "8c304ebb-6615-50a4-8829-879ecd443236"},
        {"IAsyncOperation<Boolean>", pinterface_iid<bool>(IAsyncOperation), "cdb5efb3-5788-509d-9be1-71ccb8a3362a"},
        {"AsyncOperationCompletedHandler<Boolean>", pinterface_iid<bool>(AsyncOperationCompletedHandler),
         "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a"},
        {"IMap<String, String>", pinterface_iid<string_type, string_type>(IMap),
         "f6d1f700-49c2-52ae-8154-826f9908773c"},
        {"IReference<Int32>", pinterface_iid<int32_t>(IReference), "548cefbd-bc8a-5fa0-8df2-957440fc8bf4"},
    };
    for (const auto& c : cases) {
        // Compares the formatted text, which also covers the braces and lowercase digits of
        // `braced`. The next check compares the values, so a formatting error can be told from a
        // wrong derivation.
        EXPECT_EQ(std::string(braced(c.derived).view()), "{" + std::string(c.published) + "}") << c.instance;
        EXPECT_EQ(c.derived, parse_iid(c.published)) << c.instance;
    }
}

TEST(DerivedIid, IsAConstantExpression) {
    // The check happens while compiling: a wrong id, or a derivation that cannot run at compile
    // time, stops the build. Nothing is left to test at run time.
    static_assert(pinterface_iid<bool>(IAsyncOperation) == parse_iid("cdb5efb3-5788-509d-9be1-71ccb8a3362a"));
}

TEST(DerivedIid, SignatureTextOfANestedInstance) {
    // An instance as a type argument contributes its own signature, not its id.
    constexpr auto inner = pinterface_signature(IVectorView, signature_v<string_type>);
    // The finished inner signature takes the place of a type argument. Each level writes its
    // generic id in braces, a semicolon and then the argument, so the result nests.
    constexpr auto outer = pinterface_signature(IAsyncOperation, inner);
    EXPECT_EQ(outer.view(),
              "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
              "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};string))");
}

struct ParseCase {
    const char* text;
    iid expected;
};

// The second case mixes upper and lower case. Its first three groups become whole numbers, while
// the last two are stored byte by byte in reading order: "1122" gives 0x11, then 0x22.
TEST(ParseIid, ReadsEachFieldWhateverTheCase) {
    const ParseCase cases[] = {
        {"00000000-0000-0000-0000-000000000000", iid{}},
        {"12345678-9ABC-def0-1122-334455667788",
         iid{0x12345678, 0x9abc, 0xdef0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_iid(c.text), c.expected) << c.text;
}

}  // namespace
