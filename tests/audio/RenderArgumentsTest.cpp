// AudioRender's progress reports and the arguments it refuses: spans that
// do not fit together, a parameter list with a hole, a frame state of
// another channel count; and an empty input span.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RenderEdgeCase.h"

namespace audiotest {
namespace {

// Each report is expected to give the frames done since the start of the input span, and the
// span's length as the total.
TEST_F(RenderEdgeCaseTest, ProgressIsReportedAtEveryAbsoluteMultipleOf1024)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Int16, 44100.0, 2, 4000, 2);
    struct Case {
        int32_t start;
        int32_t end;
        std::vector<hostsim::ProgressCall> calls;
    };
    // The end is exclusive. From 1000 to 3100 the multiples are 1024, 2048 and 3072, which lie 24,
    // 1048 and 2072 frames after the start. Frame 2048 is outside the second span, and the third
    // fits between two multiples, so it expects no call.
    const Case cases[] = {{1000, 3100, {{24, 2100, 0}, {1048, 2100, 0}, {2072, 2100, 0}}},
                          {0, 2048, {{0, 2048, 0}, {1024, 2048, 0}}},
                          {1025, 2047, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        // Drops the calls recorded for the previous case, since the count below must cover this
        // render alone.
        effect.host.interactCalls().clear();
        ASSERT_EQ(setUpAndRender(layer, c.start, c.end - c.start), ErrNone);
        const std::vector<hostsim::ProgressCall>& calls = effect.host.interactCalls().progressCalls();
        ASSERT_EQ(calls.size(), c.calls.size());
        // Only done and total are compared; the third member of the expected calls is not.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].done, c.calls[i].done);
            EXPECT_EQ(calls[i].total, c.calls[i].total);
        }
        effect.session.audioSetdown();
    }
}

// The answer itself must come back as the render's result, and the output must show exactly where
// the work stopped.
TEST_F(RenderEdgeCaseTest, ANonZeroProgressAnswerStopsTheRenderAfterThatFrame)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 4000, 6);
    struct Case {
        int32_t answer;
        bool message;
    };
    // Only the out of memory code is expected to bring a message and its display flag. The other
    // two, one positive and one negative, must be returned as they are with an empty message.
    for (const Case& c : {Case{ErrOutOfMemory, true}, Case{7, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.answer);
        effect.host.interactCalls().clear();
        // Calls are counted from one here: the span starts at 1000, so frame 1024 makes the first
        // call.
        effect.host.interactCalls().answerProgressAt(2, c.answer);  // the call at frame 2048
        EXPECT_EQ(setUpAndRender(layer, 1000, 2100), c.answer);
        const OutData& out = effect.session.lastOut();
        EXPECT_EQ((out.outFlags & OutFlagDisplayErrorMessage) != 0, c.message);
        EXPECT_STREQ(out.returnMessage, c.message ? kOutOfMemoryText : "");

        // Frames 1000 ... 2048 written, the rest not.
        const std::size_t written = std::size_t(2049 - 1000) * layer.frameBytes();
        // The frame that made the call is already written when the answer arrives, so the head
        // holds 2049 - 1000 = 1049 frames, or 2098 stereo samples.
        const std::vector<unsigned char> head(output.begin(), output.begin() + long(written));
        const std::vector<unsigned char> tail(output.begin() + long(written), output.end());
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, tail));
        // Steps by the four bytes of a float, so that each sample of the head is checked for
        // having been overwritten.
        for (std::size_t i = 0; i < head.size(); i += 4)
            ASSERT_FALSE(hostsim::isPoison(SampleType::Float32, head.data() + i)) << i;
        effect.session.audioSetdown();
        effect.host.interactCalls().setProgressResponder(nullptr);
    }
}

