/*
 * Checks how the three sample types map to host sound formats and names, and how single samples
 * convert to and from double. Table tests run each mapping in both directions, so a change to one
 * side alone is caught. Two small helpers carry integer samples through raw bytes, the form the
 * conversions work on; feeding the output of one to the other gives the round trip.
 */
#include "hostsim/SampleType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hostsim/RenderDriver.h"

namespace {

using hostsim::SampleType;

TEST(SampleTypes, PairsNamesAndDescriptionsAgree)
{
    struct Case {
        SampleType type;
        int16_t format;
        int16_t bytes;
        const char* name;
        const char* shortName;
    } cases[] = {
        {SampleType::Float32, SoundFormatFloat, 4, "float32", "f32"},
        {SampleType::Int16, SoundFormatSignedInt, 2, "int16", "s16"},
        {SampleType::Int8, SoundFormatSignedInt, 1, "int8", "s8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostsim::soundFormatOf(c.type), c.format) << c.name;
        EXPECT_EQ(hostsim::bytesPerSampleOf(c.type), c.bytes) << c.name;
        EXPECT_EQ(hostsim::sampleTypeOf(c.format, c.bytes), c.type) << c.name;
        EXPECT_STREQ(hostsim::sampleTypeName(c.type), c.name);
        EXPECT_STREQ(hostsim::shortSampleTypeName(c.type), c.shortName);
        EXPECT_EQ(hostsim::sampleTypeOfShortName(hostsim::shortSampleTypeName(c.type)), c.type);
        hostsim::LayerAudio layer;
        layer.setSampleType(c.type);
        EXPECT_EQ(layer.sampleType(), c.type);
        EXPECT_EQ(hostsim::sampleTypeOf(layer.sound()), c.type);
    }
    // As wide as float32 but signed integer: the type must follow from format and size together,
    // and an unsupported pair gives no value instead of the nearest type.
    hostsim::LayerAudio int32;
    int32.format = SoundFormatSignedInt;
    int32.bytesPerSample = 4;
    EXPECT_FALSE(int32.sampleType().has_value());
    EXPECT_FALSE(hostsim::sampleTypeOf(SoundFormatFloat, 8).has_value());
    EXPECT_FALSE(hostsim::sampleTypeOf(0, 2).has_value());
    EXPECT_FALSE(hostsim::sampleTypeOfShortName("float32").has_value());
    EXPECT_FALSE(hostsim::sampleTypeOfShortName("").has_value());
}

// For the two integer types only: the buffer holds 2 bytes, too few for a float32, and whatever is
// not Int16 is stored as one byte.
double valueOf(SampleType type, int value)
{
    unsigned char bytes[2];
    if (type == SampleType::Int16) {
        const int16_t v = int16_t(value);
        std::memcpy(bytes, &v, 2);
    } else {
        bytes[0] = static_cast<unsigned char>(int8_t(value));
    }
    return hostsim::sampleToDouble(type, bytes);
}

int integerOf(SampleType type, double x)
{
    // Filled beforehand so that a conversion that writes nothing gives 0x5555 or 0x55 instead of a
    // lucky 0.
    unsigned char bytes[2] = {0x55, 0x55};
    hostsim::doubleToSample(type, x, bytes);
    if (type == SampleType::Int8) return int8_t(bytes[0]);
    int16_t v;
    std::memcpy(&v, bytes, 2);
    return v;
}

TEST(SampleTypes, IntegersAreScaledByTwoToTheBitsLessOneBothWays)
{
    EXPECT_EQ(valueOf(SampleType::Int16, -32768), -1.0);
    EXPECT_EQ(valueOf(SampleType::Int16, 16384), 0.5);
    EXPECT_EQ(valueOf(SampleType::Int16, 1), 0x1p-15);
    EXPECT_EQ(valueOf(SampleType::Int8, -128), -1.0);
    EXPECT_EQ(valueOf(SampleType::Int8, 127), 127.0 / 128.0);
    // Every integer comes back from its double.
    for (int v = -32768; v <= 32767; ++v) ASSERT_EQ(integerOf(SampleType::Int16, valueOf(SampleType::Int16, v)), v);
    // ASSERT ends the test at the first mismatch, where EXPECT could print one failure for every
    // value.
    for (int v = -128; v <= 127; ++v) ASSERT_EQ(integerOf(SampleType::Int8, valueOf(SampleType::Int8, v)), v);
    // Halves go up; beyond full scale clamps; NaN is 0.
    struct Case {
        // Scaled by 32768 or 128 and then rounded: 1.5 / 32768 gives 2 and -0.5 / 32768 gives 0. A
        // value of 1.0 scales to 32768, one more than int16 holds, and so becomes 32767.
        double x;
        int int16;
        int int8;
    } cases[] = {
        {0.5 / 32768.0, 1, 0},   {-0.5 / 32768.0, 0, 0},   {1.5 / 32768.0, 2, 0},  {0.5 / 128.0, 128, 1},
        {-0.5 / 128.0, -128, 0}, {1.0, 32767, 127},        {-1.0, -32768, -128},   {3.0, 32767, 127},
        {-3.0, -32768, -128},    {std::nan(""), 0, 0},
        {std::numeric_limits<double>::infinity(), 32767, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerOf(SampleType::Int16, c.x), c.int16) << c.x;
        EXPECT_EQ(integerOf(SampleType::Int8, c.x), c.int8) << c.x;
    }
}

TEST(SampleTypes, FloatsAreWidenedAndNarrowedAsTheyAre)
{
    for (const float f : {0.0f, -0.0f, 1.5f, -2.0f, 1e-30f, 1e-45f, std::numeric_limits<float>::max()}) {
        unsigned char bytes[4];
        std::memcpy(bytes, &f, 4);
        EXPECT_EQ(hostsim::sampleToDouble(SampleType::Float32, bytes), double(f));
        // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign; signbit can.
        EXPECT_EQ(std::signbit(hostsim::sampleToDouble(SampleType::Float32, bytes)), std::signbit(f));
    }
    unsigned char bytes[4];
    // 0.1 has no exact float, so this checks the rounding to the nearest one.
    hostsim::doubleToSample(SampleType::Float32, 0.1, bytes);
    float f;
    std::memcpy(&f, bytes, 4);
    EXPECT_EQ(f, 0.1f);
    // Beyond full scale a float keeps its value, unlike the integer types, which clamp.
    hostsim::doubleToSample(SampleType::Float32, 3.0, bytes);
    std::memcpy(&f, bytes, 4);
    EXPECT_EQ(f, 3.0f);
}

}  // namespace
