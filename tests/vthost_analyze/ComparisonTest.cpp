// analyze --compare's pieces: a response compared with itself read back
// from the JSON analyze wrote, with a fixture that filters every band at
// 1.25 times its frequency (against the long-double cascades of both
// settings), phases wrapped across +-180 degrees, and reference files that
// are no analysis.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "AnalyzeTestSupport.h"
#include "vthost/analyze/AnalysisFiles.h"
#include "vthost/analyze/ReferenceFile.h"
#include "vthost/analyze/ResponseComparison.h"

namespace analyzetest {
namespace {

using namespace vthost::analyze;

// Two bands are on, so an analysis holds two entries in bands, and index 1 is the 8000 Hz cut.
const Bands kBands = {{true, 1000, 20, 50}, {true, 8000, 5, -100}, {false, 10000, 20, 50}};

// The directory is shared by the tests and outlives them, so each test needs file names of its
// own, and no-such.json must never be written.
std::filesystem::path scratch(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vthost_analyze_comparison";
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns. Opening it truncates what was there, which lets one name serve several cases in turn.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AnalyzeComparison, AResponseReadBackFromItsJsonDiffersByItsRoundingOnly)
{
    AnalysisRequest request;
    request.points = 128;
    // Two separate runs with equal settings: golden goes through the JSON file, again stays in
    // memory and is compared with what was read back.
    Analysis golden, again;
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, kBands, request, golden).status, vthost::ExitOk);
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, kBands, request, again).status, vthost::ExitOk);
    const std::filesystem::path path = scratch("golden.json");
    writeFile(path, analysisJson(golden, "golden.so"));

    ReferenceResponse reference;
    int status = 0;
    std::string error;
    ASSERT_TRUE(readReferenceFile(path.string(), reference, status, error)) << error;
    // The request leaves the rate at its default, so this also pins that default to 48000.
    EXPECT_EQ(reference.sampleRate, 48000.0);
    EXPECT_EQ(settingsDifference(again.settings, reference.settings), "");
    EXPECT_EQ(reference.points.size(), golden.combined.points.size());
    EXPECT_EQ(reference.impulse.size(), golden.combined.impulse.samples.size());

    const Comparison c = compareResponses(again.combined, again.sampleRate, reference);
    // The frequencies read back are the same doubles: none is compared twice.
    EXPECT_EQ(c.differences.size(), golden.combined.points.size());
    // These bounds are far tighter than a tolerance a user would give: they leave room for the
    // rounding of the written numbers and little else.
    EXPECT_LT(std::fabs(c.largestMagnitude.magnitudeDb), 1e-6);
    EXPECT_LT(std::fabs(c.largestPhase.phaseDegrees), 1e-5);
    EXPECT_TRUE(withinTolerance(c, Tolerance{}));
    // The same comparison has to fail at zero tolerance, which shows that withinTolerance goes by
    // the limits it is given.
    EXPECT_FALSE(withinTolerance(c, Tolerance{0.0, 0.0}));
}

