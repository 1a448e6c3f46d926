/*
 * Checks the byte patterns that mark samples nobody has written yet. A sound format and a sample
 * size together choose the pattern, and the same pair is used to fill a buffer, to recognise one
 * sample and to count untouched ones. Writing and reading therefore have to agree on the pair, and
 * counting covers whole samples only.
 */
#include "hostsim/Poison.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using hostsim::SampleType;

TEST(Poison, EachPairHasItsOwnValue)
{
    struct Case {
        int16_t format;
        int16_t bytes;
        // The bytes stand in memory order, lowest first, so -32768 is 00 80. A pair without a
        // value of its own gets 0xa5 for each byte, and a size of 0 still gives one byte.
        std::vector<unsigned char> poison;
    } cases[] = {
        {SoundFormatFloat, 4, {0xad, 0xde, 0xe0, 0x7f}},  // the quiet NaN 0x7fe0dead
        {SoundFormatSignedInt, 2, {0x00, 0x80}},          // -32768
        {SoundFormatSignedInt, 1, {0x80}},                // -128
        {SoundFormatSignedInt, 4, {0xa5, 0xa5, 0xa5, 0xa5}},
        {SoundFormatFloat, 8, std::vector<unsigned char>(8, 0xa5)},
        {0, 3, {0xa5, 0xa5, 0xa5}},
        {SoundFormatFloat, 0, {0xa5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << ", " << c.bytes);
        EXPECT_EQ(hostsim::poisonSample(c.format, c.bytes), c.poison);
        EXPECT_TRUE(hostsim::isPoison(c.format, c.bytes, c.poison.data()));
        std::vector<unsigned char> other = c.poison;
        // Flipping one bit of the last byte is enough to make a different sample, so the
        // comparison has to reach the end of the pattern.
        other.back() ^= 1;
        EXPECT_FALSE(hostsim::isPoison(c.format, c.bytes, other.data()));
    }
    // The overload that takes a sample type has to give the same bytes as the one taking the
    // format and size of that type.
    for (SampleType type : hostsim::kSampleTypes)
        EXPECT_EQ(hostsim::poisonSample(type),
                  hostsim::poisonSample(hostsim::soundFormatOf(type), hostsim::bytesPerSampleOf(type)));
}

TEST(Poison, BuffersAreFilledSampleAfterSampleAndCounted)
{
    // Seven bytes of int16: three samples and the first byte of a fourth.
    std::vector<unsigned char> buffer = hostsim::poisonedBuffer(SoundFormatSignedInt, 2, 7);
    EXPECT_EQ(buffer, (std::vector<unsigned char>{0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00}));
    // The seventh byte starts a fourth sample that is not complete, so it is filled but not
    // counted.
    EXPECT_EQ(hostsim::countPoison(SoundFormatSignedInt, 2, buffer.data(), buffer.size()), 3);
    // Byte 3 is the high byte of the second sample. The change turns 0x8000 into 0x7f00, which
    // leaves two poisoned samples.
    buffer[3] = 0x7f;
    EXPECT_EQ(hostsim::countPoison(SoundFormatSignedInt, 2, buffer.data(), buffer.size()), 2);

    const std::vector<unsigned char> floats = hostsim::poisonedBuffer(SoundFormatFloat, 4, 4 * 1000 + 2);
    ASSERT_EQ(floats.size(), 4002u);
    for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(floats[i], floats[i % 4]) << i;
    // Offset 3996 is 999 * 4, the start of the last whole sample. The two bytes after it belong to
    // no complete one.
    EXPECT_TRUE(hostsim::isPoison(SampleType::Float32, floats.data() + 3996));
    EXPECT_EQ(hostsim::countPoison(SoundFormatFloat, 4, floats.data(), floats.size()), 1000);
    // A sample size of 0 counts as no samples, whatever the buffer holds.
    EXPECT_EQ(hostsim::countPoison(SoundFormatFloat, 0, floats.data(), floats.size()), 0);

    const std::vector<unsigned char> odd = hostsim::poisonedBuffer(0, 3, 10);
    EXPECT_EQ(odd, std::vector<unsigned char>(10, 0xa5));
    // Ten bytes hold three whole samples of 3 bytes, with one byte left over.
    EXPECT_EQ(hostsim::countPoison(0, 3, odd.data(), odd.size()), 3);
}

}  // namespace
