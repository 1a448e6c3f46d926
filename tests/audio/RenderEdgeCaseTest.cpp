// AudioRender at its edges: pass-through, the integer scaling, refused
// formats and arguments, progress, non-finite input, bands switched on late,
// and renders without sequence data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "AudioHarness.h"
#include "dsp/FilterState.h"
#include "dsp/SequenceData.h"

namespace audiotest {
namespace {

using tonvane::FilterState;

// Drives AudioRender into its corner cases and checks the result code, the bytes written and the
// state left behind. Tests take one of two routes: renderLayer plays the host's whole flow from a
// plan and returns a report, while renderDirect and the hand-built calls send a single AudioRender
// with arguments the host would not choose. The second route needs an AudioSetup first, and the
// frame state can be read just between that and AudioSetdown. Output buffers start out filled with
// poison, so untouched samples can be told from written ones. The fixture's effect lives for one
// test and is finished and checked for leftovers in TearDown.
constexpr BandPoint kOff{false, 1000.0, 20.0, 0.0};
constexpr BandPoint kBands[3] = {{true, 1000.0, 20.0, 50.0},
                                 {true, 5000.0, 40.0, -70.0},
                                 {true, 12000.0, 10.0, 100.0}};
constexpr char kOutOfMemoryText[] = "Tonvane could not allocate enough memory to render your request.";

// Repeats the poison sample from the first byte on, so each whole sample in the buffer starts at
// the start of the pattern.
std::vector<unsigned char> poisoned(int16_t format, int16_t bytes, std::size_t size)
{
    const std::vector<unsigned char> poison = hostsim::poisonSample(format, bytes);
    std::vector<unsigned char> buffer(size);
    for (std::size_t i = 0; i < size; ++i) buffer[i] = poison[i % poison.size()];
    return buffer;
}

// Looks at whole samples and ignores a partial one at the end. An empty buffer counts as all
// poison, so the answer means something just for a buffer known to have samples.
bool allPoison(int16_t format, int16_t bytes, const std::vector<unsigned char>& buffer)
{
    for (std::size_t i = 0; i + std::size_t(bytes) <= buffer.size(); i += std::size_t(bytes)) {
        if (!hostsim::isPoison(format, bytes, buffer.data() + i)) return false;
    }
    return true;
}

// A layer of any (format, bytesPerSample), its bytes drawn at random but
// never equal to the poison, so that a copied sample is told from an
// unwritten one.
hostsim::LayerAudio anyLayer(int16_t format, int16_t bytes, int channels, int32_t frames)
{
    hostsim::LayerAudio layer;
    layer.channelCount = int16_t(channels);
    layer.format = format;
    layer.bytesPerSample = bytes;
    // The size of a frame follows from the channel count and the sample size, so those fields have
    // to be filled in first.
    layer.samples.resize(std::size_t(frames) * layer.frameBytes());
    // A fixed start value gives the same bytes in each run, which keeps failures repeatable.
    uint64_t state = 99;
    for (unsigned char& b : layer.samples) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<unsigned char>(state >> 56);
    }
    for (std::size_t i = 0; i + std::size_t(bytes) <= layer.samples.size(); i += std::size_t(bytes)) {
        // One flipped bit is enough to make a sample that equals the poison differ from it.
        if (hostsim::isPoison(format, bytes, layer.samples.data() + i)) layer.samples[i] ^= 1;
    }
    return layer;
}

class RenderEdgeCaseTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, since that merely leaves the test body. The effect has
    // to be finished before it is asked for leftovers, or data still in use would be counted.
    void TearDown() override
    {
        effect.finish();
        EXPECT_EQ(effect.leftovers(), "");
    }

    // Taking the array by reference fixes its length at three and lets a test pass either kBands
    // or a braced list.
    void setBands(const BandPoint (&bands)[3])
    {
        for (int b = 0; b < 3; ++b) effect.setBand(b, bands[b]);
    }

    // One AudioRender of frames [inStart, inStart + inDuration) of layer into
    // a poisoned output buffer for [outStart, outStart + outDuration), in the
    // run the last AudioSetup began.
    int32_t renderDirect(const hostsim::LayerAudio& layer, int32_t inStart, int32_t inDuration,
                         int32_t outStart, int32_t outDuration)
    {
        // The effect gets a pointer to the first input frame, not to the layer's start, so the
        // data has to be moved on by inStart frames. The cast is needed because the descriptor
        // holds a pointer to non-const bytes.
        SoundDesc source = layer.sound();
        source.data = const_cast<unsigned char*>(layer.samples.data()) +
                      std::size_t(inStart) * layer.frameBytes();
        // A negative duration is taken as an empty buffer here, as converting it to size_t would
        // ask for a huge one; the effect still receives the negative number. Each call replaces
        // the output of the call before.
        output = poisoned(layer.format, layer.bytesPerSample,
                          std::size_t(outDuration > 0 ? outDuration : 0) * layer.frameBytes());
        SoundDesc dest = layer.sound();
        dest.data = output.data();
        effect.session.setSourceSound(source);
        effect.session.setDestSound(dest);
        return effect.session.audioRender(inStart, inDuration, outStart, outDuration);
    }

