// What vthost analyze writes: the CSV's header and rows, the JSON's parts,
// and pictures of the promised size; the spectrogram's level scale.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AnalyzeTestSupport.h"
#include "vthost/analyze/AnalysisFiles.h"
#include "vthost/output/OutputFile.h"
#if HAVE_PLOTS
#include <cairo.h>

#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/plots/ResponsePlot.h"
#endif
#if HAVE_SPECTROGRAM
#include "vthost/plots/Spectrogram.h"
#endif

namespace analyzetest {
namespace {

using namespace vthost::analyze;

// Checks the text, pictures and spectra that an analysis is turned into. The AnalyzeOutput fixture
// analyses the plug-in once with these bands, and its tests read that shared result: the CSV and
// JSON as strings, the plots as files read back from a scratch directory. Band 2 is off, so output
// for single bands must cover bands 1 and 3. The spectrogram tests need no plug-in and work on
// synthetic signals; they and the plot test are built only when their features are.
const Bands kTwoBands = {{true, 1000, 20, 50}, {false, 5000, 20, 50}, {true, 10000, 5, -100}};

class AnalyzeOutput : public ::testing::Test {
protected:
    // Runs once before the fixture's first test, so the tests share one analysis and must leave it
    // unchanged; a test that altered it would affect those after it.
    static void SetUpTestSuite()
    {
        AnalysisRequest request;
        request.points = 64;
        request.panelCurves = true;
        analysis_ = new Analysis;
        ASSERT_EQ(analyseLibrary(PLUGIN_FILE, kTwoBands, request, *analysis_).status, vthost::ExitOk);
    }
    static void TearDownTestSuite() { delete analysis_; }
    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static Analysis* analysis_;

    // Files here are not removed afterwards, so a later run writes over those of the same name.
    std::filesystem::path scratch(const std::string& name)
    {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vthost_analyze_tests";
        std::filesystem::create_directories(dir);
        return dir / name;
    }
};
Analysis* AnalyzeOutput::analysis_ = nullptr;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline yields no extra empty line after a final newline, so the row count below is exactly
    // the header plus the data.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(AnalyzeOutput, CsvHasTheHeaderAndOneRowPerFrequency)
{
    const std::vector<std::string> rows = lines(analysisCsv(*analysis_));
    AnalysisRequest request;
    request.points = 64;
    EXPECT_TRUE(holdsTheLogSpacedFrequencies(analysis_->combined.points, request, 2));
    ASSERT_EQ(rows.size(), analysis_->combined.points.size() + 1);
    // Band 2 is disabled and therefore has no column.
    EXPECT_EQ(rows[0], "frequency_hz,magnitude_db,phase_deg,group_delay_ms,band1_magnitude_db,band3_magnitude_db");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        double f, db, phase, delay, b1, b3;
        // sscanf returns the number of fields converted, so a missing or unreadable column gives
        // less than 6.
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &f, &db, &phase, &delay, &b1, &b3), 6)
            << rows[i];
        const ResponsePoint& p = analysis_->combined.points[i - 1];
        // Relative tolerance, as the frequencies span several decades: at 24000 Hz it allows
        // 0.000024 Hz.
        EXPECT_NEAR(f, p.frequency, 1e-9 * f);
        EXPECT_NEAR(db, p.magnitudeDb, 1e-8);
        EXPECT_NEAR(phase, p.phaseDegrees, 1e-8);
        EXPECT_NEAR(delay, p.groupDelayMs, 1e-8);
        // The bands in series: their levels add up to the combined one.
        EXPECT_NEAR(b1 + b3, db, 1e-4);
    }
}

