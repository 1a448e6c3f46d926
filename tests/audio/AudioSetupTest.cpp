// AudioSetup and AudioSetdown: the input span chosen for a requested output
// span, the frame data made or restored, the parameter check that empties
// the cache, and what is left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "AudioHarness.h"
#include "EffectTest.h"
#include "dsp/AudioSetup.h"
#include "dsp/FilterState.h"
#include "dsp/SequenceData.h"

namespace audiotest {
namespace {

using tonvane::FilterState;
using tonvane::SequenceRecord;

// The third band is off but keeps real settings, so a test can change a parameter that has no
// effect on the sound.
constexpr BandPoint kTwoBands[3] = {{true, 1000.0, 20.0, 50.0},
                                    {true, 5000.0, 40.0, -70.0},
                                    {false, 12000.0, 10.0, 100.0}};

// Has to be defined before the two strings below, which are built from it when the program starts,
// in order of definition.
const std::string kSuite = "KX Param Utils Suite";
// The calls of one parameter check in order: the suite is acquired, acquired again around the
// capture of the current state, and released after the comparison. Tests compare the whole text,
// so an extra, missing or reordered call fails them.
const std::string kOneCheck = "acquire " + kSuite + " 3, acquire " + kSuite + " 3, call " + kSuite +
                              ".captureParamState, release " + kSuite + " 3, call " + kSuite +
                              ".compareParamStates, release " + kSuite + " 3";
// The second capture, which follows the check when the state differs from the stored one and has
// to be stored anew.
const std::string kRemember = "acquire " + kSuite + " 3, call " + kSuite + ".captureParamState, release " +
                              kSuite + " 3";

class AudioSetupTest : public EffectTest {
protected:
    void SetUp() override { effect.setBands(kTwoBands); }
    // AudioSetup for [start, start + duration) with OutData's span preset to
    // [outStart, outStart + outDuration), the suite events cleared first.
    int32_t sendSetup(int32_t start, int32_t duration, int32_t outStart, int32_t outDuration)
    {
        // The out span is filled in beforehand so that a test can tell whether the command wrote
        // it: values that come back unchanged were left alone.
        hostsim::Request request;
        request.startSample = start;
        request.durationSamples = duration;
        request.outStartSample = outStart;
        request.outDurationSamples = outDuration;
        effect.host.suites().clearEvents();
        return effect.session.send(CmdAudioSetup, request);
    }
    void setSampleRate(double rate)
    {
        SoundDesc sound = hostsim::defaultSound();
        sound.sampleRate = rate;
        effect.session.setLayerSound(sound);
    }
    // Renders the output span [end - 1470, end) at quality 1, so that its
    // final state is offered to the cache at end.
    void keepStateAt(const hostsim::LayerAudio& layer, int32_t end)
    {
        hostsim::RenderPlan plan;
        plan.quality = 1;
        // For an end of 45570 this is the span from 44100 up to 45570.
        plan.spans = {{end - 1470, 1470}};
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        // A failed ASSERT leaves only this helper, not the test that called it, which is why the
        // callers check the number of kept states themselves.
        ASSERT_TRUE(report.clean()) << report.describe();
    }
};

TEST_F(AudioSetupTest, TheInputSpanReachesBackByTheWarmUpOrToTheLayersStart)
{
    struct Case {
        int32_t quality;
        double rate;
        int32_t start, duration;
        int32_t inputStart, inputDuration;
    };
    // The warm-up is 2205 frames at 44100 Hz, so a start of 10000 goes back to 7795 and 4410
    // frames grow to 6615. A start of 1000 has less than that before it and is cut to 0, giving
    // 1000 + 500 frames. At quality 1 with no kept state the run starts at 0, so the input is
    // 10000 + 4410 frames.
    const Case cases[] = {
        {0, 44100.0, 10000, 4410, 7795, 6615},  {0, 44100.0, 1000, 500, 0, 1500},
        {1, 44100.0, 10000, 4410, 0, 14410},    {0, 48000.0, 100000, 100, 97600, 2500},
        {0, 22050.0, 5000, 10, 3897, 1113},     {0, 11025.0, 5000, 10, 4448, 562},
        {2, 44100.0, 10000, 4410, 7795, 6615},  {0, 44100.0, 2205, 0, 0, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " at " + std::to_string(c.rate) +
                     ": " + std::to_string(c.start) + "+" + std::to_string(c.duration));
        effect.session.setQuality(c.quality);
        setSampleRate(c.rate);
        ASSERT_EQ(effect.session.audioSetup(c.start, c.duration), ErrNone);
        EXPECT_EQ(effect.session.lastOut().startSample, c.inputStart);
        EXPECT_EQ(effect.session.lastOut().durationSamples, c.inputDuration);
        // This is the end of the requested span, unaffected by how far back the input reaches.
        EXPECT_EQ(sequence().preparedEndSample, c.start + c.duration);
        ASSERT_NE(effect.session.frameData(), nullptr);
        EXPECT_EQ(effect.session.lastIn().frameData, effect.session.frameData());
        EXPECT_EQ(frameState().magic, tonvane::kFilterStateMagic);
        EXPECT_EQ(frameState().initialised, 0);

        // The cases share one instance, so each must release its frame data; a later setup that
        // found some would keep it and leave the input span unset.
        EXPECT_EQ(effect.session.audioSetdown(), ErrNone);
        EXPECT_EQ(effect.session.lastIn().frameData, nullptr);
        EXPECT_EQ(sequence().preparedEndSample, 0);
        EXPECT_EQ(effect.host.handles().live().size(), 2u);  // global and sequence data
    }
}

TEST_F(AudioSetupTest, WarmUpIsTheCeilingOfAFiftiethOfASecond)
{
    hostsim::HostScope scope(effect.host);
    InData in = effect.host.makeInData();
    struct Case {
        double rate;
        int32_t frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected counts are rate / 20 rounded up: 22050 gives 1102.5 and so 1103. Zero, negative
    // and NaN rates give 0, and so does 1e12, whose 5e10 frames would not fit in 32 bits.
    for (const Case& c : {Case{44100.0, 2205}, Case{48000.0, 2400}, Case{22050.0, 1103},
                          Case{11025.0, 552}, Case{96000.0, 4800}, Case{0.0, 0}, Case{-44100.0, 0},
                          Case{nan, 0}, Case{1e12, 0}}) {
        SCOPED_TRACE(c.rate);
        in.sourceSound.sampleRate = c.rate;
        EXPECT_EQ(tonvane::warmUpSamples(&in), c.frames);
    }
}

TEST_F(AudioSetupTest, AtQualityOneTheRunContinuesFromACopyOfTheLatestKeptState)
{
    // Leaves band 0 as the only one on. It has to come before the state is kept, since a later
    // parameter change would empty the cache.
    effect.session.params().setValue(tonvane::paramBandSwitch(1), 0.0);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 1, 441000, 3);
    keepStateAt(layer, 441000);
    ASSERT_EQ(keptStates().size(), 1u);
    const tonvane::StateAtSample kept = keptStates()[0];
    EXPECT_EQ(kept.sample, 441000);

    // Quality and sound are set to those of the render that kept the state, so that the setup asks
    // for a run that state can serve.
    effect.session.setQuality(1);
    effect.session.setSourceSound(layer.sound());
    ASSERT_EQ(effect.session.audioSetup(500000, 1000), ErrNone);
    // The run resumes at the kept sample, not at the warm-up distance: 501000 - 441000 = 60000
    // frames.
    EXPECT_EQ(effect.session.lastOut().startSample, 441000);
    EXPECT_EQ(effect.session.lastOut().durationSamples, 60000);
    ASSERT_NE(effect.session.frameData(), nullptr);
    // Both the record and its buffers must be separate copies with equal contents. With shared
    // ones the run would change the kept state, and its setdown would release it.
    EXPECT_NE(effect.session.frameData(), kept.state);
    EXPECT_EQ(frameState().initialised, 1);
    EXPECT_EQ(frameState().channelCount, 1);
    const FilterState& original = *static_cast<const FilterState*>(*kept.state);
    EXPECT_EQ(std::memcmp(frameState().coefficients, original.coefficients, sizeof original.coefficients), 0);
    EXPECT_NE(frameState().stateBuffers[0], original.stateBuffers[0]);
    EXPECT_EQ(std::memcmp(frameState().stateBuffers[0], original.stateBuffers[0], 3 * sizeof(double)), 0);
    ASSERT_EQ(effect.session.audioSetdown(), ErrNone);
    // The kept state is still there under the same handle after the run's own copy is gone.
    ASSERT_EQ(keptStates().size(), 1u);
    EXPECT_EQ(keptStates()[0].state, kept.state);

    // A state kept only after the requested start does not serve it.
    ASSERT_EQ(effect.session.audioSetup(400000, 1000), ErrNone);
    // The state at 441000 lies after the start of 400000, so the run begins at 0 and takes in
    // 400000 + 1000 frames.
    EXPECT_EQ(effect.session.lastOut().startSample, 0);
    EXPECT_EQ(effect.session.lastOut().durationSamples, 401000);
    EXPECT_EQ(frameState().initialised, 0);
    effect.session.audioSetdown();
}

TEST_F(AudioSetupTest, AParameterChangeEmptiesTheCacheBeforeTheRestore)
{
    const hostsim::LayerAudio layer = makeLayer(SampleType::Int16, 44100.0, 2, 50000, 4);
    keepStateAt(layer, 45570);
    ASSERT_EQ(keptStates().size(), 1u);
    effect.session.setQuality(1);
    effect.session.setSourceSound(layer.sound());

    effect.host.suites().clearEvents();
    ASSERT_EQ(effect.session.audioSetup(48000, 1000), ErrNone);
    // With unchanged parameters there is a check but no second capture, and the run resumes at the
    // kept 45570.
    EXPECT_EQ(effect.host.suites().describeEvents(), kOneCheck);
    EXPECT_EQ(effect.session.lastOut().startSample, 45570);
    effect.session.audioSetdown();

    // A copy, because the next setup overwrites the stored token.
    const ParamStateToken before = sequence().paramState;
    effect.session.params().setValue(tonvane::paramBandFrequency(2), 700.0);  // even of a band that is off
    effect.host.suites().clearEvents();
    ASSERT_EQ(effect.session.audioSetup(48000, 1000), ErrNone);
    EXPECT_EQ(effect.host.suites().describeEvents(), kOneCheck + ", " + kRemember);
    // A start of 0 shows that the cache was emptied before it was searched; in the other order the
    // run would have resumed from the outdated state at 45570.
    EXPECT_EQ(effect.session.lastOut().startSample, 0);
    EXPECT_TRUE(keptStates().empty());
    EXPECT_NE(std::memcmp(&before, &sequence().paramState, sizeof before), 0);
    effect.session.audioSetdown();
}

TEST_F(AudioSetupTest, TheFirstSetupOfAnInstanceStoresARealParameterState)
{
    const ParamStateToken zero{};
    // Without this check the comparison after the setup would prove nothing, since the token might
    // have been set already.
    ASSERT_EQ(std::memcmp(&sequence().paramState, &zero, sizeof zero), 0);
    ASSERT_EQ(effect.session.audioSetup(0, 100), ErrNone);
    EXPECT_NE(std::memcmp(&sequence().paramState, &zero, sizeof zero), 0);
    effect.session.audioSetdown();
}

TEST_F(AudioSetupTest, AtQualityMinusOneOnlyTheParameterCheckRuns)
{
    // 777 is a marker: a setup that wrote the end would put 1000 + 500 = 1500 here.
    sequence().preparedEndSample = 777;
    effect.session.setQuality(-1);
    EXPECT_EQ(sendSetup(1000, 500, 123, 456), ErrNone);
    // The second capture appears because this is the instance's first setup, with no parameter
    // state stored yet.
    EXPECT_EQ(effect.host.suites().describeEvents(), kOneCheck + ", " + kRemember);
    EXPECT_EQ(effect.session.frameData(), nullptr);
    EXPECT_EQ(effect.session.lastOut().startSample, 123);
    EXPECT_EQ(effect.session.lastOut().durationSamples, 456);
    EXPECT_EQ(sequence().preparedEndSample, 777);
    EXPECT_EQ(effect.session.audioSetdown(), ErrNone);
    EXPECT_EQ(sequence().preparedEndSample, 777);  // setdown without frame data does nothing
}

TEST_F(AudioSetupTest, ASetupWithFrameDataKeepsItAndOnlyUpdatesTheEnd)
{
    ASSERT_EQ(effect.session.audioSetup(1000, 500), ErrNone);
    const VtHandle frame = effect.session.frameData();
    const std::size_t live = effect.host.handles().live().size();
    // A second setup without a setdown in between. The first one has already stored the parameter
    // state, so a plain check is expected.
    EXPECT_EQ(sendSetup(5000, 100, 11, 22), ErrNone);
    EXPECT_EQ(effect.host.suites().describeEvents(), kOneCheck);
    EXPECT_EQ(effect.session.frameData(), frame);
    // The preset 11 and 22 come back, so no new input span was chosen, while the prepared end
    // moves to 5000 + 100.
    EXPECT_EQ(effect.session.lastOut().startSample, 11);
    EXPECT_EQ(effect.session.lastOut().durationSamples, 22);
    EXPECT_EQ(sequence().preparedEndSample, 5100);
    // An equal number of live handles shows that no second frame data was made.
    EXPECT_EQ(effect.host.handles().live().size(), live);
    effect.session.audioSetdown();
}

TEST_F(AudioSetupTest, ASuiteThatCannotBeAcquiredStopsTheSetup)
{
    ASSERT_EQ(effect.session.audioSetup(0, 100), ErrNone);  // a real token first
    effect.session.audioSetdown();
    sequence().preparedEndSample = 777;
    // Two ways for the acquire to fail: first the broker is there but version 3 of the suite
    // fails, then the broker itself is absent. Both must give the same error and message.
    for (bool brokerAbsent : {false, true}) {
        SCOPED_TRACE(brokerAbsent ? "no broker" : "suite failing");
        effect.host.setBrokerPresent(!brokerAbsent);
        effect.host.suites().setFailing(kSuite, 3, !brokerAbsent);
        // The checks in this loop are EXPECTs, so a failure still reaches the lines below that put
        // the host back in order.
        EXPECT_EQ(effect.session.audioSetup(1000, 500), ErrSuiteUnavailable);
        EXPECT_TRUE(effect.session.lastOut().outFlags & OutFlagDisplayErrorMessage);
        EXPECT_STREQ(effect.session.lastOut().returnMessage, "Couldn't load suite.");
        EXPECT_EQ(effect.session.frameData(), nullptr);
        EXPECT_EQ(sequence().preparedEndSample, 777);
    }
    effect.host.setBrokerPresent(true);
    effect.host.suites().setFailing(kSuite, 3, false);
}

TEST_F(AudioSetupTest, ARequestThatCannotBeServedChangesNothing)
{
    sequence().preparedEndSample = 777;
    struct Case {
        int32_t start, duration;
    };
    // A negative start, a negative duration, and an end that would pass INT32_MAX by 90.
    for (const Case& c : {Case{-1, 100}, Case{100, -1}, Case{INT32_MAX - 10, 100}}) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.duration));
        effect.host.suites().clearEvents();
        EXPECT_EQ(effect.session.audioSetup(c.start, c.duration), ErrBadArgument);
        EXPECT_EQ(effect.host.suites().describeEvents(), "");
        EXPECT_EQ(effect.session.frameData(), nullptr);
        // The marker is intact, so the request was refused before the prepared end was written.
        EXPECT_EQ(sequence().preparedEndSample, 777);
    }
}