    // The session hands out a pointer to the data pointer, hence the two dereferences. At quality
    // -1 AudioSetup leaves no frame data, so this must not be called then, and the reference must
    // not be used after AudioSetdown.
    const FilterState& frameState()
    {
        return *static_cast<const FilterState*>(*effect.session.frameData());
    }
    // Needs live sequence data: after sequenceSetdown the handle is null and must not be
    // dereferenced.
    const tonvane::SequenceRecord& sequence()
    {
        return *static_cast<const tonvane::SequenceRecord*>(*effect.session.sequenceData());
    }
    // Counts the filter states held in the feedback cache, over the slots of all entries; an empty
    // slot has a null state.
    int keptStates()
    {
        int kept = 0;
        for (const tonvane::CacheEntry& entry : sequence().cache.entries) {
            for (const tonvane::StateAtSample& slot : entry.slots) kept += slot.state != nullptr ? 1 : 0;
        }
        return kept;
    }

    EffectInstance effect;
    // A member rather than a local of renderDirect, because the destination descriptor points into
    // it and the tests inspect it after the render.
    std::vector<unsigned char> output;
};

TEST_F(RenderEdgeCaseTest, PassThroughCopiesTheOutputSpansBytesInAnyFormat)
{
    setBands(kBands);
    struct Format {
        int16_t format;
        int16_t bytes;
    };
    // The list goes beyond the formats that can be filtered: 32-bit integers are refused by a
    // filtering render further down, yet pass-through has to copy them, since it needs no more
    // than the size of a sample.
    const Format formats[] = {{SoundFormatFloat, 4}, {SoundFormatSignedInt, 2}, {SoundFormatSignedInt, 1},
                              {SoundFormatSignedInt, 4}, {SoundFormatFloat, 8}, {3, 3}, {0, 2}};
    // The quality at which the effect copies instead of filtering.
    effect.session.setQuality(-1);
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.format) + "/" + std::to_string(f.bytes));
        const hostsim::LayerAudio layer = anyLayer(f.format, f.bytes, 2, 4000);
        ASSERT_EQ(effect.session.audioSetup(1500, 2500), ErrNone);
        EXPECT_EQ(effect.session.frameData(), nullptr);

        const uint64_t mathsBefore = effect.host.utilsCalls().mathTotal();
        // The input starts 500 frames before the output, so a copy that began at the input's first
        // frame would be caught by the comparison below.
        ASSERT_EQ(renderDirect(layer, 1000, 3000, 1500, 2500), ErrNone);
        EXPECT_EQ(effect.host.utilsCalls().mathTotal(), mathsBefore);  // nothing was filtered
        EXPECT_EQ(std::memcmp(output.data(), layer.samples.data() + 1500 * layer.frameBytes(),
                              output.size()),
                  0);
        EXPECT_EQ(effect.session.audioSetdown(), ErrNone);
    }

    // And through the host's own flow, which asks for the output span alone.
    const hostsim::LayerAudio layer = anyLayer(SoundFormatSignedInt, 2, 2, 6000);
    hostsim::RenderPlan plan;
    plan.quality = -1;
    // 6000 frames make four spans of 1470 and a last one of 120, so a short final span is copied
    // too.
    plan.spanFrames = 1470;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    EXPECT_EQ(report.output, layer.samples);
}

