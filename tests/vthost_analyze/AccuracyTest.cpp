// The measured response against the bands' transfer function evaluated in
// long double from the design rules, at three rates, from 20 Hz to 0.45
// times the rate; and fixtures whose audio differs from their parameters.
#include <cmath>
#include <cstdio>

#include "AnalyzeTestSupport.h"

namespace analyzetest {
namespace {

using vthost::analyze::Analysis;
using vthost::analyze::AnalysisRequest;

// Both tolerances bound the worst single point, since deviationFrom keeps the largest deviation,
// so one stray frequency is enough to fail a case.
constexpr double kMagnitudeToleranceDb = 0.01;
constexpr double kPhaseToleranceDegrees = 0.5;

struct SettingsCase {
    const char* name;
    Bands bands;
};

// Each band reads enabled, frequency, bandwidth, boost or cut; a band that is off still carries
// values, which are passed on with the rest. A band's centre lies at its setting divided by 0.98,
// so 21609 comes out at 22050 Hz: above the measured range at 44100 and 48000, inside it at 96000.
const SettingsCase kSettings[] = {
    {"defaults", {{true, 1000, 20, 50}, {false, 5000, 20, 50}, {false, 10000, 20, 50}}},
    {"narrowest full cut", {{true, 1000, 0.1, -100}, {false, 5000, 20, 50}, {false, 10000, 20, 50}}},
    {"narrowest full boost low", {{true, 40, 0.1, 100}, {false, 5000, 20, 50}, {false, 10000, 20, 50}}},
    {"three bands, narrow and wide",
     {{true, 100, 0.5, 100}, {true, 3000, 2, -100}, {true, 15000, 60, 30}}},
    {"widest full cuts, one at the top", {{false, 1000, 20, 50}, {true, 21609, 99, -100}, {true, 2500, 99, -100}}},
    {"all off", {{false, 1000, 20, 50}, {false, 5000, 20, 50}, {false, 10000, 20, 50}}},
};

// The range ends below half the rate: 21600 of 24000 Hz at 48000. The 512 points are the
// log-spaced ones; the analysis may add band centres and the two extremes to them.
AnalysisRequest requestAt(double rate)
{
    AnalysisRequest request;
    request.sampleRate = rate;
    request.fmin = 20.0;
    request.fmax = 0.45 * rate;
    request.points = 512;
    return request;
}

TEST(AnalyzeAccuracy, MeasuredResponseMatchesTheLongDoubleCascade)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const SettingsCase& c : kSettings) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(rate)) + " Hz");
            Analysis analysis;
            const auto outcome = analyseLibrary(PLUGIN_FILE, c.bands, requestAt(rate), analysis);
            // A failed ASSERT leaves the whole test, not just this case, because nothing below
            // means anything without an analysis.
            ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(analysis.warnings.empty()) << analysis.warnings.front();
            EXPECT_TRUE(analysis.combined.impulse.settled);
            EXPECT_TRUE(holdsTheLogSpacedFrequencies(analysis.combined.points, requestAt(rate), analysis.bands.size()));

            // The cascade is evaluated at each point's own frequency, so the points added between
            // the log-spaced ones are held to the same tolerance.
            const Deviation all = deviationFrom(analysis.combined.points, c.bands, rate);
            EXPECT_LT(all.magnitudeDb, kMagnitudeToleranceDb);
            EXPECT_LT(all.phaseDegrees, kPhaseToleranceDegrees);
            std::printf("%-30s %6d Hz: all bands within %.2e dB and %.2e degrees\n", c.name, int(rate),
                        all.magnitudeDb, all.phaseDegrees);

            // Each enabled band alone, measured with the others off.
            std::size_t enabled = 0;
            for (const BandPoint& b : c.bands) enabled += b.enabled ? 1 : 0;
            ASSERT_EQ(analysis.bands.size(), enabled);
            for (const vthost::analyze::BandAnalysis& alone : analysis.bands) {
                // Bands is an array and cannot be copied whole, hence the three elements.
                Bands only = {c.bands[0], c.bands[1], c.bands[2]};
                // alone.band counts from 1 while b counts from 0: for band 2 only[1] stays on and
                // the other two go off.
                for (int b = 0; b < 3; ++b) only[b].enabled = b + 1 == alone.band;
                const Deviation d = deviationFrom(alone.measured.points, only, rate);
                EXPECT_LT(d.magnitudeDb, kMagnitudeToleranceDb) << "band " << alone.band;
                EXPECT_LT(d.phaseDegrees, kPhaseToleranceDegrees) << "band " << alone.band;
            }
        }
    }
}

