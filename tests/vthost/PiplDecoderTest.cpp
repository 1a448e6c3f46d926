// The registration decoder against the resource written out by hand, and
// against damaged resources: every problem is a ReadError, never a read
// past the bytes (the tests also run under AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>

#include "ExpectedResource.h"
#include "ReaderChecks.h"
#include "SyntheticImages.h"
#include "host/PiplResource.h"
#include "vthost/reader/PiplDecoder.h"

namespace vthost::testing {
namespace {

using pipl::fourCharCode;
using reader::ErrorKind;
using reader::ReadError;

TEST(PiplDecoder, HandWrittenResourceIsWhatTheBuilderMakes)
{
    const auto expected = expectedResource();
    // A 10-byte header, twelve 16-byte record headers (192 bytes) and 132 bytes of values make
    // 334. The stated lengths add up to only 130, because eINF's 2 bytes are padded to 4.
    ASSERT_EQ(expected.size(), 334u);
    EXPECT_EQ(expected, std::vector<uint8_t>(tonvane::pipl::kBytes.begin(), tonvane::pipl::kBytes.end()));
}

TEST(PiplDecoder, DecodesEveryRecordWithCodesReversed)
{
    const pipl::Resource r = pipl::decode(expectedResource());
    EXPECT_EQ(r.formatVersion, 1);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.trailingBytes, 0u);
    // An ASSERT, since the loop below indexes twelve properties and must not run on a shorter
    // vector.
    ASSERT_EQ(r.properties.size(), 12u);

    struct Row { const char* key; std::size_t statedLength; };
    // Keys read forwards here, though the resource stores their letters back to front. The lengths
    // are those stated in the records: eINF's 2 leaves out its padding, while name's 36 covers a
    // count byte, 34 characters and one filler byte.
    const Row rows[12] = {{"kind", 4}, {"name", 36}, {"catg", 36}, {"8664", 12}, {"ePVR", 4}, {"eSVR", 4},
                          {"eVER", 4}, {"eINF", 2},  {"eGLO", 4},  {"eMNA", 16}, {"vtFL", 4}, {"vtRD", 4}};
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(rows[i].key);
        const pipl::Property& p = r.properties[i];
        EXPECT_EQ(pipl::fourCharText(p.vendor), "9KRW");
        EXPECT_EQ(pipl::fourCharText(p.key), rows[i].key);
        EXPECT_EQ(p.id, 0);
        EXPECT_EQ(p.value.size(), rows[i].statedLength);
        EXPECT_EQ(p.offset, kExpectedRecordOffsets[i]);
    }
}

TEST(PiplDecoder, InterpretsThePublishedIdentity)
{
    const pipl::Registration reg = pipl::interpret(pipl::decode(expectedResource()));
    EXPECT_EQ(reg.kind, 0x65464B54u);
    EXPECT_EQ(reg.nameKey, "$$$/VT/Effect/Name/Tonvane=Tonvane");
    EXPECT_EQ(reg.categoryKey, "$$$/VT/Effect/Category/Audio=Audio");
    EXPECT_EQ(reg.entryPoint, "FilterMain");
    // Both optionals are dereferenced below, so an absent version has to end the test here.
    ASSERT_TRUE(reg.propertyListVersion && reg.interfaceVersion);
    EXPECT_EQ(reg.propertyListVersion->major, 2);
    EXPECT_EQ(reg.propertyListVersion->minor, 0);
    EXPECT_EQ(reg.interfaceVersion->major, 13);
    EXPECT_EQ(reg.interfaceVersion->minor, 15);
    EXPECT_EQ(reg.effectVersion, 0x000C0601u);
    EXPECT_EQ(reg.infoFlags, 0);
    EXPECT_EQ(reg.globalFlags, 0x90008010u);
    EXPECT_EQ(reg.matchName, "KOVR Tonvane");
    EXPECT_EQ(reg.registrationFlags, 1);
    EXPECT_EQ(reg.reserved, 0);
}

TEST(PiplDecoder, UnpacksTheEffectVersion)
{
    // In 0x000C0601 the major version starts at bit 19 (1), minor is the four bits from 15 (8),
    // revision the four from 11 (0), stage bits 9 and 10 (0x600 gives 3), and build the low nine
    // (1).
    const pipl::EffectVersion v = pipl::unpackEffectVersion(0x000C0601u);
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 8u);
    EXPECT_EQ(v.revision, 0u);
    EXPECT_EQ(v.stage, 3u);
    EXPECT_EQ(v.build, 1u);
}

TEST(PiplDecoder, FourCharTextEscapesWhatIsNotPrintable)
{
    EXPECT_EQ(pipl::fourCharText(fourCharCode("eFKT")), "eFKT");
    // The backslash, 0x5c, is printable but escaped as well, so a code that contains one cannot be
    // mistaken for an escape.
    EXPECT_EQ(pipl::fourCharText(0x41000a5cu), "A\\x00\\x0a\\x5c");
}

TEST(PiplDecoder, EveryCutResourceIsAnError)
{
    // A cut that ends neatly on a record boundary has to fail too: 314 bytes hold eleven whole
    // records, but the count still says 12.
    expectEveryCutFails(expectedResource(), [](const Buffer& cut) { pipl::decode(cut); }, ErrorKind::Malformed);
}