TEST_F(RenderEdgeCaseTest, IntegerSamplesAboveHalfScaleComeOutOneStepNearerZero)
{
    setBands({kOff, kOff, kOff});
    struct Case {
        SampleFormat format;
        int32_t lowest;
        int32_t highest;
        int32_t above;   // from here up, one step down
        int32_t below;   // from here down, one step up
    };
    const Case cases[] = {{SampleFormat::Int16, -32768, 32767, 16385, -16384},
                          {SampleFormat::Int8, -128, 127, 65, -64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(formatName(c.format));
        hostsim::LayerAudio layer;
        layer.channelCount = 1;
        layer.format = SoundFormatSignedInt;
        layer.bytesPerSample = int16_t(bytesPerSample(c.format));
        // One mono frame for each value of the format, 65536 or 256 of them, with value v at index
        // v - lowest. No value is left to sampling.
        const int32_t count = c.highest - c.lowest + 1;
        layer.samples.resize(std::size_t(count) * layer.frameBytes());
        // The counter is wider than the samples, so it can step past the highest value and end the
        // loop instead of wrapping around.
        for (int32_t v = c.lowest; v <= c.highest; ++v) {
            if (c.format == SampleFormat::Int16) {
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
            if (c.format == SampleFormat::Int16) {
                int16_t s;
                std::memcpy(&s, report.output.data() + std::size_t(v - c.lowest) * 2, 2);
                got = s;
            } else {
                int8_t s;
                std::memcpy(&s, report.output.data() + std::size_t(v - c.lowest), 1);
                got = s;
            }
            // For 16 bits 32767 is expected as 32766, -32768 as -32767, and the values from -16383
            // to 16384 unchanged.
            const int32_t want = v >= c.above ? v - 1 : (v <= c.below ? v + 1 : v);
            // Reports the first five differences but counts them all, as a wrong scale would
            // otherwise print thousands of lines.
            if (got != want && ++mismatches <= 5) ADD_FAILURE() << v << " came out as " << got;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(RenderEdgeCaseTest, FloatSamplesPassBitIdenticalWithAllBandsOff)
{
    setBands({kOff, kOff, kOff});
    // Given as bit patterns and copied in with memcpy, so that no float conversion can alter them
    // on the way into the layer.
    const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x7f7fffffu,
                                 0x7f800000u, 0xff800000u, 0x7fc12345u, 0x3f800000u, 0x4e6e6b28u};
    hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 3000, 8);
    // A step of seven samples, being odd, places the patterns in the left and right channel by
    // turns: sample 100 is frame 50 of channel 0, sample 107 frame 53 of channel 1.
    for (std::size_t i = 0; i < std::size(specials); ++i)
        std::memcpy(layer.samples.data() + (100 + 7 * i) * 4, &specials[i], 4);
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, {});
    ASSERT_TRUE(report.clean()) << report.describe();
    // The bytes are compared, not the float values: a NaN is unequal to itself, and zeros of
    // either sign compare equal.
    EXPECT_EQ(report.output, layer.samples);
}

// A band with no boost or cut still runs through the filter arithmetic, unlike one that is off, so
// exact equality cannot be asked for.
TEST_F(RenderEdgeCaseTest, OneFlatBandChangesFloatSamplesOnlyByRounding)
{
    setBands({{true, 3000.0, 30.0, 0.0}, kOff, kOff});
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 5000, 4);
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, {});
    ASSERT_TRUE(report.clean()) << report.describe();
    const std::vector<double> in = asDoubles(SampleFormat::Float32, layer.samples);
    const std::vector<double> out = asDoubles(SampleFormat::Float32, report.output);
    // 2^-23 of the value is at least one and less than two steps between neighbouring floats; an
    // input of 1.0 may move by about 1.2e-7. The small constant gives room where the input is zero
    // or nearly so.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - in[i]), std::fabs(in[i]) * 0x1.0p-23 + 1e-15) << i;
}

TEST_F(RenderEdgeCaseTest, ThirtyTwoBitIntegersAreRefusedAfterTheStateIsInitialised)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = anyLayer(SoundFormatSignedInt, 4, 2, 3000);
    ASSERT_EQ(effect.session.audioSetup(1000, 2000), ErrNone);
    // The result alone would not tell when the format is rejected. The checks below do: the state
    // already carries the channel count, yet no sample has been written.
    EXPECT_EQ(renderDirect(layer, 0, 3000, 1000, 2000), ErrBadArgument);
    EXPECT_TRUE(allPoison(SoundFormatSignedInt, 4, output));
    EXPECT_EQ(frameState().initialised, 1);
    EXPECT_EQ(frameState().channelCount, 2);
    EXPECT_EQ(effect.session.lastOut().outFlags, 0u);
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, OutputDescribedInAnotherFormatIsRefusedWithNothingWritten)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = anyLayer(SoundFormatFloat, 4, 2, 3000);
    const struct {
        // The middle entry has the same sample size as the real layer and differs in the kind of
        // number alone, so comparing sizes would not be enough to refuse it.
        int16_t format;
        int16_t bytes;
    } outputs[] = {{SoundFormatSignedInt, 2}, {SoundFormatSignedInt, 4}, {SoundFormatFloat, 8}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.bytes);
        ASSERT_EQ(effect.session.audioSetup(1000, 2000), ErrNone);
        SoundDesc source = layer.sound();
        source.data = const_cast<unsigned char*>(layer.samples.data());
        // Sized and poisoned in the layer's format, whatever the descriptor claims. As 8-byte
        // samples the 2000 stereo frames would need 32000 bytes, twice what is here, so the
        // refusal has to come before the first write.
        output = poisoned(layer.format, layer.bytesPerSample, 2000 * layer.frameBytes());
        SoundDesc dest = layer.sound();
        dest.format = o.format;
        dest.bytesPerSample = o.bytes;
        dest.data = output.data();
        effect.session.setSourceSound(source);
        effect.session.setDestSound(dest);
        EXPECT_EQ(effect.session.audioRender(0, 3000, 1000, 2000), ErrBadArgument);
        EXPECT_TRUE(allPoison(layer.format, layer.bytesPerSample, output));
        effect.session.audioSetdown();
    }
}