// A band narrower than the points' spacing: its centre, where the level is
// exactly the band's gain (a quarter for a full cut), is found between them.
TEST(AnalyzeAccuracy, TheExtremeIsFoundBetweenThePoints)
{
    // With 64 points from 20 to 43200 Hz neighbours lie about 13 % apart, some 1.5 kHz around this
    // band, so a cut this narrow falls between two of them.
    const Bands bands = {{true, 12000, 0.1, -100}, {false, 5000, 20, 50}, {false, 10000, 20, 50}};
    const double rate = 96000.0;
    AnalysisRequest request = requestAt(rate);
    request.points = 64;
    Analysis analysis;
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, bands, request, analysis).status, vthost::ExitOk);
    // The same call with the same arguments yields the same doubles, which lets the exact
    // binary_search below pick the log-spaced points out from those the analysis added.
    const std::vector<double> grid = vthost::analyze::logSpacedFrequencies(request.fmin, request.fmax, request.points);
    double nearest = 0.0;
    for (const vthost::analyze::ResponsePoint& p : analysis.combined.points)
        if (std::binary_search(grid.begin(), grid.end(), p.frequency)) nearest = std::min(nearest, p.magnitudeDb);
    EXPECT_GT(nearest, -6.0);  // the log-spaced frequencies miss the notch
    // The setting is a share of 0.49 times the rate, mapped onto half the rate: 12000 / 47040 *
    // 48000 is about 12244.9 Hz.
    const double centre = 12000.0 / (0.49 * rate) * (rate / 2.0);
    EXPECT_NEAR(analysis.combined.extreme.frequency, centre, 0.5);
    // A gain of a quarter is about -12.04 dB, twice as deep as the -6 dB that no log-spaced point
    // reached.
    EXPECT_NEAR(analysis.combined.extreme.magnitudeDb, 20.0 * std::log10(0.25), 1e-4);
}

// The group delay against the derivative of the long-double phase.
TEST(AnalyzeAccuracy, GroupDelayIsTheSlopeOfThePhase)
{
    const Bands bands = {{true, 1000, 0.5, -100}, {true, 6000, 10, 100}, {false, 10000, 20, 50}};
    const double rate = 48000.0;
    Analysis analysis;
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, bands, requestAt(rate), analysis).status, vthost::ExitOk);
    double worst = 0.0;
    for (const vthost::analyze::ResponsePoint& p : analysis.combined.points) {
        const long double df = 1e-3L;
        const long double f = p.frequency;
        // The angle of the quotient is the phase step across 2 df. Subtracting two separate angles
        // could jump by a full turn where the phase wraps; the quotient stays near 1, so its angle
        // stays small.
        const long double slope =
            std::arg(audiotest::responseLongDouble(bands, rate, f + df) /
                     audiotest::responseLongDouble(bands, rate, f - df)) / (2.0L * df);
        // Group delay is minus the phase slope per radian of angular frequency; the slope here is
        // per Hz, hence the division by 2 pi, and 1000 turns seconds into milliseconds.
        const double expectedMs = double(-slope / (2.0L * 3.141592653589793238L) * 1000.0L);
        // The error is relative above 1 ms and absolute below it, so a delay near zero does not
        // blow up the quotient: 20 ms may be off by 0.002 ms, 0.1 ms by 0.0001 ms.
        worst = std::max(worst, std::fabs(p.groupDelayMs - expectedMs) / std::max(1.0, std::fabs(expectedMs)));
    }
    EXPECT_LT(worst, 1e-4);
}

// The length follows the slowest decay: with the section's poles, the roots
// of z^2 + a1 z + a2, the largest of radius r, the response falls below the
// settled share s after about ln(1 / s) / -ln(r) frames.
TEST(AnalyzeAccuracy, LengthFollowsTheSlowestPole)
{
    const double rate = 48000.0;
    for (const double bandwidth : {0.1, 1.0, 20.0, 99.0}) {
        SCOPED_TRACE("bandwidth " + std::to_string(bandwidth));
        const Bands bands = {{true, 1000, bandwidth, -100}, {false, 5000, 20, 50}, {false, 10000, 20, 50}};
        Analysis analysis;
        ASSERT_EQ(analyseLibrary(PLUGIN_FILE, bands, requestAt(rate), analysis).status, vthost::ExitOk);
        const long double t = std::tan((long double)bandwidth * 3.141592653589793238L / 200.0L);
        const long double k = 1.0L / (t + 1.0L);
        const long double a1 = -2.0L * std::cos(3.141592653589793238L * 1000.0L / (0.49L * rate)) * k;
        const long double a2 = (1.0L - t) * k;
        // The root is complex because a1^2 - 4 a2 is negative for bandwidths 0.1 and 1, which give
        // a conjugate pair of poles. For 20 and 99 it is positive and the poles are real and
        // unequal, about 0.972 and 0.524 at 20, so the larger radius must be picked. The widest
        // band decays slowest here: its radius is about 0.99986, against 0.9984 at 0.1.
        const std::complex<long double> root = std::sqrt(std::complex<long double>(a1 * a1 - 4.0L * a2, 0.0L));
        const long double radius = std::max(std::abs((-a1 + root) / 2.0L), std::abs((-a1 - root) / 2.0L));
        const double expected = double(std::log(1.0L / vthost::analyze::kSettledShare) / -std::log(radius));
        const double length = double(analysis.combined.impulse.samples.size());
        // The margin of 30 % is there because the estimate counts only the decay and leaves out
        // the level it starts from.
        EXPECT_GT(length, 0.7 * expected);
        EXPECT_LT(length, 1.3 * expected);
        // The render reached past that point: what it left out is below the share too.
        EXPECT_GT(double(analysis.combined.impulse.renderedFrames), 0.9 * expected);
        EXPECT_TRUE(analysis.combined.impulse.settled);
    }
}

