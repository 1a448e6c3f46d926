// Registration facts as vthost prints them: every flag bit named or shown
// as unknown, versions unpacked, texts escaped.
#include <gtest/gtest.h>

#include "vthost/reader/RegistrationText.h"
#include "vthost/reader/ReadError.h"

namespace vthost {
namespace {

using pipl::fourCharCode;

TEST(RegistrationText, GlobalFlagsByMeaning)
{
    EXPECT_EQ(describeGlobalFlags(0x90008010u),
              "0x90008010 = send SequenceFlatten before save | custom UI | audio output depends on earlier input | "
              "audio only");
    EXPECT_EQ(describeGlobalFlags(0), "0x00000000 = none");
    // Bit 0 has no name, so it is printed in hex after the named bits, although it is the lowest
    // one set.
    EXPECT_EQ(describeGlobalFlags(0x00008001u), "0x00008001 = custom UI | unknown 0x00000001");
}

// The second value sets every bit of minor, revision and build but none of stage, so a field read
// one bit too wide or too narrow shows up: 0x100000 + 0x78000 + 0x7800 + 0x1FF = 0x17F9FF.
TEST(RegistrationText, EffectVersionUnpacked)
{
    EXPECT_EQ(describeEffectVersion(0x000C0601u), "0x000C0601 = 1.8.0, stage 3, build 1");
    // major 2, minor 15, revision 15, stage 0, build 511
    EXPECT_EQ(describeEffectVersion((2u << 19) | (15u << 15) | (15u << 11) | 511u),
              "0x0017F9FF = 2.15.15, stage 0, build 511");
}

TEST(RegistrationText, KindAndTexts)
{
    EXPECT_EQ(describeKind(0x65464B54u), "'eFKT' (0x65464B54, effect)");
    EXPECT_EQ(describeKind(fourCharCode("abcd")), "'abcd' (0x61626364)");
    // Escaping works byte by byte, so the two UTF-8 bytes of one character become two escapes.
    EXPECT_EQ(quoted("a \"b\" \\ \n\xC2\xA9"), "\"a \\\"b\\\" \\\\ \\x0a\\xc2\\xa9\"");
}

TEST(RegistrationText, PropertyValuesByKey)
{
    // Taking the key as an array of five chars makes a literal of any length but four letters a
    // compile error.
    auto property = [](const char (&key)[5], std::vector<uint8_t> value) {
        return pipl::Property{fourCharCode("9KRW"), fourCharCode(key), 0, std::move(value), 0};
    };
    // Values are little-endian: 13, 0, 15, 0 is the pair 13 and 15, and 01 80 below is 0x8001.
    EXPECT_EQ(describePropertyValue(property("eSVR", {13, 0, 15, 0})), "13.15");
    EXPECT_EQ(describePropertyValue(property("eINF", {0x01, 0x80})), "0x8001");
    EXPECT_EQ(describePropertyValue(property("eMNA", {3, 'a', 'b', 'c'})), "\"abc\"");
    EXPECT_EQ(describePropertyValue(property("vtRD", {0xff, 0xff, 0xff, 0xff})), "-1");
    EXPECT_EQ(describePropertyValue(property("xxxx", {1, 0xab})), "01 ab");
    EXPECT_EQ(describePropertyValue(property("xxxx", {})), "(empty)");
    EXPECT_EQ(propertyMeaning(fourCharCode("xxxx")), "unknown");
    // A known key with a value of the wrong size raises an error; the hex dump is for unknown
    // keys.
    EXPECT_THROW(describePropertyValue(property("eVER", {1, 2})), reader::ReadError);
}

}  // namespace
}  // namespace vthost
