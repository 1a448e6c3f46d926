// Loudness by EBU R128 against an independent meter: ffmpeg's ebur128
// filter, run on the same files, within 0.1 LU and 0.1 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SoundFiles.h"
#include "TestDirectory.h"
#include "vthost/sound/Loudness.h"
#include "vthost/sound/MeteredStreams.h"

namespace {

// The number after label in text, from at on.
double numberAfter(const std::string& text, const std::string& label, std::size_t at)
{
    const std::size_t p = text.find(label, at);
    if (p == std::string::npos) return NAN;
    return std::strtod(text.c_str() + p + label.size(), nullptr);
}

// ffmpeg's summary of a file: integrated loudness, loudness range, true peak.
vthost::LoudnessFigures ffmpegLoudness(const std::filesystem::path& path)
{
    const std::filesystem::path log = path.string() + ".ebur128.txt";
    const std::string command = "ffmpeg -nostats -hide_banner -i '" + path.string() +
                                "' -af ebur128=peak=true -f null - >'" + log.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " (ffmpeg comes with scripts/install-deps.sh test)";
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string out = text.str();
    const std::size_t summary = out.find("Summary:");
    EXPECT_NE(summary, std::string::npos) << out;
    vthost::LoudnessFigures f;
    f.integrated = numberAfter(out, "I:", summary);
    f.range = numberAfter(out, "LRA:", summary);
    f.truePeak = numberAfter(out, "Peak:", out.find("True peak:", summary));
    return f;
}

// Noise whose level rises steadily by 6 dB over seconds, then a sine at a
// quarter of the rate, faded in and out, whose samples fall 45 degrees off
// its peaks: its true peak (0.9) lies 3 dB above its samples, well above
// the noise's.
std::vector<float> testSignal(int channels, int rate, int seconds)
{
    const int frames = seconds * rate;
    std::vector<float> samples = rendertest::noise(std::size_t(frames) * std::size_t(channels), 0.3f, 5);
    for (int f = 0; f < frames; ++f) {
        const float gain = float(std::pow(10.0, (-6.0 + 6.0 * f / frames) / 20.0));
        for (int c = 0; c < channels; ++c) samples[std::size_t(f) * std::size_t(channels) + std::size_t(c)] *= gain;
    }
    const int sineFrames = 3 * rate;
    const int fade = rate / 2;
    for (int f = 0; f < sineFrames; ++f) {
        const int edge = std::min(f, sineFrames - 1 - f);
        const double envelope = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(3.141592653589793 * edge / fade);
        const float x = float(0.9 * envelope * std::sin(3.141592653589793 * (0.5 * f + 0.25)));
        for (int c = 0; c < channels; ++c) samples.push_back(x);
    }
    return samples;
}

TEST(Loudness, AgreesWithFfmpegsEbur128Filter)
{
    const std::filesystem::path dir = rendertest::freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "loudness");
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
    } cases[] = {
        {"stereo48.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
        {"mono44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
        {"five.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5, 48000},
    };
    for (const Case& c : cases) {
        const std::vector<float> samples = testSignal(c.channels, c.rate, 60);
        const std::filesystem::path path = dir / c.name;
        rendertest::writeFloats(path, c.format, c.channels, c.rate, samples);

        const vthost::LoudnessFigures ours = vthost::measureFileLoudness(path);
        const vthost::LoudnessFigures theirs = ffmpegLoudness(path);
        EXPECT_NEAR(ours.integrated, theirs.integrated, 0.1) << c.name;
        EXPECT_NEAR(ours.range, theirs.range, 0.1) << c.name;
        EXPECT_NEAR(ours.truePeak, theirs.truePeak, 0.1) << c.name;
        // The sine's samples peak at 0.9 x 0.707 (-3.9 dBFS), its true peak at 0.9 (-0.9 dBTP).
        EXPECT_NEAR(ours.truePeak, 20.0 * std::log10(0.9), 0.1) << c.name;
        EXPECT_GT(ours.range, 4.0) << c.name;
    }
}

// Reads as the effect makes them, going back before their start and
// skipping ahead: the input's meter sees every frame once, in order, as
// reading the file straight through does.
TEST(Loudness, TheInputsMeterSeesEveryFrameOnceHoweverItIsRead)
{
    const std::filesystem::path dir = rendertest::freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "loudness");
    const std::filesystem::path path = dir / "ramp.wav";
    rendertest::writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, testSignal(2, 48000, 8));
    const vthost::LoudnessFigures straight = vthost::measureFileLoudness(path);

    vthost::AudioFileReader reader(path);
    vthost::LoudnessMeter meter(2, 48000, {});
    vthost::MeteredReader metered(reader, meter);
    std::vector<unsigned char> to(8 * 48000 * 8);
    std::string why;
    const int32_t reads[][2] = {{0, 30000}, {20000, 50000}, {0, 100}, {120000, 7}, {119000, 90000}, {300000, 1}};
    for (const auto& r : reads) ASSERT_TRUE(metered.read(r[0], r[1], to.data(), why)) << why;
    ASSERT_TRUE(metered.finish(why)) << why;
    const vthost::LoudnessFigures figures = meter.figures();
    EXPECT_DOUBLE_EQ(figures.integrated, straight.integrated);
    EXPECT_DOUBLE_EQ(figures.range, straight.range);
    EXPECT_DOUBLE_EQ(figures.truePeak, straight.truePeak);
}

TEST(Loudness, SilenceAndTooShortAreMinusInfinity)
{
    vthost::LoudnessMeter meter(2, 48000, {});
    const std::vector<float> silence(2 * 48000, 0.0f);
    meter.add(vthost::SampleType::Float32, reinterpret_cast<const unsigned char*>(silence.data()), 48000);
    EXPECT_TRUE(std::isinf(meter.figures().integrated) && meter.figures().integrated < 0);
    EXPECT_TRUE(std::isinf(meter.figures().truePeak) && meter.figures().truePeak < 0);
    EXPECT_EQ(vthost::describeLoudness(meter), "-inf LUFS integrated, 0.0 LU range, -inf dBTP true peak");
}

}  // namespace
