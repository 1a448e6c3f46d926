// vthost render through the bands: their gain at the centre, keyframes,
// spans and chunks at best quality, and the summary's counts of frames
// filtered and samples clipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Root mean square of samples [from, to) of one channel of interleaved samples.
double rms(const std::vector<float>& samples, int channels, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double x = samples[n * std::size_t(channels) + std::size_t(channel)];
        sum += x * x;
    }
    return std::sqrt(sum / double(to - from));
}

// A sine at the band's real centre (a setting of f Hz lies at f / 0.98 Hz)
// comes out multiplied by the band's gain 4^(boost / 100).
TEST_F(RenderCli, ABandMultipliesASineAtItsCentreByItsGain)
{
    const std::vector<float> in = sine(1000.0 / 0.98, 0.2, 44100, 44100.0);
    writeFloats(file("sine.wav"), kWavFloat, 1, 44100, in);
    struct Case {
        const char* boost;
        double gain;
    } cases[] = {{"50", 2.0},   {"100", 4.0}, {"-100", 0.25}, {"0", 1.0}, {"-50", 0.5},
                 // In decibels, the gain by the decibel's definition.
                 {"6dB", std::pow(10.0, 6.0 / 20.0)}, {"-9.5dB", std::pow(10.0, -9.5 / 20.0)}};
    for (const Case& c : cases) {
        render({"sine.wav", "out.wav", "--set", std::string("band1.boost=") + c.boost});
        const Sound out = readSound(file("out.wav"));
        ASSERT_EQ(out.floats.size(), in.size());
        // The second half: the band has long settled.
        const double ratio = rms(out.floats, 1, 0, 22050, 44100) / rms(in, 1, 0, 22050, 44100);
        EXPECT_NEAR(ratio, c.gain, c.gain * 0.005) << "boost " << c.boost;
    }
}

// Each AudioRender sees the settings at its input's start and end and moves
// linearly between them, so chunks of 10 ms follow the keyframes closely.
TEST_F(RenderCli, KeyframesMoveABandOverTheLayersTime)
{
    const std::vector<float> in = sine(1000.0 / 0.98, 0.2, 44100, 44100.0);
    writeFloats(file("sine.wav"), kWavFloat, 1, 44100, in);
    render({"sine.wav", "out.wav", "--key", "band1.boost=0:0,0.4:0,0.6:100,1:100", "--chunk", "441"});
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_NEAR(rms(out.floats, 1, 0, 8820, 17640) / rms(in, 1, 0, 8820, 17640), 1.0, 0.01) << "0.2 to 0.4 s";
    EXPECT_NEAR(rms(out.floats, 1, 0, 30870, 44100) / rms(in, 1, 0, 30870, 44100), 4.0, 0.04) << "0.7 to 1 s";
}

// At quality 1 every run starts from a kept state or from the first sample,
// so spans and chunks change nothing while the settings stay.
TEST_F(RenderCli, SpansAndChunksAtBestQualityGiveTheOneRenderOutput)
{
    writeFloats(file("in.wav"), kWavFloat, 2, 44100, noise(2 * 88200, 0.5f, 9));
    const std::vector<std::string> settings = {"--set", "band3.enabled=on", "--set", "band2.enabled=on",
                                               "--set", "band2.boost=-80"};
    std::vector<std::string> whole = {"in.wav", "whole.wav"};
    whole.insert(whole.end(), settings.begin(), settings.end());
    render(whole);
    std::vector<std::string> pieces = {"in.wav", "pieces.wav", "--span", "0.25", "--chunk", "777"};
    pieces.insert(pieces.end(), settings.begin(), settings.end());
    const RunResult r = render(pieces);
    EXPECT_NE(r.out.find("spans 8,"), std::string::npos) << r.out;
    const Sound a = readSound(file("whole.wav"));
    const Sound b = readSound(file("pieces.wav"));
    ASSERT_EQ(a.floats.size(), b.floats.size());
    EXPECT_EQ(std::memcmp(a.floats.data(), b.floats.data(), a.floats.size() * sizeof(float)), 0);
}