TEST(AnalyzeComparison, TheLargestDifferenceFromAMisfilteringPlugInIsTheCascadesOwn)
{
    AnalysisRequest request;
    request.points = 256;
    Analysis ours, theirs;
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, kBands, request, ours).status, vthost::ExitOk);
    ASSERT_EQ(analyseLibrary(MISFILTERING_FIXTURE, kBands, request, theirs).status, vthost::ExitOk);
    // referenceOf turns the second analysis into a reference directly, without a file. Differences
    // are ours minus the reference's, the order cascadeDifference below follows.
    const Comparison c = compareResponses(ours.combined, ours.sampleRate, referenceOf(theirs, "fixture"));
    EXPECT_FALSE(withinTolerance(c, Tolerance{}));

    // The fixture's settings as the cascade sees them: 1000 becomes 1250 and 8000 becomes 10000.
    // The third band is off in both, so raising it changes nothing.
    Bands raised = {kBands[0], kBands[1], kBands[2]};
    for (BandPoint& b : raised) b.frequency *= 1.25;
    auto cascadeDifference = [&](long double f) {
        return double(20.0L * std::log10(std::abs(audiotest::responseLongDouble(kBands, 48000.0, f)) /
                                         std::abs(audiotest::responseLongDouble(raised, 48000.0, f))));
    };
    // The sign is kept and only the sizes are compared, because the reported difference is signed
    // too. The scan runs in equal ratios from fmin at i = 0 to half the rate at i = 200000.
    double worst = 0.0;
    for (int i = 0; i <= 200000; ++i) {
        const double d = cascadeDifference(request.fmin * std::pow(24000.0 / request.fmin, i / 200000.0));
        if (std::fabs(d) > std::fabs(worst)) worst = d;
    }
    // The first check holds the value to the cascades at the frequency it is reported for; the
    // second shows that no clearly larger one lies elsewhere. The second is looser because the
    // comparison has far fewer frequencies than the scan and may miss the exact peak.
    EXPECT_NEAR(c.largestMagnitude.magnitudeDb, cascadeDifference(c.largestMagnitude.frequency), 0.01);
    EXPECT_NEAR(c.largestMagnitude.magnitudeDb, worst, 0.05);
    // Both sets of frequencies: ours and the fixture's band centres are all there.
    for (const Measured* m : {&ours.bands[1].measured, &theirs.bands[1].measured}) {
        bool found = false;
        // Exact equality is meant: a frequency has to reach the comparison as the same double. The
        // cut's centre is about 8163 Hz in ours and 10204 Hz in the fixture's.
        for (const Difference& d : c.differences) found = found || d.frequency == m->extreme.frequency;
        EXPECT_TRUE(found) << m->extreme.frequency;
    }
}