TEST_F(AnalyzeOutput, JsonHoldsSettingsExcitationRowsAndEachBand)
{
    // The quotes in the name check that strings are escaped.
    const std::string json = analysisJson(*analysis_, "fx \"quoted\".so");
    for (const char* part :
         {"\"plugin\": \"fx \\\"quoted\\\".so\"", "\"sample_rate_hz\": 48000", "\"at_seconds\": 0",
          "{\"band\": 2, \"enabled\": false, \"frequency_hz\": 5000", "\"excitation\": {\"kind\": \"impulse\"",
          "\"settled\": true", "\"extreme\": {\"frequency_hz\": ", "\"highest\": {\"frequency_hz\": ",
          "\"lowest\": {\"frequency_hz\": ", "\"points\": [", "\"bands\": [", "\"impulse_response\": [1.", "\"warnings\": []"})
        EXPECT_NE(json.find(part), std::string::npos) << part;
    std::size_t rows = 0;
    for (std::size_t at = json.find("\"magnitude_db\""); at != std::string::npos;
         at = json.find("\"magnitude_db\"", at + 1))
        ++rows;
    // All bands (the points, the extreme, the highest and the lowest), band 1
    // alone and band 3 alone (each the points and the extreme).
    EXPECT_EQ(rows, analysis_->combined.points.size() + 3u + 2u * (analysis_->combined.points.size() + 1u));
    std::size_t depth = 0;
    for (const char c : json) {
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            // The depth is unsigned, so a closing bracket too many must stop the test before the
            // decrement wraps. Brackets inside strings are counted too, so the plug-in name given
            // above must keep its own balanced.
            ASSERT_GT(depth, 0u);
            --depth;
        }
    }
    EXPECT_EQ(depth, 0u);
}

TEST_F(AnalyzeOutput, AnUnwritableFileIsAOneLineError)
{
    std::string error;
    EXPECT_FALSE(vthost::writeOutputFile("/nonexistent-directory/out.csv", "x", error));
    EXPECT_NE(error.find("/nonexistent-directory/out.csv: cannot create a file in /nonexistent-directory: "),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

#if HAVE_PLOTS
TEST_F(AnalyzeOutput, PicturesHaveThePromisedSize)
{
    std::string error;
    const std::filesystem::path png = scratch("plot.png");
    ASSERT_TRUE(writeResponsePlot(*analysis_, "title", png.string(), PictureKind::Png, error)) << error;
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.string().c_str());
    // Cairo reports a failed read through the surface's status and not by a null pointer, so this
    // must pass before the size means anything.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(cairo_image_surface_get_width(image), 1000);
    EXPECT_GE(cairo_image_surface_get_height(image), 600);
    cairo_surface_destroy(image);

    const std::filesystem::path svg = scratch("plot.svg");
    ASSERT_TRUE(writeResponsePlot(*analysis_, "title", svg.string(), PictureKind::Svg, error)) << error;
    std::ifstream in(svg);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("width=\"" + std::to_string(kPlotWidth) + "px\""), std::string::npos);

    const std::filesystem::path delay = scratch("delay.png");
    ASSERT_TRUE(writeResponsePlot(*analysis_, "title", delay.string(), PictureKind::Png, error, LowerPanel::GroupDelay))
        << error;
    // Analysis and title are the same for both pictures, so a different file size stands as a sign
    // that the lower panel changed.
    EXPECT_NE(std::filesystem::file_size(delay), std::filesystem::file_size(png));

    EXPECT_FALSE(writeResponsePlot(*analysis_, "title", "/nonexistent-directory/p.png", PictureKind::Png, error));
    EXPECT_NE(error.find("/nonexistent-directory/p.png: cannot create a file in /nonexistent-directory: "), std::string::npos) << error;
}
#endif

#if HAVE_SPECTROGRAM
// A full-scale sine at a bin's centre reads 0 dB there and far less away from it.
TEST(AnalyzeSpectrogram, AFullScaleSineReadsZeroDecibels)
{
    const std::size_t bin = 200;
    std::vector<float> sine(48000);
    // The sine makes exactly 200 cycles in one window, which puts it at the centre of bin 200.
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n] = float(std::sin(2.0 * 3.141592653589793 * double(bin) * double(n) / double(kWindowFrames)));
    const Spectra s = shortTimeSpectra(sine, 4096);
    ASSERT_EQ(s.bins, kWindowFrames / 2 + 1);
    // 48000 / 4096 is about 11.7, and a part hop at the end still gets a column.
    ASSERT_EQ(s.columns.size(), 12u);
    // Column 6 lies at about frame 24576, far from both ends, where a window could reach past the
    // signal.
    const std::vector<float>& middle = s.columns[6];
    EXPECT_NEAR(middle[bin], 0.0, 0.01);
    EXPECT_LT(middle[bin + 20], -60.0f);
    EXPECT_LT(middle[bin - 20], -60.0f);
}