// A refusal must leave everything alone: the output still holds its poison, the input is
// unchanged, no flag is raised and the filter state is not initialised.
TEST_F(RenderEdgeCaseTest, ArgumentsThatDoNotFitTogetherAreRefusedWithNothingWritten)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 4000, 9);
    const std::vector<unsigned char> original = layer.samples;
    struct Case {
        const char* what;
        int32_t quality;
        int32_t inStart, inDuration, outStart, outDuration;
        bool nullInput;
        bool nullOutput;
    };
    // At quality 0 the output must start within the input and end exactly where it ends. In the
    // first row 900 + 1100 reaches the right end, 2000, but starts 100 frames early; in the third
    // 1500 + 600 overshoots by 100. The row near INT32_MAX has an end 90 past the largest int32_t.
    // The rows at quality -1 have no case of an output that ends early.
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
        // The setup is the same valid span for each row, so the refusal can only come from the
        // arguments of the render.
        ASSERT_EQ(effect.session.audioSetup(1000, 1000), ErrNone);
        output = hostsim::poisonedBuffer(SoundFormatFloat, 4, 2000 * layer.frameBytes());
        effect.session.setSounds(layer.sound(), c.nullInput ? nullptr : layer.samples.data(), layer.sound(),
                                 c.nullOutput ? nullptr : output.data());
        EXPECT_EQ(effect.session.audioRender(c.inStart, c.inDuration, c.outStart, c.outDuration),
                  ErrBadArgument);
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
        EXPECT_EQ(layer.samples, original);
        EXPECT_EQ(effect.session.lastOut().outFlags, 0u);
        // Frame data may be absent after setup, so the state is looked at only where it exists.
        if (effect.session.frameData() != nullptr) {
            EXPECT_EQ(frameState().initialised, 0);
        }
        effect.session.audioSetdown();
    }
    effect.session.setQuality(0);
}

TEST_F(RenderEdgeCaseTest, AParamListWithoutAnEntryIsRefused)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 2000, 9);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);
    hostsim::ParamListBuffer list = effect.session.params().audioList(0.0, 2000 / 44100.0);
    // The entries point into list, which therefore has to stay alive and unmoved until the request
    // has been sent.
    std::vector<ParamRecord*> entries;
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back(&list[i]);
    // The hole lies past the first kParamCount entries, so a check that covered only those would
    // miss it.
    entries[std::size_t(tonvane::paramBandBoost(2) + tonvane::kParamCount)] = nullptr;

    output = hostsim::poisonedBuffer(SoundFormatFloat, 4, 2000 * layer.frameBytes());
    effect.session.setSounds(layer.sound(), layer.samples.data(), layer.sound(), output.data());
    // The request is filled in by hand because audioRender takes only the spans, leaving no way to
    // pass a damaged list.
    hostsim::Request request;
    request.durationSamples = 2000;
    request.params = entries.data();
    EXPECT_EQ(effect.session.send(CmdAudioRender, request), ErrBadArgument);
    EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
    effect.session.audioSetdown();
}

// The first stereo render fixes the state at two channels. No setup comes between the renders that
// follow, so they all meet that same state.
TEST_F(RenderEdgeCaseTest, AFrameStateForAnotherChannelCountIsRefused)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio stereo = makeLayer(SampleType::Float32, 44100.0, 2, 2000, 1);
    const hostsim::LayerAudio mono = makeLayer(SampleType::Float32, 44100.0, 1, 2000, 1);
    const hostsim::LayerAudio wide = makeLayer(SampleType::Float32, 44100.0, 3, 2000, 1);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);
    ASSERT_EQ(renderDirect(stereo, 0, 1000, 0, 1000), ErrNone);
    // One channel fewer and one more are both tried, so a check that looked in one direction only
    // would fail here.
    for (const hostsim::LayerAudio* other : {&mono, &wide}) {
        SCOPED_TRACE(other->channelCount);
        EXPECT_EQ(renderDirect(*other, 1000, 1000, 1000, 1000), ErrBadArgument);
        EXPECT_TRUE(allPoison(SoundFormatFloat, 4, output));
        EXPECT_EQ(frameState().channelCount, 2);
    }
    // The span after the first stereo render is still accepted, which shows that the refusals did
    // not spoil the state.
    EXPECT_EQ(renderDirect(stereo, 1000, 1000, 1000, 1000), ErrNone);
    effect.session.audioSetdown();
}

TEST_F(RenderEdgeCaseTest, AnEmptyInputSpanOnlyInitialisesTheState)
{
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 100, 1);
    ASSERT_EQ(effect.session.audioSetup(0, 0), ErrNone);
    // Taken after setup, so that the difference below counts only the calls made by the render.
    const uint64_t mathsBefore = effect.host.utilsCalls().mathTotal();
    EXPECT_EQ(renderDirect(layer, 0, 0, 0, 0), ErrNone);
    EXPECT_EQ(frameState().initialised, 1);
    // Four calls a band is also what designPeak makes: log10, pow, tan and cos.
    EXPECT_EQ(effect.host.utilsCalls().mathTotal() - mathsBefore, 3u * 4u);  // three bands designed
    // Frame 0 is a multiple of 1024 and would have been reported, so an empty list shows that no
    // frame was processed.
    EXPECT_TRUE(effect.host.interactCalls().progressCalls().empty());
    effect.session.audioSetdown();
}

}  // namespace
}  // namespace audiotest