TEST_F(RenderEdgeCaseTest, OutputWithAnotherChannelCountIsLeftUntouched)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 4000, 2);
    hostsim::RenderPlan plan;
    plan.spans = {{3000, 1000}};
    // A mismatch of channels is not an error, unlike one of format: the render returns ErrNone and
    // writes nothing. The report therefore counts the whole output as unwritten, and the test does
    // not ask for a clean one.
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
    SoundDesc dest = layer.sound();
    dest.channelCount = 1;
    // 1000 mono frames of 4 bytes, matching the descriptor with one channel.
    std::vector<unsigned char> out(4000);
    dest.data = out.data();
    SoundDesc source = layer.sound();
    source.data = const_cast<unsigned char*>(layer.samples.data());
    effect.session.setSourceSound(source);
    effect.session.setDestSound(dest);
    EXPECT_EQ(effect.session.audioRender(0, 4000, 3000, 1000), ErrNone);
    EXPECT_EQ(frameState().initialised, 0);
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, ProgressIsReportedAtEveryAbsoluteMultipleOf1024)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Int16, 44100.0, 2, 4000, 2);
    struct Case {
        int32_t start;
        int32_t end;
        std::vector<hostsim::ProgressCall> calls;
    };
    // Calls fall on multiples of 1024 in layer time, but done counts from the start of the render:
    // from 1000 the frames 1024, 2048 and 3072 give 24, 1048 and 2072 of 2100. The end is
    // exclusive, so 0 to 2048 has no call at 2048, and 1025 to 2047 contains no multiple.
    const Case cases[] = {{1000, 3100, {{24, 2100, 0}, {1048, 2100, 0}, {2072, 2100, 0}}},
                          {0, 2048, {{0, 2048, 0}, {1024, 2048, 0}}},
                          {1025, 2047, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        // The calls pile up in the host across renders, so they are emptied before each case.
        effect.host.interactCalls().clear();
        ASSERT_EQ(effect.session.audioSetup(c.start, c.end - c.start), ErrNone);
        ASSERT_EQ(renderDirect(layer, c.start, c.end - c.start, c.start, c.end - c.start), ErrNone);
        const std::vector<hostsim::ProgressCall>& calls = effect.host.interactCalls().progressCalls();
        ASSERT_EQ(calls.size(), c.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].done, c.calls[i].done);
            EXPECT_EQ(calls[i].total, c.calls[i].total);
        }
        effect.session.audioSetdown();
    }
}

TEST_F(RenderEdgeCaseTest, ANonZeroProgressAnswerStopsTheRenderAfterThatFrame)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 4000, 6);
    struct Case {
        int32_t answer;
        bool message;
    };
    // The answer comes back unchanged as the render's result, even when it is no known error code.
    // Running out of memory is the one case here that also sets a message for the user.
    for (const Case& c : {Case{ErrOutOfMemory, true}, Case{7, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.answer);
        effect.host.interactCalls().clear();
        // Counted from one: a render from frame 1000 reports at 1024 first and at 2048 second.
        effect.host.interactCalls().answerProgressAt(2, c.answer);  // the call at frame 2048
        ASSERT_EQ(effect.session.audioSetup(1000, 2100), ErrNone);
        EXPECT_EQ(renderDirect(layer, 1000, 2100, 1000, 2100), c.answer);
        const OutData& out = effect.session.lastOut();
        EXPECT_EQ((out.outFlags & OutFlagDisplayErrorMessage) != 0, c.message);
        EXPECT_STREQ(out.returnMessage, c.message ? kOutOfMemoryText : "");

        // Frames 1000 ... 2048 written, the rest not.
        const std::size_t written = std::size_t(2049 - 1000) * layer.frameBytes();
        const std::vector<unsigned char> head(output.begin(), output.begin() + long(written));
        const std::vector<unsigned char> tail(output.begin() + long(written), output.end());
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, tail));
        for (std::size_t i = 0; i < head.size(); i += 4)
            ASSERT_FALSE(hostsim::isPoison(SoundFormatFloat, 4, head.data() + i)) << i;
        effect.session.audioSetdown();
        effect.host.interactCalls().setProgressResponder(nullptr);
    }
}

