// The pieces of a measurement on inputs whose answers are known exactly:
// the settled length, the log-spaced frequencies, the direct transform and
// its group delay, and the settings read at a time between keyframes.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "AnalyzeTestSupport.h"
#include "StraightTransform.h"
#include "vthost/analyze/FrequencyResponse.h"
#include "vthost/analyze/ImpulseMeasurement.h"

namespace analyzetest {
namespace {

using namespace vthost::analyze;

// Checks the numeric stages of an analysis against known answers, then the same analysis run on
// the real plug-in. The first tests call the length, frequency and transform functions directly
// and compare them with closed forms or with straightTransform. The later ones open PLUGIN_FILE
// through EffectSessions, which must succeed before settings are read or analyse runs;
// settingsAfter does this for the tests that pass options, and the progress test records the
// shares passed to its callback.
TEST(AnalyzeMeasurement, SettledLengthCutsWhereTheRestIsBelowTheShare)
{
    struct Case {
        std::vector<double> samples;
        double share;
        std::size_t length;
    };
    // The share is taken of the summed magnitudes: at 0.1 the limit is 0.1875, so 0.125 may go but
    // 0.25 + 0.125 = 0.375 may not, which leaves 3. Leading zeros count towards the length, and
    // silent or empty input gives 0.
    const Case cases[] = {
        {{1.0, 0.5, 0.25, 0.125}, 0.1, 3},   // 0.125 of 1.875 is below 0.1875
        {{1.0, 0.5, 0.25, 0.125}, 0.01, 4},  // nothing may go
        {{1.0, 0.0, 0.0, 0.0}, 1e-10, 1},
        {{0.0, 0.0, 1.0, -1e-12, 1e-13}, 1e-10, 3},
        {{0.0, 0.0}, 1e-10, 0},
        {{}, 1e-10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(settledLength(c.samples, c.share), c.length);
}

TEST(AnalyzeMeasurement, FrequenciesRunFromFminToFmaxInEqualRatios)
{
    const std::vector<double> f = logSpacedFrequencies(10.0, 24000.0, 512);
    ASSERT_EQ(f.size(), 512u);
    EXPECT_DOUBLE_EQ(f.front(), 10.0);
    EXPECT_EQ(f.back(), 24000.0);
    // 512 points have 511 gaps, and 24000 / 10 = 2400, so neighbours differ by the 511th root of
    // 2400, about 1.01535.
    const double ratio = std::pow(2400.0, 1.0 / 511.0);
    for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NEAR(f[i] / f[i - 1], ratio, 1e-12);
}

TEST(AnalyzeMeasurement, DirectTransformOfAShortResponse)
{
    // h = 1, 0, 0.5 (then 0.25 after a long gap, to test the phasor's restarts):
    // H(w) = 1 + 0.5 e^-2jw + 0.25 e^-1999jw.
    std::vector<double> h(2000, 0.0);
    h[0] = 1.0;
    h[2] = 0.5;
    // With a restart every 512 samples, as in straightTransform, index 1999 lies 463 recurrence
    // steps past the restart at 1536, so accumulated drift would show here.
    h[1999] = 0.25;
    const double rate = 48000.0;
    const std::vector<double> frequencies = {10.0, 1234.5, 12000.0, 23999.0};
    const std::vector<ResponsePoint> points = frequencyResponse(h, rate, frequencies);
    ASSERT_EQ(points.size(), frequencies.size());
    for (const ResponsePoint& p : points) {
        const long double w = 2.0L * 3.141592653589793238L * p.frequency / rate;
        const std::complex<long double> e2 = std::polar(1.0L, -2.0L * w), e1999 = std::polar(1.0L, -1999.0L * w);
        const std::complex<long double> expected = 1.0L + 0.5L * e2 + 0.25L * e1999;
        // Group delay in samples is the real part of this n-weighted sum over H; h[0] drops out
        // because its n is 0. At 12000 Hz H is 0.5 + 0.25j and the weighted sum -1 + 499.75j,
        // giving 398.2 samples or about 8.296 ms.
        const std::complex<long double> weighted = 2.0L * 0.5L * e2 + 1999.0L * 0.25L * e1999;
        EXPECT_NEAR(p.response.real(), double(expected.real()), 1e-12);
        EXPECT_NEAR(p.response.imag(), double(expected.imag()), 1e-12);
        EXPECT_NEAR(p.magnitudeDb, double(20.0L * std::log10(std::abs(expected))), 1e-10);
        EXPECT_NEAR(p.phaseDegrees, degrees(std::arg(expected)), 1e-9);
        EXPECT_NEAR(p.groupDelayMs, double((weighted / expected).real() / rate * 1000.0L), 1e-9);
    }
}

TEST(AnalyzeMeasurement, BlockedTransformIsTheStraightLoopBitForBit)
{
    std::vector<double> h(5000);
    uint64_t x = 12345;
    for (std::size_t n = 0; n < h.size(); ++n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps 53 bits, which a double holds exactly, and the divisor is 2^53, so the
        // noise lies in [-0.5, 0.5) before the decay. The unsigned product wraps, so the sequence
        // repeats on every run.
        h[n] = (double(x >> 11) / 9007199254740992.0 - 0.5) * std::exp(-double(n) / 700.0);
    }
    const double rate = 44100.0;
    const std::vector<double> frequencies = logSpacedFrequencies(15.0, 22050.0, 13);  // not a whole block
    const std::vector<ResponsePoint> points = frequencyResponse(h, rate, frequencies);
    ASSERT_EQ(points.size(), 13u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::complex<double> weighted;
        // The exact comparisons below need this angle formed by the same double operations as in
        // the tested code; regrouping the factors could change the last bit.
        const std::complex<double> sum = straightTransform(h, 2.0 * 3.141592653589793 * frequencies[i] / rate, weighted);
        EXPECT_EQ(points[i].response.real(), sum.real()) << i;
        EXPECT_EQ(points[i].response.imag(), sum.imag()) << i;
        EXPECT_EQ(points[i].groupDelayMs, (weighted / sum).real() / rate * 1000.0) << i;
    }
}

// An option as --key (keyed) or --set takes it.
struct Option {
    bool keyed;
    const char* text;
};

// The settings at a time that the plug-in's sessions give after the options.
SessionOutcome settingsAfter(std::initializer_list<Option> given, double seconds, EffectSettings& settings)
{
    EffectSessions effect;
    SessionOutcome opened;
    if (!effect.open(PLUGIN_FILE, opened.status, opened.failure)) {
        // ASSERT macros need a function returning void, so a failed open is recorded this way and
        // its outcome returned.
        ADD_FAILURE() << opened.failure;
        return opened;
    }
    vthost::ParamOptions options;
    for (const Option& option : given) {
        std::string error;
        EXPECT_TRUE(options.add(option.keyed, option.text, error)) << error;
    }
    return effect.settingsAt(options, seconds, settings);
}

TEST(AnalyzeMeasurement, SettingsAtATimeFollowTheKeyframes)
{
    EffectSettings settings{};
    ASSERT_EQ(settingsAfter({{true, "band2.frequency=0:500,10:8000"},
                             {false, "band2.enabled=on"},
                             {true, "band1.boost=2:-100,4:100"}},
                            5.0, settings)
                  .status,
              vthost::ExitOk);
    EXPECT_TRUE(settings[1].enabled);
    // Halfway from 500 to 8000: 500 + 0.5 * 7500 = 4250.
    EXPECT_DOUBLE_EQ(settings[1].frequency, 4250.0);
    // Time 5 lies past the last keyframe at 4, so its value holds.
    EXPECT_DOUBLE_EQ(settings[0].boostCut, 100.0);
    EXPECT_DOUBLE_EQ(settings[0].frequency, 1000.0);  // the default
    EXPECT_FALSE(settings[2].enabled);
}

TEST(AnalyzeMeasurement, ValuesOutsideTheDeclaredRangesAreRefused)
{
    EffectSettings settings{};
    const SessionOutcome outcome = settingsAfter({{false, "band1.bandwidth=0.01"}}, 0.0, settings);
    // settingsAfter expects options.add to accept the text, so the refusal must come from
    // settingsAt, where the value meets the plug-in's declared range.
    EXPECT_EQ(outcome.status, vthost::ExitUsage);
    EXPECT_NE(outcome.failure.find("out of range"), std::string::npos) << outcome.failure;
}

// The share told runs from 0 to 1 without going back, in steps through
// each response's render and evaluation (two bands on: three responses).
TEST(AnalyzeMeasurement, ProgressRisesFromNoneToAll)
{
    EffectSessions effect;
    SessionOutcome outcome;
    ASSERT_TRUE(effect.open(PLUGIN_FILE, outcome.status, outcome.failure)) << outcome.failure;
    // Band 2 is off and gets no response of its own, which leaves the combined one, band 1 and
    // band 3.
    const Bands bands = {{true, 1000, 20, -100}, {false, 5000, 20, 50}, {true, 8000, 5, 50}};
    AnalysisRequest request;
    request.params = fixedOptions(settingsOf(bands));
    std::vector<double> told;
    Analysis analysis;
    outcome = analyse(effect, request, analysis, [&](double share) { told.push_back(share); });
    ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), 0.0);
    EXPECT_EQ(told.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Each render's end and the evaluations' blocks of eight frequencies between.
    for (const double at : {1.0 / 6.0, 2.0 / 6.0, 3.0 / 6.0})
        EXPECT_NE(std::find(told.begin(), told.end(), at), told.end()) << at;
    // Three responses of 512 points, the default, in blocks of eight make 192 evaluation steps.
    EXPECT_GT(told.size(), 3u * 512u / 8u);
}

}  // namespace
}  // namespace analyzetest