// Serves both tables below: damage that decode must refuse, and damage that decode lets through
// for interpret to refuse. The function edits a fresh copy in place.
struct DamageCase {
    const char* name;
    std::function<void(Buffer&)> damage;
    const char* message;  // expected in the error
};

TEST(PiplDecoder, DamagedHeadersAndRecordsAreErrors)
{
    // The count is at byte 6 and a record's value length 12 bytes into its header. A count of 13
    // passes the size check, as 334 bytes have room for 20 record headers, and fails only once
    // record 13 is read. The lengths 0xfffffffc and 0x7ffffffc are -4 and 2147483644; the last
    // case claims 8 bytes where 4 remain.
    const DamageCase cases[] = {
        {"negative count", [](Buffer& b) { put32(b, 6, 0xffffffffu); }, "negative property count"},
        {"huge count", [](Buffer& b) { put32(b, 6, 0x7fffffffu); }, "cannot fit"},
        {"one record too many", [](Buffer& b) { put32(b, 6, 13); }, "property record 13"},
        {"negative value length", [](Buffer& b) { put32(b, kExpectedRecordOffsets[1] + 12, 0xfffffffcu); },
         "negative value length"},
        {"huge value length", [](Buffer& b) { put32(b, kExpectedRecordOffsets[1] + 12, 0x7ffffffcu); },
         "property record 2 ('name') value"},
        {"length running into the end", [](Buffer& b) { put32(b, kExpectedRecordOffsets[11] + 12, 8); },
         "property record 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = expectedResource();
        c.damage(b);
        expectReadError([&] { pipl::decode(b); }, ErrorKind::Malformed, c.message);
    }
}

// Two records with empty values take a header and two record headers, 42
// bytes: a count of two is read, three cannot fit.
TEST(PiplDecoder, ACountItsBytesHoldExactlyIsRead)
{
    // Zeroed bytes give both records the same key. That is no error for decode, as repeated keys
    // are refused by interpret.
    Buffer b(42, 0);
    put32(b, 6, 2);
    EXPECT_EQ(pipl::decode(b).properties.size(), 2u);
    // Three records would need 10 + 3 * 16 = 58 bytes.
    put32(b, 6, 3);
    expectReadError([&] { pipl::decode(b); }, ErrorKind::Malformed, "3 properties cannot fit in 42 bytes");
}

TEST(PiplDecoder, FewerRecordsThanBytesLeavesTrailingBytes)
{
    Buffer b = expectedResource();
    // The twelfth record goes uncounted, and its 16-byte header and 4-byte value become the 20
    // trailing bytes, which are reported and not refused.
    put32(b, 6, 11);
    const pipl::Resource r = pipl::decode(b);
    EXPECT_EQ(r.properties.size(), 11u);
    EXPECT_EQ(r.trailingBytes, 20u);
}

TEST(PiplDecoder, ValuesThatDoNotFitTheirKeyAreErrors)
{
    // Each edit keeps the record layout intact. Lengths 2 and 4 take up the same four padded
    // bytes, so the next record is still found, and "eman" is the key 'name' as stored, written
    // over the third record's key.
    const DamageCase cases[] = {
        {"counted string longer than its value", [](Buffer& b) { b[kExpectedRecordOffsets[1] + 16] = 0xff; },
         "counted string of 255 characters"},
        {"entry point without its zero",
         [](Buffer& b) {
             // FilterMain fills bytes 0 to 9 of its 12-byte value. Both zeros after it must go, as
             // either one would still end the string.
             b[kExpectedRecordOffsets[3] + 16 + 10] = 'X';
             b[kExpectedRecordOffsets[3] + 16 + 11] = 'Y';
         },
         "without a terminating zero"},
        {"kind of 2 bytes", [](Buffer& b) { put32(b, kExpectedRecordOffsets[0] + 12, 2); }, "expected 4"},
        {"info flags of 4 bytes", [](Buffer& b) { put32(b, kExpectedRecordOffsets[7] + 12, 4); }, "expected 2"},
        {"a key twice", [](Buffer& b) { std::copy_n("eman", 4, b.begin() + kExpectedRecordOffsets[2] + 4); },
         "'name' appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = expectedResource();
        c.damage(b);
        // Decoding stays outside expectReadError, so a ReadError thrown here fails the test and
        // cannot pass for the one interpret must raise.
        const pipl::Resource r = pipl::decode(b);  // the records themselves are sound
        expectReadError([&] { pipl::interpret(r); }, ErrorKind::Malformed, c.message);
    }
}

TEST(PiplDecoder, EmptyValuesAreErrorsForEveryReader)
{
    // An empty value has no count byte, no terminating zero and too few bytes for a number, so
    // each reader must check the size before its first access.
    const pipl::Property empty{fourCharCode("9KRW"), fourCharCode("test"), 0, {}, 0};
    EXPECT_THROW(pipl::countedString(empty), ReadError);
    EXPECT_THROW(pipl::zeroTerminatedString(empty), ReadError);
    EXPECT_THROW(pipl::u32Value(empty), ReadError);
    EXPECT_THROW(pipl::i32Value(empty), ReadError);
    EXPECT_THROW(pipl::i16Value(empty), ReadError);
    EXPECT_THROW(pipl::versionPairValue(empty), ReadError);
}

}  // namespace
}  // namespace vthost::testing