TEST_F(RenderEdgeCaseTest, ArgumentsThatDoNotFitTogetherAreRefusedWithNothingWritten)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 4000, 9);
    const std::vector<unsigned char> original = layer.samples;
    struct Case {
        const char* what;
        int32_t quality;
        int32_t inStart, inDuration, outStart, outDuration;
        bool nullInput;
        bool nullOutput;
    };
    // Input and output are given as start and duration, and the filtering cases want both to end
    // on the same frame: 1000 + 1000 against 1500 + 600 misses by 100. The case beyond 32 bits has
    // matching ends, but INT32_MAX - 10 + 100 cannot be held in an int32_t, so the sum has to be
    // formed in a wider type.
    const Case cases[] = {
        {"output starts before the input", 0, 1000, 1000, 900, 1100, false, false},
        {"output ends before the input", 0, 1000, 1000, 1000, 900, false, false},
        {"output ends after the input", 0, 1000, 1000, 1500, 600, false, false},
        {"negative input duration", 0, 1000, -10, 1000, 0, false, false},
        {"negative output duration", 0, 1000, 1000, 2000, -5, false, false},
        {"no input samples", 0, 1000, 1000, 1500, 500, true, false},
        {"no output samples", 0, 1000, 1000, 1500, 500, false, true},
        {"end beyond 32 bits", 0, INT32_MAX - 10, 100, INT32_MAX - 10, 100, false, false},
        {"pass-through output after the input", -1, 1000, 1000, 1500, 600, false, false},
        {"pass-through output before the input", -1, 1000, 1000, 999, 10, false, false},
        {"pass-through negative duration", -1, 1000, 1000, 1000, -1, false, false},
        {"pass-through without output samples", -1, 1000, 1000, 1000, 1000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effect.session.setQuality(c.quality);
        ASSERT_EQ(effect.session.audioSetup(1000, 1000), ErrNone);
        // Built by hand, as renderDirect cannot pass null pointers and would move the data pointer
        // far outside the layer for the start near INT32_MAX. Here it stays at the layer's first
        // frame.
        SoundDesc source = layer.sound();
        source.data = c.nullInput ? nullptr : const_cast<unsigned char*>(layer.samples.data());
        // 2000 frames, more than the longest output among the cases, so that a wrongly accepted
        // render would show up as lost poison.
        output = poisoned(SoundFormatFloat, 4, 2000 * layer.frameBytes());
        SoundDesc dest = layer.sound();
        dest.data = c.nullOutput ? nullptr : output.data();
        effect.session.setSourceSound(source);
        effect.session.setDestSound(dest);
        EXPECT_EQ(effect.session.audioRender(c.inStart, c.inDuration, c.outStart, c.outDuration),
                  ErrBadArgument);
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
        EXPECT_EQ(layer.samples, original);
        EXPECT_EQ(effect.session.lastOut().outFlags, 0u);
        // The pass-through cases have no frame state. Where there is one, the refusal has to come
        // before it is initialised.
        if (effect.session.frameData() != nullptr) {
            EXPECT_EQ(frameState().initialised, 0);
        }
        effect.session.audioSetdown();
    }
    effect.session.setQuality(0);
}

TEST_F(RenderEdgeCaseTest, AParamListWithoutAnEntryIsRefused)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 2000, 9);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);
    hostsim::ParamListBuffer list = effect.session.params().audioList(0.0, 2000 / 44100.0);
    // The entries point into list, which must stay alive until the command has been sent.
    std::vector<ParamRecord*> entries;
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back(&list[i]);
    // An index past the first kParamCount entries, so a check that stopped after those would miss
    // the gap.
    entries[std::size_t(tonvane::paramBandBoost(2) + tonvane::kParamCount)] = nullptr;

    output = poisoned(SoundFormatFloat, 4, 2000 * layer.frameBytes());
    SoundDesc source = layer.sound();
    source.data = const_cast<unsigned char*>(layer.samples.data());
    SoundDesc dest = layer.sound();
    dest.data = output.data();
    effect.session.setSourceSound(source);
    effect.session.setDestSound(dest);
    // Sent as a raw request because audioRender takes no parameter list. The starts keep their
    // defaults.
    hostsim::Request request;
    request.durationSamples = 2000;
    request.params = entries.data();
    EXPECT_EQ(effect.session.send(CmdAudioRender, request), ErrBadArgument);
    EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, AFrameStateForAnotherChannelCountIsRefused)
{
    setBands(kBands);
    const hostsim::LayerAudio stereo = makeLayer(SampleFormat::Float32, 44100.0, 2, 2000, 1);
    const hostsim::LayerAudio mono = makeLayer(SampleFormat::Float32, 44100.0, 1, 2000, 1);
    const hostsim::LayerAudio wide = makeLayer(SampleFormat::Float32, 44100.0, 3, 2000, 1);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);
    // The first render initialises the state for two channels; the later ones stay in the same
    // run, without another AudioSetup, and so meet that state.
    ASSERT_EQ(renderDirect(stereo, 0, 1000, 0, 1000), ErrNone);
    // One count below and one above the state's: a check for too many channels alone would let
    // mono through.
    for (const hostsim::LayerAudio* other : {&mono, &wide}) {
        SCOPED_TRACE(other->channelCount);
        EXPECT_EQ(renderDirect(*other, 1000, 1000, 1000, 1000), ErrBadArgument);
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
        EXPECT_EQ(frameState().channelCount, 2);
    }
    // The refused renders must leave the run usable: stereo continues at frame 1000, where the
    // first render stopped.
    EXPECT_EQ(renderDirect(stereo, 1000, 1000, 1000, 1000), ErrNone);
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, AnEmptyInputSpanOnlyInitialisesTheState)
{
    setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 100, 1);
    ASSERT_EQ(effect.session.audioSetup(0, 0), ErrNone);
    // Read after AudioSetup, so that the difference below is the cost of the render alone.
    const uint64_t mathsBefore = effect.host.utilsCalls().mathTotal();
    EXPECT_EQ(renderDirect(layer, 0, 0, 0, 0), ErrNone);
    EXPECT_EQ(frameState().initialised, 1);
    EXPECT_EQ(effect.host.utilsCalls().mathTotal() - mathsBefore, 3u * 4u);  // three bands designed
    // Frame 0 is a multiple of 1024, but with no frame to filter it is not reported.
    EXPECT_TRUE(effect.host.interactCalls().progressCalls().empty());
    effect.session.audioSetdown();
}