TEST_F(AudioSetupTest, WithoutSequenceDataSetupAndSetdownStillServeTheRun)
{
    // Takes away the record that holds the kept states, the parameter token and the prepared end,
    // so setup and setdown have to manage without them.
    ASSERT_EQ(effect.session.sequenceSetdown(), ErrNone);
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        effect.session.setQuality(quality);
        effect.host.suites().clearEvents();
        ASSERT_EQ(effect.session.audioSetup(10000, 4410), ErrNone);
        EXPECT_EQ(effect.host.suites().describeEvents(), "");
        // Quality 1 has no kept state to resume from and starts at 0; quality 0 needs only its
        // warm-up, 10000 - 2205 = 7795.
        EXPECT_EQ(effect.session.lastOut().startSample, quality == 1 ? 0 : 7795);
        ASSERT_NE(effect.session.frameData(), nullptr);
        EXPECT_EQ(effect.session.audioSetdown(), ErrNone);
        EXPECT_EQ(effect.host.handles().live().size(), 1u);  // the global data
    }
}

// Everything a run makes is released at its setdown, except the kept states,
// which the sequence data releases with itself (checked after every test).
TEST_F(AudioSetupTest, OnlyTheKeptStatesOutliveTheRuns)
{
    // Counted before the render, so it covers what the instance itself holds and the difference
    // later is what the runs left.
    const std::size_t before = effect.host.handles().live().size();
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 4 * 44100, 5);
    hostsim::RenderPlan plan;
    plan.quality = 1;
    // 176400 frames in spans of 1470 make 120 spans, of which only two states remain at the end.
    plan.spanFrames = 1470;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    ASSERT_EQ(keptStates().size(), 2u);
    // A kept state is its record and its three buffers.
    EXPECT_EQ(effect.host.handles().live().size(), before + 2 * 4);
    EXPECT_EQ(effect.session.frameData(), nullptr);
}

}  // namespace
}  // namespace audiotest