// Pushed a frame, a few frames or a long block at a time, the spectra are
// those of the whole signal bit for bit, whether the windows overlap (hop
// below the window) or leave frames between them (hop above it).
TEST(AnalyzeSpectrogram, StreamedSpectraEqualThoseOfTheWholeSignal)
{
    std::vector<float> signal(100000);
    uint32_t x = 7;
    for (float& v : signal) {
        x = x * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the values lie in [-0.5, 0.5)
        // and are the same on every run.
        v = float(x >> 8) / float(1 << 24) - 0.5f;
    }
    for (const std::size_t hop : {std::size_t(256), std::size_t(3000), std::size_t(9001)}) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        const Spectra whole = shortTimeSpectra(signal, hop);
        // Rounded up: hops of 256, 3000 and 9001 give 391, 34 and 12 columns.
        ASSERT_EQ(whole.columns.size(), (signal.size() + hop - 1) / hop);
        SpectraStream stream(signal.size(), hop);
        // One pass over these sizes covers 75718 frames, so the list starts again and the second
        // 70000 is cut to the 22676 frames left.
        const std::size_t sizes[] = {1, 1, 3, 1600, 1, 70000, 4095, 17};
        std::size_t at = 0;
        for (std::size_t i = 0; at < signal.size(); ++i) {
            const std::size_t count = std::min(sizes[i % std::size(sizes)], signal.size() - at);
            stream.push(signal.data() + at, count);
            at += count;
        }
        // Called after the last push, when the frames pushed add up to the length given to the
        // constructor.
        const Spectra streamed = stream.finish();
        ASSERT_EQ(streamed.columns.size(), whole.columns.size());
        for (std::size_t c = 0; c < whole.columns.size(); ++c)
            ASSERT_EQ(streamed.columns[c], whole.columns[c]) << "column " << c;
    }
}

TEST(AnalyzeSpectrogram, MonoMixIsTheChannelsMeanInTheEffectsScale)
{
    const int16_t pcm[] = {16384, -32768, 32767, 32767};
    std::vector<unsigned char> bytes(sizeof pcm);
    std::memcpy(bytes.data(), pcm, sizeof pcm);
    const std::vector<float> mono = monoMix(bytes.data(), 2, hostsim::SampleType::Int16, 2);
    ASSERT_EQ(mono.size(), 2u);
    // 16-bit samples are divided by 32768: (0.5 - 1) / 2 = -0.25.
    EXPECT_EQ(mono[0], -0.25f);
    EXPECT_EQ(mono[1], float(32767.0 / 32768.0));

    const float floats[] = {0.5f, std::nanf(""), -1.0f, 3.0f};
    bytes.assign(sizeof floats, 0);
    std::memcpy(bytes.data(), floats, sizeof floats);
    const std::vector<float> fromFloats = monoMix(bytes.data(), 2, hostsim::SampleType::Float32, 2);
    ASSERT_EQ(fromFloats.size(), 2u);
    EXPECT_EQ(fromFloats[0], 0.25f);  // a NaN counts as silence
    // (-1 + 3) / 2 = 1 shows that values beyond full scale are not clipped before the mean;
    // clipping 3 to 1 would give 0.
    EXPECT_EQ(fromFloats[1], 1.0f);

    const int8_t bytes8[] = {64, -128};
    bytes.assign(reinterpret_cast<const unsigned char*>(bytes8), reinterpret_cast<const unsigned char*>(bytes8) + 2);
    // 8-bit samples are signed and divided by 128, so 64 gives 0.5 and -128 gives -1.
    EXPECT_EQ(monoMix(bytes.data(), 2, hostsim::SampleType::Int8, 1), (std::vector<float>{0.5f, -1.0f}));
}

TEST(AnalyzeSpectrogram, PictureHasThePromisedSize)
{
    std::vector<float> noise(48000);
    uint32_t x = 1;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = float(x >> 8) / float(1 << 24) - 0.5f;
    }
    const std::filesystem::path png = std::filesystem::temp_directory_path() / "vthost_analyze_spectrogram.png";
    std::string error;
    const Spectra spectra = shortTimeSpectra(noise, spectrogramHop(noise.size()));
    // The same spectra serve for both arguments, since this test looks at the picture's size and
    // not at its content.
    ASSERT_TRUE(writeSpectrogram(spectra, spectra, noise.size(), 48000.0, {"title", "", ""}, png.string(), PictureKind::Png, error))
        << error;
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.string().c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(cairo_image_surface_get_width(image), 1000);
    EXPECT_GE(cairo_image_surface_get_height(image), 600);
    cairo_surface_destroy(image);
}
#endif

}  // namespace
}  // namespace analyzetest