// Steady bands are designed once per state, a moving band at every frame:
// from 1000 to 2000 Hz over 1000 frames, the last frame at 1999 Hz; the next
// render starts from its own start values. Only the frequency moves, so a
// frame costs one maths call (its cosine); the render adds log10(4) and the
// band's steady gain and bandwidth terms once.
TEST_F(RenderEdgeCaseTest, OnlyMovingBandsAreRedesignedAtEveryFrame)
{
    constexpr double kRate = 44100.0;
    // One band of each kind: band 0 is steady, band 1 is set moving below, and band 2 stays off
    // and must cost no maths call.
    setBands({kBands[0], kOff, kOff});
    effect.moveBand(1, 0.0, {true, 1000.0, 30.0, 60.0}, 1000 / kRate, {true, 2000.0, 30.0, 60.0});
    // Carries the sweep on to 3000 Hz at frame 2000, so that the second render moves as well and
    // its last frame lies at 2999 Hz.
    effect.session.params().setKeyframe(tonvane::paramBandFrequency(1), 2000 / kRate, 3000.0);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, kRate, 2, 2000, 17);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);

    struct Render {
        int32_t start;
        double lastFrequency;
        uint64_t maths;  // host maths calls: four per full design
    };
    // The first render also makes the state, which designs the two bands that are on: 8 + 3 + 1000
    // = 1011 calls. The second finds the state in place and needs 1003.
    for (const Render& r : {Render{0, 1999.0, 4 * 2 + 3 + 1000}, Render{1000, 2999.0, 3 + 1000}}) {
        SCOPED_TRACE(r.start);
        const uint64_t before = effect.host.utilsCalls().mathTotal();
        ASSERT_EQ(renderDirect(layer, r.start, 1000, r.start, 1000), ErrNone);
        EXPECT_EQ(effect.host.utilsCalls().mathTotal() - before, r.maths);
        const Biquad want = designPeak(kRate * 0.49, r.lastFrequency, 30.0, 60.0);
        const tonvane::BandCoefficients& got = frameState().coefficients[1];
        // Compares the raw bytes, so the reference must do the same arithmetic in the same order
        // and Biquad must have the layout of BandCoefficients. The coefficients left in the state
        // are those of the last frame.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
        const Biquad steady = designPeak(kRate * 0.49, kBands[0].frequency, kBands[0].bandwidth,
                                         kBands[0].boostCut);
        EXPECT_EQ(std::memcmp(&frameState().coefficients[0], &steady, sizeof steady), 0);
    }
    effect.session.audioSetdown();
}

