// AudioRender's samples and formats: pass-through in any format, the
// integer scaling, float samples unchanged, refused input and output
// formats, and an output of another channel count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RenderEdgeCase.h"

namespace audiotest {
namespace {

// Even a format the filters refuse must be copied here, because at quality -1 a render moves whole
// frames without reading the samples. The two entries that are neither integer nor float formats
// check that the copy depends on frame size alone.
TEST_F(RenderEdgeCaseTest, PassThroughCopiesTheOutputSpansBytesInAnyFormat)
{
    effect.setBands(kBands);
    struct Format {
        int16_t format;
        int16_t bytes;
    };
    const Format formats[] = {{SoundFormatFloat, 4}, {SoundFormatSignedInt, 2}, {SoundFormatSignedInt, 1},
                              {SoundFormatSignedInt, 4}, {SoundFormatFloat, 8}, {3, 3}, {0, 2}};
    // Set before the loop, so it already holds at each audioSetup, which then leaves the frame
    // data null.
    effect.session.setQuality(-1);
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.format) + "/" + std::to_string(f.bytes));
        const hostsim::LayerAudio layer = anyLayer(f.format, f.bytes, 2, 4000);
        ASSERT_EQ(effect.session.audioSetup(1500, 2500), ErrNone);
        EXPECT_EQ(effect.session.frameData(), nullptr);

        // The host's counter runs on across the formats, so only its difference over this one
        // render tells whether math was called.
        const uint64_t mathsBefore = effect.host.utilsCalls().mathTotal();
        ASSERT_EQ(renderDirect(layer, 1000, 3000, 1500, 2500), ErrNone);
        EXPECT_EQ(effect.host.utilsCalls().mathTotal(), mathsBefore);  // nothing was filtered
        // The input starts at frame 1000 and the output at 1500, so the first 500 input frames are
        // warm-up. A copy from the start of the input would give frame 1000 where frame 1500
        // belongs.
        EXPECT_EQ(std::memcmp(output.data(), layer.samples.data() + 1500 * layer.frameBytes(),
                              output.size()),
                  0);
        EXPECT_EQ(effect.session.audioSetdown(), ErrNone);
    }

    // And through the host's own flow, which asks for the output span alone.
    const hostsim::LayerAudio layer = anyLayer(SoundFormatSignedInt, 2, 2, 6000);
    hostsim::RenderPlan plan;
    plan.quality = -1;
    // 6000 frames are not a multiple of 1470: four full spans make 5880, and the last 120 frames
    // are a shorter one.
    plan.spanFrames = 1470;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    EXPECT_EQ(report.output, layer.samples);
}

// Switching all bands off is not the same as pass-through: integers are still converted and
// rounded back. The limits are not symmetric. For 16 bits, 16384 stays and 16385 becomes 16384,
// while -16383 stays and -16384 becomes -16383. For 8 bits, 64 and -63 are the last values to
// stay.
TEST_F(RenderEdgeCaseTest, IntegerSamplesAboveHalfScaleComeOutOneStepNearerZero)
{
    effect.setBands({kOff, kOff, kOff});
    struct Case {
        SampleType format;
        int32_t lowest;
        int32_t highest;
        int32_t above;   // from here up, one step down
        int32_t below;   // from here down, one step up
    };
    const Case cases[] = {{SampleType::Int16, -32768, 32767, 16385, -16384},
                          {SampleType::Int8, -128, 127, 65, -64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sampleTypeName(c.format));
        // One mono frame for each value the format can hold, 65536 or 256 in all. Value v sits at
        // index v - lowest, so -32768 is sample 0 and 32767 is sample 65535.
        const int32_t count = c.highest - c.lowest + 1;
        hostsim::LayerAudio layer = hostsim::silentLayer(c.format, 44100.0, 1, count);
        for (int32_t v = c.lowest; v <= c.highest; ++v) {
            if (c.format == SampleType::Int16) {
                const int16_t s = int16_t(v);
                std::memcpy(layer.samples.data() + std::size_t(v - c.lowest) * 2, &s, 2);
            } else {
                const int8_t s = int8_t(v);
                std::memcpy(layer.samples.data() + std::size_t(v - c.lowest), &s, 1);
            }
        }

        hostsim::RenderPlan plan;
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        int mismatches = 0;
        for (int32_t v = c.lowest; v <= c.highest; ++v) {
            int32_t got = 0;
            if (c.format == SampleType::Int16) {
                int16_t s;
                std::memcpy(&s, report.output.data() + std::size_t(v - c.lowest) * 2, 2);
                got = s;
            } else {
                int8_t s;
                std::memcpy(&s, report.output.data() + std::size_t(v - c.lowest), 1);
                got = s;
            }
            const int32_t want = v >= c.above ? v - 1 : (v <= c.below ? v + 1 : v);
            // The count rises on every mismatch but only the first five are printed, so a wrong
            // scale does not flood the log with thousands of lines.
            if (got != want && ++mismatches <= 5) ADD_FAILURE() << v << " came out as " << got;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(RenderEdgeCaseTest, FloatSamplesPassBitIdenticalWithAllBandsOff)
{
    effect.setBands({kOff, kOff, kOff});
    // Signed zeros, subnormals, the largest finite value, infinities and a NaN with a payload:
    // arithmetic or a clamp on the way could alter some of these bits.
    const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x7f7fffffu,
                                 0x7f800000u, 0xff800000u, 0x7fc12345u, 0x3f800000u, 0x4e6e6b28u};
    hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 3000, 8);
    // The step of 7 samples is odd, so with two channels the patterns fall on each channel in
    // turn: sample 100 on the first, 107 on the second.
    for (std::size_t i = 0; i < std::size(specials); ++i)
        std::memcpy(layer.samples.data() + (100 + 7 * i) * 4, &specials[i], 4);
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, {});
    ASSERT_TRUE(report.clean()) << report.describe();
    // Compared as bytes, not as floats: a NaN never equals itself, and -0 equals +0, so a float
    // comparison would fail on one and miss the other.
    EXPECT_EQ(report.output, layer.samples);
}