#ifdef MISFILTERING_FIXTURE
// The tests from here to the #endif also use NEVER_SETTLING_FIXTURE and UNEQUAL_CHANNELS_FIXTURE,
// so a build that defines MISFILTERING_FIXTURE has to define those two as well.
TEST(AnalyzeAccuracy, AFixtureFilteringAboveItsSettingsIsShownAsDifferent)
{
    const Bands bands = {{true, 1000, 20, 50}, {true, 8000, 5, -100}, {false, 10000, 20, 50}};
    Analysis analysis;
    const auto outcome = analyseLibrary(MISFILTERING_FIXTURE, bands, requestAt(48000.0), analysis);
    ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;
    const Deviation d = deviationFrom(analysis.combined.points, bands, 48000.0);
    EXPECT_GT(d.magnitudeDb, 3.0);
    // Its band 1 peaks a quarter above the setting (with the render's 2 % shift).
    const vthost::analyze::BandAnalysis& band1 = analysis.bands.at(0);
    const auto peak = std::max_element(band1.measured.points.begin(), band1.measured.points.end(),
                                       [](const auto& a, const auto& b) { return a.magnitudeDb < b.magnitudeDb; });
    // That is about 1275.5 Hz. Points lie some 17 Hz apart there, so 20 Hz allows for a peak
    // between two of them, while the unraised setting, about 1020 Hz, stays far outside.
    EXPECT_NEAR(peak->frequency, 1250.0 / 0.98, 20.0);
}

TEST(AnalyzeAccuracy, AResponseThatNeverDecaysIsReported)
{
    const Bands bands = {{true, 1000, 20, 50}, {false, 5000, 20, 50}, {false, 10000, 20, 50}};
    AnalysisRequest request = requestAt(48000.0);
    // Only the impulse response and the warnings are checked, so a few frequencies are enough.
    request.points = 8;
    request.maxFrames = 1 << 16;
    Analysis analysis;
    const auto outcome = analyseLibrary(NEVER_SETTLING_FIXTURE, bands, request, analysis);
    ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;
    // Running into maxFrames is no failure of the analysis: the status stays ExitOk, all 65536
    // frames are kept untrimmed, and the warning is what tells the user.
    EXPECT_FALSE(analysis.combined.impulse.settled);
    EXPECT_EQ(analysis.combined.impulse.renderedFrames, 1 << 16);
    EXPECT_EQ(analysis.combined.impulse.samples.size(), std::size_t(1 << 16));
    ASSERT_FALSE(analysis.warnings.empty());
    EXPECT_NE(analysis.warnings.front().find("did not settle"), std::string::npos) << analysis.warnings.front();
}

TEST(AnalyzeAccuracy, ChannelsThatRespondDifferentlyAreReported)
{
    const Bands bands = {{true, 1000, 20, 50}, {false, 5000, 20, 50}, {false, 10000, 20, 50}};
    Analysis analysis;
    const auto outcome = analyseLibrary(UNEQUAL_CHANNELS_FIXTURE, bands, requestAt(48000.0), analysis);
    ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;
    EXPECT_FALSE(analysis.combined.impulse.channelsAgree);
    // This has to be an ASSERT, since the next check calls front() whether or not it passes.
    ASSERT_FALSE(analysis.warnings.empty());
    EXPECT_NE(analysis.warnings.front().find("the two channels respond differently"), std::string::npos)
        << analysis.warnings.front();
    // The left channel is the one shown, and it is the plug-in's own.
    EXPECT_LT(deviationFrom(analysis.combined.points, bands, 48000.0).magnitudeDb, kMagnitudeToleranceDb);
}
#endif

}  // namespace
}  // namespace analyzetest