// A NaN or an infinity in the input spoils its channel only until the next
// multiple of 1024 frames, where the state is found non-finite and reset.
TEST_F(RenderEdgeCaseTest, NonFiniteInputIsForgottenAtTheNextCheck)
{
    setBands(kBands);
    const hostsim::LayerAudio clean = makeLayer(SampleFormat::Float32, 44100.0, 2, 8000, 12);
    hostsim::LayerAudio layer = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Samples are interleaved, so frame n of channel c sits at n * 2 + c. The NaN goes into
    // channel 0 and the infinity into channel 1, at different times, which shows that each channel
    // is spoiled and reset by itself.
    std::memcpy(layer.samples.data() + (1500 * 2 + 0) * 4, &nan, 4);
    std::memcpy(layer.samples.data() + (5000 * 2 + 1) * 4, &inf, 4);

    const hostsim::RenderReport spoiled = hostsim::renderLayer(effect.session, layer, {});
    // The same instance renders the clean layer as a yardstick; this works because the second
    // render does not inherit the filter state of the first.
    const hostsim::RenderReport reference = hostsim::renderLayer(effect.session, clean, {});
    ASSERT_TRUE(spoiled.clean()) << spoiled.describe();
    // The replay repeats the renders listed in the report with the reference filter, so the reset
    // must also happen at the same frame there. -1 means that no sample differs.
    EXPECT_EQ(firstDifference(spoiled.output, replayReference(effect, layer, spoiled), 4), -1);

    const std::vector<double> y = asDoubles(SampleFormat::Float32, spoiled.output);
    const std::vector<double> good = asDoubles(SampleFormat::Float32, reference.output);
    auto at = [&](const std::vector<double>& v, int n, int c) { return v[std::size_t(n * 2 + c)]; };
    for (int n = 0; n < 8000; ++n) {
        SCOPED_TRACE(n);
        // Channel 0: spoiled from 1500 up to and including the check at 2048.
        if (n >= 1500 && n <= 2048) {
            ASSERT_TRUE(std::isnan(at(y, n, 0)));
        } else {
            ASSERT_TRUE(std::isfinite(at(y, n, 0)));
        }
        if (n < 1500) {
            // Exact equality is right before the NaN, as both renders have seen the same samples
            // up to there.
            ASSERT_EQ(at(y, n, 0), at(good, n, 0));
        }
        // Channel 1: the infinity lasts until the check at 5120.
        if (n >= 5000 && n <= 5120) {
            // Not finite rather than infinite, because an infinity going round in the filter can
            // turn into a NaN.
            ASSERT_FALSE(std::isfinite(at(y, n, 1)));
        } else {
            ASSERT_TRUE(std::isfinite(at(y, n, 1)));
        }
        if (n < 5000) {
            ASSERT_EQ(at(y, n, 1), at(good, n, 1));
        }
    }
    // Long after the reset the channel sounds as if nothing had happened.
    EXPECT_NEAR(at(y, 7999, 0), at(good, 7999, 0), 1e-6);
}

TEST_F(RenderEdgeCaseTest, ANonFiniteStateIsNotKeptInTheCache)
{
    setBands(kBands);
    effect.session.setQuality(1);
    for (bool spoil : {false, true}) {
        SCOPED_TRACE(spoil ? "NaN before the span's end" : "finite");
        // A parameter change empties the cache at the next AudioSetup.
        effect.session.params().setValue(tonvane::paramBandBoost(0), spoil ? 51.0 : 50.0);
        hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 46000, 13);
        if (spoil) {
            // 45500 lies after the check at 45056 and before the span's end at 45570.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(layer.samples.data() + (45500 * 2) * 4, &nan, 4);
        }
        hostsim::RenderPlan plan;
        plan.quality = 1;
        // The span ends at 45570, before the next check at 46080, so nothing resets the state
        // before the effect has to decide whether to keep it.
        plan.spans = {{44100, 1470}};
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_EQ(report.spans[0].result, ErrNone);
        EXPECT_EQ(keptStates(), spoil ? 0 : 1);
    }
}

// A band that was off when the run's state was made has no coefficients;
// switched on later it is designed from its start values instead of
// silencing the output.
TEST_F(RenderEdgeCaseTest, ABandSwitchedOnWithinARunIsDesigned)
{
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 8820, 14);
    setBands({kOff, kOff, kOff});
    hostsim::ParamSet& p = effect.session.params();
    // Gives the band its frequency, bandwidth and boost; the keyframes that follow then take over
    // its switch.
    effect.setBand(1, kBands[1]);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.0, 0.0);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.1, 1.0);  // on from frame 4410

    hostsim::RenderPlan plan;
    // Splits the 8820 frames into two renders. The first makes the state with the band off; the
    // second starts at frame 4410, where the switch reads on, and must design the band then.
    plan.chunkFrames = 4410;
    const hostsim::RenderReport chunked = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(chunked.clean()) << chunked.describe();
    ASSERT_EQ(chunked.spans[0].renders.size(), 2u);
    EXPECT_EQ(firstDifference(chunked.output, replayReference(effect, layer, chunked), 4), -1);

    // The second half is filtered: neither silent nor the input itself.
    const std::vector<double> x = asDoubles(SampleFormat::Float32, layer.samples);
    const std::vector<double> y = asDoubles(SampleFormat::Float32, chunked.output);
    double energyIn = 0.0, energyOut = 0.0, changed = 0.0;
    // Begins at the first sample of frame 4410, two samples to a frame. The energy bound catches a
    // silent output, the summed change one that was merely passed through.
    for (std::size_t i = 4410 * 2; i < y.size(); ++i) {
        energyIn += x[i] * x[i];
        energyOut += y[i] * y[i];
        changed += std::fabs(y[i] - x[i]);
    }
    EXPECT_GT(energyOut, 0.1 * energyIn);
    EXPECT_GT(changed, 1.0);

    // In one render the switch at the span's start holds for the whole span.
    const hostsim::RenderReport whole = hostsim::renderLayer(effect.session, layer, {});
    ASSERT_TRUE(whole.clean()) << whole.describe();
    // With the whole layer as one render the switch is read at frame 0, where it is off, so the
    // change at 4410 has no effect and the bytes come out as they went in.
    EXPECT_EQ(whole.output, layer.samples);
    p.clearKeyframes(tonvane::paramBandSwitch(1));
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.0, 1.0);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.1, 0.0);  // off at the span's end: ignored
    const hostsim::RenderReport onAtStart = hostsim::renderLayer(effect.session, layer, {});
    EXPECT_EQ(firstDifference(onAtStart.output, replayReference(effect, layer, onAtStart), 4), -1);
    // The reverse case: on at frame 0, the band filters although its switch goes off midway. The
    // comparison with the input makes sure that it did.
    EXPECT_NE(onAtStart.output, layer.samples);
}