// The work the host asked for: at quality 0 each span reaches 2205 frames
// (0.05 s) back; at quality 1 back to sample 0 while no state is kept, and
// none is kept from the layer's first second.
TEST_F(RenderCli, TheSummaryCountsFramesFilteredAgainstFramesWritten)
{
    writeFloats(file("in.wav"), kWavFloat, 1, 44100, noise(44100, 0.5f, 2));
    struct Case {
        std::vector<std::string> options;
        const char* line;
    } cases[] = {
        {{}, "frames 44100, spans 1, frames filtered 44100 against 44100 written (1.00 per frame written), 3 commands"},
        {{"--quality", "0", "--span", "0.5"}, "frames 44100, spans 2, frames filtered 46305 against 44100 written"},
        {{"--quality", "1", "--span", "0.5"}, "frames 44100, spans 2, frames filtered 66150 against 44100 written"},
        {{"--chunk", "10000"}, "spans 1, frames filtered 44100 against 44100 written (1.00 per frame written), 7 commands"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"in.wav", "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = render(args);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << "wanted: " << c.line << "\ngot:\n" << r.out;
        EXPECT_NE(r.out.find("real time\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Host checks: no problems\n"), std::string::npos) << r.out;
    }
}

// The summary's levels: per channel the peak and the samples clipped, which
// a count over the written file must match.
TEST_F(RenderCli, TheSummaryCountsClippedSamplesPerChannel)
{
    // Left a full-scale sine at the band's centre, right quiet.
    const std::vector<float> loud = sine(1000.0 / 0.98, 0.9, 44100, 44100.0);
    std::vector<float> stereo;
    for (float x : loud) stereo.insert(stereo.end(), {x, x * 0.01f});
    writeFloats(file("s16.wav"), kWav16, 2, 44100, stereo);
    writeFloats(file("f32.wav"), kWavFloat, 2, 44100, stereo);
    for (const char* name : {"s16.wav", "f32.wav"}) {
        const bool isFloat = std::string(name) == "f32.wav";
        const RunResult r = render({name, "out.wav", "--set", "band1.boost=100"});
        const Sound out = readSound(file("out.wav"));
        int64_t clipped[2] = {0, 0};
        double peak[2] = {0.0, 0.0};
        for (std::size_t i = 0; i < out.floats.size(); ++i) {
            const double x = isFloat ? std::fabs(double(out.floats[i])) : std::abs(int(out.shorts[i])) / 32767.0;
            clipped[i % 2] += (isFloat ? x > 1.0 : x >= 1.0) ? 1 : 0;
            peak[i % 2] = std::max(peak[i % 2], x);
        }
        EXPECT_GT(clipped[0], 1000) << name;
        EXPECT_EQ(clipped[1], 0) << name;
        char right[32];
        std::snprintf(right, sizeof right, "%+.1f dBFS", 20.0 * std::log10(peak[1]));
        const std::string what = isFloat ? " samples beyond +-1.0" : " samples clipped at full scale";
        if (!isFloat) {
            EXPECT_NE(r.out.find("Levels: channel 1 peak +0.0 dBFS, "), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find(", " + std::to_string(clipped[0]) + what + "; channel 2 peak " + right +
                             (isFloat ? ", none beyond +-1.0\n" : ", none clipped at full scale\n")),
                  std::string::npos)
            << name << ":\n"
            << r.out;
    }
}

// A count of one is said in the singular, as every count is worded.
TEST_F(RenderCli, OneClippedSampleIsOneSample)
{
    std::vector<short> samples(2 * 1000, 100);
    samples[10] = 32767;  // channel 1 at full scale, once
    writeShorts(file("one.wav"), kWav16, 2, 44100, samples);
    const RunResult r = render({"one.wav", "out.wav", "--quality", "-1"});
    EXPECT_NE(r.out.find("Levels: channel 1 peak +0.0 dBFS, 1 sample clipped at full scale; channel 2 peak "),
              std::string::npos)
        << r.out;
}

// Passed through, each format's full scale: a float is counted beyond
// +-1.0 only past it (an infinity too, and as not finite), an integer at
// either end of its range is clipped.
TEST_F(RenderCli, TheLevelsCountFullScaleAsEachFormatDefinesIt)
{
    std::vector<float> floats(2 * 1000, 0.5f);
    floats[10] = 1.0f;
    floats[12] = -1.0f;
    floats[11] = std::nextafter(1.0f, 2.0f);
    floats[13] = std::numeric_limits<float>::infinity();
    writeFloats(file("f32.wav"), kWavFloat, 2, 44100, floats);
    std::vector<short> shorts(2 * 1000, 100);
    shorts[10] = -32768;
    shorts[11] = 32767;
    writeShorts(file("s16.wav"), kWav16, 2, 44100, shorts);
    const std::pair<const char*, const char*> cases[] = {
        {"f32.wav", "Levels: channel 1 peak +0.0 dBFS, none beyond +-1.0; channel 2 peak +inf dBFS, 2 samples beyond "
                    "+-1.0, 1 not finite (NaN or infinite)\n"},
        {"s16.wav", "Levels: channel 1 peak +0.0 dBFS, 1 sample clipped at full scale; channel 2 peak +0.0 dBFS, "
                    "1 sample clipped at full scale\n"},
    };
    for (const auto& [name, levels] : cases) {
        const RunResult r = render({name, "out.wav", "--quality", "-1"});
        EXPECT_NE(r.out.find(levels), std::string::npos) << name << ":\n" << r.out;
    }
}

}  // namespace
}  // namespace rendertest
