// The render against the reference equalizer, bit for bit, for every sample
// format with one to three bands, steady and moving; and the reference itself
// against the exact filter in long double and against the gain a band must
// have at its centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "AudioHarness.h"
#include "EffectTest.h"
#include "dsp/AudioRender.h"
#include "dsp/FilterState.h"

namespace audiotest {
namespace {

constexpr BandPoint kOff{false, 1000.0, 20.0, 0.0};

// Three bands that together touch every part of the design: a boost, a wide
// cut and a narrow full boost near the top.
constexpr BandPoint kSteady[3] = {{true, 1000.0, 20.0, 50.0},
                                  {true, 5000.0, 40.0, -70.0},
                                  {true, 12000.0, 10.0, 100.0}};
// Where the moving bands go: band 3 starts above the top frequency, which
// clamps it to the digital frequency pi.
// Band 2's boost starts at exactly 0, so that after one frame it is its step
// alone and a step formed another way shows in its last bit.
constexpr BandPoint kMovingFrom[3] = {{true, 300.0, 20.0, 50.0},
                                      {true, 5000.0, 40.0, 0.0},
                                      {true, 25000.0, 5.0, 80.0}};
constexpr BandPoint kMovingTo[3] = {{true, 3000.0, 60.0, -50.0},
                                    {true, 5000.0, 40.0, 100.0},
                                    {true, 15000.0, 30.0, 80.0}};

struct ExactCase {
    SampleType format;
    int bands;  // bands 1..bands on, the rest off
    bool moving;
    int channels;
    double sampleRate;
    int32_t chunkFrames;  // 0: one render per span
};

std::string caseName(const ExactCase& c)
{
    return std::string(sampleTypeName(c.format)) + ", " + std::to_string(c.bands) + " band(s), " +
           (c.moving ? "moving" : "steady") + ", " + std::to_string(c.channels) + " channel(s), " +
           std::to_string(int(c.sampleRate)) + " Hz, chunks " + std::to_string(c.chunkFrames);
}

class RenderExactnessTest : public EffectTest {
protected:
    void setBands(const ExactCase& c, int32_t frames)
    {
        const double end = double(frames) / c.sampleRate;
        for (int b = 0; b < 3; ++b) {
            if (b >= c.bands)
                effect.setBand(b, kOff);
            else if (c.moving)
                effect.moveBand(b, 0.0, kMovingFrom[b], end, kMovingTo[b]);
            else
                effect.setBand(b, kSteady[b]);
        }
    }
};

TEST_F(RenderExactnessTest, EveryFormatAndBandCountMatchesTheReferenceBitForBit)
{
    const ExactCase cases[] = {
        {SampleType::Float32, 1, false, 2, 44100.0, 0},
        {SampleType::Float32, 2, false, 1, 48000.0, 0},
        {SampleType::Float32, 3, false, 3, 44100.0, 0},
        {SampleType::Float32, 1, true, 2, 44100.0, 0},
        {SampleType::Float32, 2, true, 2, 22050.0, 700},
        {SampleType::Float32, 3, true, 1, 44100.0, 700},
        {SampleType::Int16, 1, false, 2, 44100.0, 0},
        {SampleType::Int16, 2, false, 2, 48000.0, 0},
        {SampleType::Int16, 3, false, 1, 44100.0, 0},
        {SampleType::Int16, 1, true, 1, 44100.0, 0},
        {SampleType::Int16, 2, true, 2, 44100.0, 700},
        {SampleType::Int16, 3, true, 3, 48000.0, 0},
        {SampleType::Int8, 1, false, 1, 44100.0, 0},
        {SampleType::Int8, 2, false, 2, 44100.0, 0},
        {SampleType::Int8, 3, false, 2, 11025.0, 0},
        {SampleType::Int8, 1, true, 2, 44100.0, 0},
        {SampleType::Int8, 2, true, 1, 48000.0, 0},
        {SampleType::Int8, 3, true, 2, 44100.0, 700},
        // Groups of four channels and what is left of them.
        {SampleType::Float32, 8, true, 3, 44100.0, 700},
        {SampleType::Int16, 6, false, 3, 48000.0, 0},
        {SampleType::Int16, 7, true, 2, 44100.0, 0},
        {SampleType::Int8, 5, false, 3, 44100.0, 700},
    };
    uint64_t seed = 11;
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        constexpr int32_t kFrames = 6000;
        setBands(c, kFrames);
        const hostsim::LayerAudio layer = makeLayer(c.format, c.sampleRate, c.channels, kFrames, ++seed);

        hostsim::RenderPlan plan;
        plan.spans = {{2600, 3400}};  // warm-up before it, the layer's end after it
        plan.chunkFrames = c.chunkFrames;
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        ASSERT_LT(report.spans[0].input.start, 2600);

        const std::vector<unsigned char> reference = replayReference(effect, layer, report);
        EXPECT_EQ(firstDifference(report.output, reference, bytesPerSampleOf(c.format)), -1);

        // The bands did something: the output span differs from the input.
        const std::size_t from = std::size_t(2600) * layer.frameBytes();
        EXPECT_NE(std::memcmp(report.output.data() + from, layer.samples.data() + from,
                              layer.samples.size() - from),
                  0);
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A render reads each band's switch and its values at the span's start from
// entries 2 + 4k ... 5 + 4k, its values at the end from 14 entries later, and
// steps each value by (end - start) * (1 / duration): the reciprocal first,
// which differs in the last bit from a division (49 * (1/49) is not 1).
TEST_F(RenderExactnessTest, BandSettingsComeFromTheirEntriesWithStepsByTheReciprocal)
{
    struct Value {
        double start, end;
    };
    const Value values[3][3] = {{{1000.0, 1049.0}, {20.0, 20.0}, {0.0, 49.0}},
                                {{5000.0, 4000.0}, {10.0, 59.0}, {-100.0, 100.0}},
                                {{25000.0, 25000.0}, {0.1, 99.0}, {50.0, 50.0}}};
    const bool switches[3][2] = {{true, false}, {false, true}, {true, true}};
    constexpr int32_t kDuration = 49;

    hostsim::ParamListBuffer list = effect.session.params().audioList(0.0, 1.0);
    ASSERT_EQ(list.size(), 28u);
    for (int b = 0; b < 3; ++b) {
        const int entries[3] = {tonvane::paramBandFrequency(b), tonvane::paramBandBandwidth(b),
                                tonvane::paramBandBoost(b)};
        list[std::size_t(tonvane::paramBandSwitch(b))].u.checkBox.value = switches[b][0] ? 1 : 0;
        list[std::size_t(tonvane::paramBandSwitch(b) + 14)].u.checkBox.value = switches[b][1] ? 1 : 0;
        for (int v = 0; v < 3; ++v) {
            list[std::size_t(entries[v])].u.floatSlider.value = values[b][v].start;
            list[std::size_t(entries[v] + 14)].u.floatSlider.value = values[b][v].end;
        }
    }
    tonvane::BandSettings settings{};
    ASSERT_TRUE(tonvane::readBandSettings(list.list(), kDuration, &settings));
    const double reciprocal = 1.0 / double(kDuration);
    ASSERT_NE(49.0 * reciprocal, 49.0 / double(kDuration));
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(settings.enabled[b], switches[b][0]);
        const double* current[3] = {settings.frequency, settings.bandwidth, settings.boostCut};
        const double* steps[3] = {settings.frequencyStep, settings.bandwidthStep, settings.boostCutStep};
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(v);
            EXPECT_TRUE(sameBits(current[v][b], values[b][v].start));
            EXPECT_TRUE(sameBits(steps[v][b], (values[b][v].end - values[b][v].start) * reciprocal));
        }
    }
    EXPECT_FALSE(tonvane::readBandSettings(nullptr, kDuration, &settings));
}

// The output is rounded to the sample format, which hides a difference in
// the last bit of a double; the state the filters carry is compared in full.
TEST_F(RenderExactnessTest, TheFilterStateMatchesTheReferenceBitForBitAfterEveryRender)
{
    const ExactCase cases[] = {
        {SampleType::Float32, 3, false, 2, 44100.0, 1000},
        {SampleType::Float32, 3, true, 2, 44100.0, 1000},
        {SampleType::Int16, 2, true, 1, 48000.0, 2500},
        {SampleType::Int8, 3, false, 3, 44100.0, 5000},
        // Short renders of moving bands, where the steps are large against
        // the values and their last bit shows.
        {SampleType::Float32, 3, true, 2, 44100.0, 3},
        {SampleType::Int16, 1, true, 1, 44100.0, 7},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        constexpr int32_t kFrames = 5000;
        setBands(c, kFrames);
        const hostsim::LayerAudio layer = makeLayer(c.format, c.sampleRate, c.channels, kFrames, 21);
        ReferenceEqualizer reference(c.sampleRate, c.channels);
        std::vector<unsigned char> expected(layer.samples.size());
        std::vector<unsigned char> output(layer.samples.size());

        effect.session.setSourceSound(layer.sound());
        ASSERT_EQ(effect.session.audioSetup(0, kFrames), ErrNone);
        for (int32_t start = 0; start < kFrames; start += c.chunkFrames) {
            SCOPED_TRACE(start);
            const int32_t frames = std::min(c.chunkFrames, kFrames - start);
            const std::size_t at = std::size_t(start) * layer.frameBytes();
            effect.session.setSounds(layer.sound(), layer.samples.data() + at, layer.sound(), output.data() + at);
            ASSERT_EQ(effect.session.audioRender(start, frames, start, frames), ErrNone);
            const BandSpan bands[3] = {effect.bandOver(0, start, start + frames, c.sampleRate),
                                       effect.bandOver(1, start, start + frames, c.sampleRate),
                                       effect.bandOver(2, start, start + frames, c.sampleRate)};
            reference.render(bands, c.format, start, frames, start, layer.samples.data() + at,
                             expected.data() + at);

            const tonvane::FilterState& state =
                *static_cast<const tonvane::FilterState*>(*effect.session.frameData());
            for (int b = 0; b < c.bands; ++b) {
                const Biquad& q = reference.coefficients(b);
                const tonvane::BandCoefficients& k = state.coefficients[b];
                EXPECT_TRUE(sameBits(k.b0, q.b0) && sameBits(k.a1, q.a1) && sameBits(k.a2, q.a2) &&
                            sameBits(k.b1, q.b1) && sameBits(k.b2, q.b2))
                    << "band " << b;
                for (int ch = 0; ch < c.channels; ++ch) {
                    const double* w = state.stateBuffers[b] + ch * 3;
                    EXPECT_TRUE(sameBits(w[0], reference.w1(b, ch)) && sameBits(w[1], reference.w1(b, ch)) &&
                                sameBits(w[2], reference.w2(b, ch)))
                        << "band " << b << ", channel " << ch;
                }
            }
        }
        effect.session.audioSetdown();
        EXPECT_EQ(firstDifference(output, expected, bytesPerSampleOf(c.format)), -1);
    }
}

// The reference in double precision stays within the rounding of a float of
// the same cascade computed in long double throughout.
TEST_F(RenderExactnessTest, FloatOutputIsTheExactFilterRoundedToFloat)
{
    const ExactCase c{SampleType::Float32, 3, false, 1, 44100.0, 0};
    constexpr int32_t kFrames = 20000;
    setBands(c, kFrames);
    const hostsim::LayerAudio layer = makeLayer(c.format, c.sampleRate, 1, kFrames, 5);

    hostsim::RenderPlan plan;  // one span over the whole layer, from its first sample
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();

    const std::vector<double> input = asDoubles(c.format, layer.samples);
    const std::vector<double> output = asDoubles(c.format, report.output);
    const std::vector<long double> exact = filterLongDouble(kSteady, c.sampleRate, input);
    ASSERT_EQ(exact.size(), output.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Half a float step of the exact value, with room for the double
        // filter's own error, far below the next float.
        const double allowed = std::fabs(double(exact[i])) * 0x1.0p-24 * 1.001 + 1e-12;
        const double error = std::fabs(output[i] - double(exact[i]));
        ASSERT_LE(error, allowed) << "sample " << i;
        worst = std::max(worst, std::fabs(double(exact[i])));
    }
    EXPECT_GT(worst, 1.0);  // the boosts took the signal beyond full scale, unclamped
}

// |H| at the centre is 4^(g/100), and the render's centre lies at the
// setting / 0.98 because it maps 0.49 of the sample rate to pi.
TEST_F(RenderExactnessTest, SineAtTheCentreIsScaledByTheBandGain)
{
    struct Case {
        double setting;   // Hz
        double sineHz;
        double boostCut;
        double gain;
    };
    const Case cases[] = {{980.0, 1000.0, 100.0, 4.0}, {980.0, 1000.0, -100.0, 0.25},
                          {980.0, 1000.0, 50.0, 2.0}, {4900.0, 5000.0, 100.0, 4.0}};
    constexpr double kRate = 44100.0;
    constexpr int32_t kFrames = 44100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.boostCut);
        SCOPED_TRACE(k.setting);
        effect.setBand(0, {true, k.setting, 20.0, k.boostCut});
        effect.setBand(1, kOff);
        effect.setBand(2, kOff);
        hostsim::LayerAudio layer = hostsim::silentLayer(SampleType::Float32, kRate, 1, kFrames);
        for (int32_t n = 0; n < kFrames; ++n) {
            const float x = float(0.1 * std::sin(2.0 * 3.141592653589793 * k.sineHz * n / kRate));
            std::memcpy(layer.samples.data() + std::size_t(n) * 4, &x, 4);
        }
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, {});
        ASSERT_TRUE(report.clean()) << report.describe();

        // Amplitude over the last 4410 frames, a whole number of periods.
        const std::vector<double> y = asDoubles(SampleType::Float32, report.output);
        double s = 0.0, co = 0.0;
        for (int32_t n = kFrames - 4410; n < kFrames; ++n) {
            const double phase = 2.0 * 3.141592653589793 * k.sineHz * n / kRate;
            s += y[std::size_t(n)] * std::sin(phase);
            co += y[std::size_t(n)] * std::cos(phase);
        }
        const double amplitude = 2.0 / 4410.0 * std::sqrt(s * s + co * co);
        EXPECT_NEAR(amplitude / 0.1, k.gain, 1e-3 * k.gain);
    }
}

}  // namespace
}  // namespace audiotest