// The same through the feedback cache: the kept state was made while the
// band was off, the run that continues from it has the band on.
TEST_F(RenderEdgeCaseTest, ABandSwitchedOnAfterAKeptStateIsDesigned)
{
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 1, 3 * 44100, 15);
    setBands({kOff, kOff, kOff});
    effect.setBand(2, kBands[2]);
    hostsim::ParamSet& p = effect.session.params();
    p.setKeyframe(tonvane::paramBandSwitch(2), 0.0, 0.0);
    p.setKeyframe(tonvane::paramBandSwitch(2), 2.0, 1.0);

    hostsim::RenderPlan plan;
    plan.quality = 1;
    // The first span leaves a state at 45570, made with the band off until two seconds. The second
    // span, 89200 to 90670, continues from there in one render.
    plan.spans = {{44100, 1470}, {2 * 44100 + 1000, 1470}};
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    ASSERT_EQ(report.spans[1].input.start, 44100 + 1470);  // continued from the kept state

    // In the second span's single render the band is off (its switch at
    // 45570 is off); the kept state there is the one the band then starts from.
    const int32_t start = 2 * 44100 + 1000 + 1470;
    // Starts exactly where the span before ended, at 90670, so that its kept state can be picked
    // up. The cache still holds it because the session is the same and no parameter has changed.
    plan.spans = {{start, 1470}};
    const hostsim::RenderReport later = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(later.clean()) << later.describe();
    // Makes sure that the render begins after two seconds, where the switch is on; an earlier
    // start would read it as off and test nothing.
    ASSERT_GT(later.spans[0].input.start, 2 * 44100);
    const std::vector<double> x = asDoubles(SampleFormat::Float32, layer.samples);
    const std::vector<double> y = asDoubles(SampleFormat::Float32, later.output);
    double energyIn = 0.0, energyOut = 0.0;
    // The report's output is laid out like the whole layer, so both are indexed by the layer's
    // frame. Just the rendered span is compared.
    for (int32_t n = start; n < start + 1470; ++n) {
        energyIn += x[std::size_t(n)] * x[std::size_t(n)];
        energyOut += y[std::size_t(n)] * y[std::size_t(n)];
    }
    EXPECT_GT(energyOut, 0.1 * energyIn);
}

TEST_F(RenderEdgeCaseTest, WithoutSequenceDataTheAudioIsRenderedWithoutTheCache)
{
    setBands(kBands);
    // Takes away the record that holds the feedback cache, leaving the effect without a place to
    // keep states.
    ASSERT_EQ(effect.session.sequenceSetdown(), ErrNone);
    ASSERT_EQ(effect.session.sequenceData(), nullptr);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Int16, 44100.0, 2, 3 * 44100, 16);
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        hostsim::RenderPlan plan;
        plan.quality = quality;
        // The third span follows directly on the first. With a cache it could continue from the
        // state kept at 45570, which makes a leftover one show up in the start of its input.
        plan.spans = {{44100, 1470}, {2 * 44100, 1470}, {44100 + 1470, 1470}};
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        for (const hostsim::SpanResult& s : report.spans) {
            // Nothing is kept, so at quality 1 every span starts at the layer's start.
            EXPECT_EQ(s.input.start, quality == 1 ? 0 : s.span.start - 2205);
        }
        EXPECT_EQ(firstDifference(report.output, replayReference(effect, layer, report), 2), -1);
    }
}

}  // namespace
}  // namespace audiotest
