// AudioRender's filter state over a run: only moving bands redesigned,
// non-finite input and states forgotten, bands switched on late, and
// renders without sequence data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RenderEdgeCase.h"

namespace audiotest {
namespace {

// Steady bands are designed once per state, a moving band at every frame:
// from 1000 to 2000 Hz over 1000 frames, the last frame at 1999 Hz; the next
// render starts from its own start values. Only the frequency moves, so a
// frame costs one maths call (its cosine); the render adds log10(4) and the
// band's steady gain and bandwidth terms once.
TEST_F(RenderEdgeCaseTest, OnlyMovingBandsAreRedesignedAtEveryFrame)
{
    constexpr double kRate = 44100.0;
    effect.setBands({kBands[0], kOff, kOff});
    effect.moveBand(1, 0.0, {true, 1000.0, 30.0, 60.0}, 1000 / kRate, {true, 2000.0, 30.0, 60.0});
    effect.session.params().setKeyframe(tonvane::paramBandFrequency(1), 2000 / kRate, 3000.0);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, kRate, 2, 2000, 17);
    ASSERT_EQ(effect.session.audioSetup(0, 2000), ErrNone);

    struct Render {
        int32_t start;
        double lastFrequency;
        uint64_t maths;  // host maths calls: four per full design
    };
    for (const Render& r : {Render{0, 1999.0, 4 * 2 + 3 + 1000}, Render{1000, 2999.0, 3 + 1000}}) {
        SCOPED_TRACE(r.start);
        const uint64_t before = effect.host.utilsCalls().mathTotal();
        ASSERT_EQ(renderDirect(layer, r.start, 1000, r.start, 1000), ErrNone);
        EXPECT_EQ(effect.host.utilsCalls().mathTotal() - before, r.maths);
        const Biquad want = designPeak(kRate * 0.49, r.lastFrequency, 30.0, 60.0);
        const tonvane::BandCoefficients& got = frameState().coefficients[1];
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
    effect.setBands(kBands);
    const hostsim::LayerAudio clean = makeLayer(SampleType::Float32, 44100.0, 2, 8000, 12);
    hostsim::LayerAudio layer = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(layer.samples.data() + (1500 * 2 + 0) * 4, &nan, 4);
    std::memcpy(layer.samples.data() + (5000 * 2 + 1) * 4, &inf, 4);

    const hostsim::RenderReport spoiled = hostsim::renderLayer(effect.session, layer, {});
    const hostsim::RenderReport reference = hostsim::renderLayer(effect.session, clean, {});
    ASSERT_TRUE(spoiled.clean()) << spoiled.describe();
    EXPECT_EQ(firstDifference(spoiled.output, replayReference(effect, layer, spoiled), 4), -1);

    const std::vector<double> y = asDoubles(SampleType::Float32, spoiled.output);
    const std::vector<double> good = asDoubles(SampleType::Float32, reference.output);
    auto at = [&](const std::vector<double>& v, int n, int c) { return v[std::size_t(n * 2 + c)]; };
    // Channel 0 is spoiled by the NaN from 1500 up to and including the check
    // at 2048; in channel 1 the infinity lasts until the check at 5120.
    struct Spoiled {
        int channel;
        int from;
        int to;
        bool nan;  // NaN while spoiled, else not finite
    };
    for (const Spoiled& s : {Spoiled{0, 1500, 2048, true}, Spoiled{1, 5000, 5120, false}}) {
        SCOPED_TRACE(s.channel);
        for (int n = 0; n < 8000; ++n) {
            SCOPED_TRACE(n);
            const double v = at(y, n, s.channel);
            if (n >= s.from && n <= s.to) {
                ASSERT_TRUE(s.nan ? std::isnan(v) : !std::isfinite(v));
            } else {
                ASSERT_TRUE(std::isfinite(v));
            }
            if (n < s.from) {
                ASSERT_EQ(v, at(good, n, s.channel));
            }
        }
    }
    // Long after the reset the channel sounds as if nothing had happened.
    EXPECT_NEAR(at(y, 7999, 0), at(good, 7999, 0), 1e-6);
}

TEST_F(RenderEdgeCaseTest, ANonFiniteStateIsNotKeptInTheCache)
{
    effect.setBands(kBands);
    effect.session.setQuality(1);
    for (bool spoil : {false, true}) {
        SCOPED_TRACE(spoil ? "NaN before the span's end" : "finite");
        // A parameter change empties the cache at the next AudioSetup.
        effect.session.params().setValue(tonvane::paramBandBoost(0), spoil ? 51.0 : 50.0);
        hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 46000, 13);
        if (spoil) {
            // 45500 lies after the check at 45056 and before the span's end at 45570.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(layer.samples.data() + (45500 * 2) * 4, &nan, 4);
        }
        hostsim::RenderPlan plan;
        plan.quality = 1;
        plan.spans = {{44100, 1470}};
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_EQ(report.spans[0].result, ErrNone);
        EXPECT_EQ(keptStates().size(), spoil ? 0u : 1u);
    }
}

// A band that was off when the run's state was made has no coefficients;
// switched on later it is designed from its start values instead of
// silencing the output.
TEST_F(RenderEdgeCaseTest, ABandSwitchedOnWithinARunIsDesigned)
{
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 8820, 14);
    effect.setBands({kOff, kOff, kOff});
    hostsim::ParamSet& p = effect.session.params();
    effect.setBand(1, kBands[1]);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.0, 0.0);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.1, 1.0);  // on from frame 4410

    hostsim::RenderPlan plan;
    plan.chunkFrames = 4410;
    const hostsim::RenderReport chunked = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(chunked.clean()) << chunked.describe();
    ASSERT_EQ(chunked.spans[0].renders.size(), 2u);
    EXPECT_EQ(firstDifference(chunked.output, replayReference(effect, layer, chunked), 4), -1);

    // The second half is filtered: neither silent nor the input itself.
    const std::vector<double> x = asDoubles(SampleType::Float32, layer.samples);
    const std::vector<double> y = asDoubles(SampleType::Float32, chunked.output);
    double energyIn = 0.0, energyOut = 0.0, changed = 0.0;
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
    EXPECT_EQ(whole.output, layer.samples);
    p.clearKeyframes(tonvane::paramBandSwitch(1));
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.0, 1.0);
    p.setKeyframe(tonvane::paramBandSwitch(1), 0.1, 0.0);  // off at the span's end: ignored
    const hostsim::RenderReport onAtStart = hostsim::renderLayer(effect.session, layer, {});
    EXPECT_EQ(firstDifference(onAtStart.output, replayReference(effect, layer, onAtStart), 4), -1);
    EXPECT_NE(onAtStart.output, layer.samples);
}