// A flat response of gain -1 (180 degrees everywhere) against points given
// by hand: the phase difference wraps the short way round; a level the
// reference could not tell is never within a tolerance.
TEST(AnalyzeComparison, DifferencesWrapThePhaseAndNeverPassNotANumber)
{
    // One sample of -1 has the same response at every frequency, so 0 dB and 180 degrees can be
    // expected at 500 Hz although no point of its own lies there.
    Measured inverted;
    inverted.impulse.samples = {-1.0};
    inverted.points = frequencyResponse(inverted.impulse.samples, 48000.0, {100.0, 1000.0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected values are ours minus the reference's, so a reference louder by 0.5 dB gives
    // -0.5. For -179 degrees the plain difference is 359, which wraps to -1.
    struct Case {
        const char* name;
        double magnitudeDb, phaseDegrees;  // the reference's at 500 Hz
        double expectedDb, expectedDegrees;
        bool within;
    } cases[] = {
        {"the same", 0.0, 180.0, 0.0, 0.0, true},
        {"-179 degrees is 1 degree away", 0.0, -179.0, 0.0, -1.0, false},
        {"179.8 degrees is within half a degree", 0.0, 179.8, 0.0, 0.2, true},
        {"louder reference", 0.5, 180.0, -0.5, 0.0, false},
        {"not a number", nan, 180.0, nan, 0.0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ReferenceResponse reference;
        reference.sampleRate = 48000.0;
        // Just the level and phase are filled in, and the expected results follow from these two
        // alone.
        reference.points = {ResponsePoint{500.0, {}, k.magnitudeDb, k.phaseDegrees, 0.0}};
        const Comparison c = compareResponses(inverted, 48000.0, reference);
        // One difference for one reference point: the response's own 100 and 1000 Hz lie outside
        // what the reference covers and must not be compared.
        ASSERT_EQ(c.differences.size(), 1u);
        EXPECT_EQ(c.largestMagnitude.frequency, 500.0);
        // NaN is near nothing, not even another NaN, so it needs a check of its own.
        if (std::isnan(k.expectedDb))
            EXPECT_TRUE(std::isnan(c.largestMagnitude.magnitudeDb));
        else
            EXPECT_NEAR(c.largestMagnitude.magnitudeDb, k.expectedDb, 1e-9);
        EXPECT_NEAR(c.largestPhase.phaseDegrees, k.expectedDegrees, 1e-9);
        // Both limits must hold: 1 degree fails although the levels agree, and 0.2 degrees passes
        // under the 0.5 allowed.
        EXPECT_EQ(withinTolerance(c, Tolerance{0.01, 0.5}), k.within);
    }
}

// A level the reference could not tell is the largest difference wherever
// it lies among the points; nothing compared passes no tolerance.
TEST(AnalyzeComparison, ANotANumberAnywhereIsTheLargestDifference)
{
    // A single sample of 1 is 0 dB and 0 degrees everywhere, so the other reference point differs
    // by nothing and the NaN alone decides the result.
    Measured flat;
    flat.impulse.samples = {1.0};
    flat.points = frequencyResponse(flat.impulse.samples, 48000.0, {100.0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN comes first in one round and last in the other. Comparisons with NaN are false, so a
    // plain search for the largest would keep one it started from but step over one it met later.
    for (const double nanAt : {500.0, 700.0}) {
        SCOPED_TRACE(nanAt);
        ReferenceResponse reference;
        reference.sampleRate = 48000.0;
        for (const double f : {500.0, 700.0})
            reference.points.push_back(ResponsePoint{f, {}, f == nanAt ? nan : 0.0, 0.0, 0.0});
        const Comparison c = compareResponses(flat, 48000.0, reference);
        ASSERT_EQ(c.differences.size(), 2u);
        EXPECT_EQ(c.largestMagnitude.frequency, nanAt);
        EXPECT_TRUE(std::isnan(c.largestMagnitude.magnitudeDb));
        // With limits this wide no real difference could fail, so the refusal must come from the
        // NaN itself.
        EXPECT_FALSE(withinTolerance(c, Tolerance{1e9, 1e9}));
    }
    // A default Comparison holds no differences, and that must not count as agreement.
    EXPECT_FALSE(withinTolerance(Comparison{}, Tolerance{1e9, 1e9}));
}

// A one-sample delay has the phase -90 degrees at a quarter of the rate:
// against each reference phase the difference goes the short way round,
// whichever side of -180 or +180 the plain difference falls.
TEST(AnalyzeComparison, ThePhaseDifferenceWrapsTheShortWayOnBothSides)
{
    Measured delayed;
    delayed.impulse.samples = {0.0, 1.0};
    delayed.points = frequencyResponse(delayed.impulse.samples, 48000.0, {100.0});
    // Each pair is the reference's phase and the expected difference from -90. For 135 the plain
    // difference is -225, which wraps to 135; for 80 it is -170 and stays. A plain difference
    // above +180 is covered by the -179 case two tests earlier.
    const std::pair<double, double> cases[] = {
        {135.0, 135.0}, {100.0, 170.0}, {80.0, -170.0}, {-135.0, 45.0}, {-100.0, 10.0}, {179.0, 91.0}};
    for (const auto& [theirs, expected] : cases) {
        SCOPED_TRACE(theirs);
        ReferenceResponse reference;
        reference.sampleRate = 48000.0;
        // 12000 Hz is a quarter of 48000, where a delay of one sample turns the phase by -90
        // degrees.
        reference.points = {ResponsePoint{12000.0, {}, 0.0, theirs, 0.0}};
        const Comparison c = compareResponses(delayed, 48000.0, reference);
        ASSERT_EQ(c.differences.size(), 1u);
        EXPECT_NEAR(c.largestPhase.phaseDegrees, expected, 1e-9);
    }
}

// JSON has no NaN: analyze writes null for a level it could not tell, and
// a null reads back as NaN, never as a number that could pass.
TEST(AnalyzeComparison, ANullInAReferenceReadsBackAsNotANumber)
{
    const std::filesystem::path path = scratch("nulls.json");
    writeFile(path,
              "{\"sample_rate_hz\": 48000, \"settings\": ["
              "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
              "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
              "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1}], \"points\": ["
              "{\"frequency_hz\": 100, \"magnitude_db\": null, \"phase_deg\": null, \"group_delay_ms\": null}],"
              "\"impulse_response\": [null, 0.5]}");
    ReferenceResponse reference;
    int status = 0;
    std::string error;
    // Nulls do not make the file invalid: reading succeeds, and the comparison is left to refuse
    // the values.
    ASSERT_TRUE(readReferenceFile(path.string(), reference, status, error)) << error;
    ASSERT_EQ(reference.points.size(), 1u);
    EXPECT_TRUE(std::isnan(reference.points[0].magnitudeDb));
    EXPECT_TRUE(std::isnan(reference.points[0].phaseDegrees));
    EXPECT_TRUE(std::isnan(reference.points[0].groupDelayMs));
    // The null keeps its place in the impulse response; dropping it would move 0.5 one sample
    // earlier.
    ASSERT_EQ(reference.impulse.size(), 2u);
    EXPECT_TRUE(std::isnan(reference.impulse[0]));
    EXPECT_EQ(reference.impulse[1], 0.5);
}

TEST(AnalyzeComparison, AReferenceThatIsNoAnalysisIsOneLineWithStatus3)
{
    // A default Analysis makes well-formed JSON with no points in it, so it gets past the format
    // check and is refused for its points.
    const std::string valid = analysisJson(Analysis{}, "x");
    // says is a part of the expected message, so the wording around it, such as the path, may
    // change.
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"not JSON", "not json {", "not a response vthost analyze wrote as JSON"},
        {"no points", "{\"sample_rate_hz\": 48000, \"settings\": []}", "not a response vthost analyze wrote as JSON"},
        {"points out of order",
         "{\"sample_rate_hz\": 48000, \"settings\": ["
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1}], \"points\": ["
             "{\"frequency_hz\": 200, \"magnitude_db\": 0, \"phase_deg\": 0, \"group_delay_ms\": 0},"
             "{\"frequency_hz\": 100, \"magnitude_db\": 0, \"phase_deg\": 0, \"group_delay_ms\": 0}]}",
         "no points in ascending frequency"},
        {"a frequency twice",
         "{\"sample_rate_hz\": 48000, \"settings\": ["
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1},"
             "{\"enabled\": true, \"frequency_hz\": 1, \"bandwidth_percent\": 1, \"boost_percent\": 1}], \"points\": ["
             "{\"frequency_hz\": 100, \"magnitude_db\": 0, \"phase_deg\": 0, \"group_delay_ms\": 0},"
             "{\"frequency_hz\": 100, \"magnitude_db\": 1, \"phase_deg\": 0, \"group_delay_ms\": 0}]}",
         "no points in ascending frequency"},
        {"an analysis without points", valid, "no points in ascending frequency"},
    };
    // The cases reuse one file, each overwriting the last, so they have to run one after another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = scratch("bad.json");
        writeFile(path, c.text);
        ReferenceResponse reference;
        // Starting from 0 shows that the reader itself sets the status on failure.
        int status = 0;
        std::string error;
        EXPECT_FALSE(readReferenceFile(path.string(), reference, status, error));
        EXPECT_EQ(status, vthost::ExitFileUnreadable);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The message is meant to be a single line, so not even a trailing newline may be in it.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    ReferenceResponse reference;
    int status = 0;
    std::string error;
    // A missing file shares its status with a malformed one; only the message tells them apart.
    EXPECT_FALSE(readReferenceFile(scratch("no-such.json").string(), reference, status, error));
    EXPECT_EQ(status, vthost::ExitFileUnreadable);
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
}  // namespace analyzetest