// A boost of 0 means a gain of 1, but the band is on and its filter runs, so the bits may change.
// The relative part of the limit lets a sample of 0.5 move by about 6e-8; the 1e-15 covers samples
// at or near zero.
TEST_F(RenderEdgeCaseTest, OneFlatBandChangesFloatSamplesOnlyByRounding)
{
    effect.setBands({{true, 3000.0, 30.0, 0.0}, kOff, kOff});
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 5000, 4);
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, {});
    ASSERT_TRUE(report.clean()) << report.describe();
    const std::vector<double> in = asDoubles(SampleType::Float32, layer.samples);
    const std::vector<double> out = asDoubles(SampleType::Float32, report.output);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - in[i]), std::fabs(in[i]) * 0x1.0p-23 + 1e-15) << i;
}

TEST_F(RenderEdgeCaseTest, ThirtyTwoBitIntegersAreRefusedAfterTheStateIsInitialised)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = anyLayer(SoundFormatSignedInt, 4, 2, 3000);
    ASSERT_EQ(effect.session.audioSetup(1000, 2000), ErrNone);
    EXPECT_EQ(renderDirect(layer, 0, 3000, 1000, 2000), ErrBadArgument);
    EXPECT_TRUE(allPoison(SoundFormatSignedInt, 4, output));
    // The state is read before audioSetdown. It shows that the refusal comes late: the render had
    // already set up its state for two channels when it turned the format down.
    EXPECT_EQ(frameState().initialised, 1);
    EXPECT_EQ(frameState().channelCount, 2);
    EXPECT_EQ(effect.session.lastOut().outFlags, 0u);
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, OutputDescribedInAnotherFormatIsRefusedWithNothingWritten)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = anyLayer(SoundFormatFloat, 4, 2, 3000);
    const struct {
        int16_t format;
        int16_t bytes;
    } outputs[] = {{SoundFormatSignedInt, 2}, {SoundFormatSignedInt, 4}, {SoundFormatFloat, 8}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.bytes);
        ASSERT_EQ(effect.session.audioSetup(1000, 2000), ErrNone);
        // Filled and later checked in the layer's format, not the one the output claims, so the
        // poison pattern is the same on both sides.
        output = hostsim::poisonedBuffer(layer.format, layer.bytesPerSample, 2000 * layer.frameBytes());
        // Copied from the input's description, so format and sample size are the only differences
        // that can cause the refusal.
        SoundDesc dest = layer.sound();
        dest.format = o.format;
        dest.bytesPerSample = o.bytes;
        effect.session.setSounds(layer.sound(), layer.samples.data(), dest, output.data());
        EXPECT_EQ(effect.session.audioRender(0, 3000, 1000, 2000), ErrBadArgument);
        EXPECT_TRUE(allPoison(layer.format, layer.bytesPerSample, output));
        effect.session.audioSetdown();
    }
}

// Unlike a wrong format, another channel count is no error: the render returns ErrNone and writes
// nothing, so only the untouched buffer gives it away.
TEST_F(RenderEdgeCaseTest, OutputWithAnotherChannelCountIsLeftUntouched)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 4000, 2);
    hostsim::RenderPlan plan;
    plan.spans = {{3000, 1000}};
    plan.destChannelCount = 1;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_EQ(report.spans.size(), 1u);
    ASSERT_EQ(report.spans[0].renders.size(), 1u);
    const hostsim::RenderCommand& c = report.spans[0].renders[0];
    EXPECT_EQ(c.result, ErrNone);
    EXPECT_EQ(c.unwrittenSamples, 1000);  // one channel of 1000 frames
    EXPECT_EQ(c.guardWrites, 0);

    // The state was not touched either.
    ASSERT_EQ(effect.session.audioSetup(3000, 1000), ErrNone);
    // The same mismatch again, driven by hand so that the frame state can be looked at between the
    // render and audioSetdown.
    SoundDesc dest = layer.sound();
    dest.channelCount = 1;
    // 1000 mono frames of 4 bytes each.
    std::vector<unsigned char> out(4000);
    effect.session.setSounds(layer.sound(), layer.samples.data(), dest, out.data());
    EXPECT_EQ(effect.session.audioRender(0, 4000, 3000, 1000), ErrNone);
    // Still 0, where the refused 32-bit input leaves 1: channel counts are compared before the
    // state is initialised, the sample format after it.
    EXPECT_EQ(frameState().initialised, 0);
    effect.session.audioSetdown();
}

}  // namespace
}  // namespace audiotest