// The same through the feedback cache: the kept state was made while the
// band was off, the run that continues from it has the band on.
TEST_F(RenderEdgeCaseTest, ABandSwitchedOnAfterAKeptStateIsDesigned)
{
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 1, 3 * 44100, 15);
    effect.setBands({kOff, kOff, kOff});
    effect.setBand(2, kBands[2]);
    hostsim::ParamSet& p = effect.session.params();
    p.setKeyframe(tonvane::paramBandSwitch(2), 0.0, 0.0);
    p.setKeyframe(tonvane::paramBandSwitch(2), 2.0, 1.0);

    hostsim::RenderPlan plan;
    plan.quality = 1;
    plan.spans = {{44100, 1470}, {2 * 44100 + 1000, 1470}};
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    ASSERT_EQ(report.spans[1].input.start, 44100 + 1470);  // continued from the kept state

    // In the second span's single render the band is off (its switch at
    // 45570 is off); the kept state there is the one the band then starts from.
    const int32_t start = 2 * 44100 + 1000 + 1470;
    plan.spans = {{start, 1470}};
    const hostsim::RenderReport later = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(later.clean()) << later.describe();
    ASSERT_GT(later.spans[0].input.start, 2 * 44100);
    const std::vector<double> x = asDoubles(SampleType::Float32, layer.samples);
    const std::vector<double> y = asDoubles(SampleType::Float32, later.output);
    double energyIn = 0.0, energyOut = 0.0;
    for (int32_t n = start; n < start + 1470; ++n) {
        energyIn += x[std::size_t(n)] * x[std::size_t(n)];
        energyOut += y[std::size_t(n)] * y[std::size_t(n)];
    }
    EXPECT_GT(energyOut, 0.1 * energyIn);
}

TEST_F(RenderEdgeCaseTest, WithoutSequenceDataTheAudioIsRenderedWithoutTheCache)
{
    effect.setBands(kBands);
    ASSERT_EQ(effect.session.sequenceSetdown(), ErrNone);
    ASSERT_EQ(effect.session.sequenceData(), nullptr);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Int16, 44100.0, 2, 3 * 44100, 16);
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        hostsim::RenderPlan plan;
        plan.quality = quality;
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
