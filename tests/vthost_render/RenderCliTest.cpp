// vthost render and vthost demo run as a person runs them, on sound files
// made here, with the outputs read back through libsndfile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "RunVthost.h"
#include "SoundFiles.h"

namespace {

using rendertest::RunResult;
using rendertest::Sound;

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Each test in a directory of its own, which vthost runs in.
class RenderCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::path(TEST_FILES_DIR) / "cli" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    RunResult vthost(const std::vector<std::string>& args) { return rendertest::runVthost(args, dir); }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    // Renders and expects success; returns what it printed.
    RunResult render(std::vector<std::string> args)
    {
        args.insert(args.begin(), "render");
        RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    }

    std::filesystem::path dir;
};

// Mono 16-bit samples holding every value from -32768 to 32767 once.
std::vector<short> everyInt16()
{
    std::vector<short> values(65536);
    for (int i = 0; i < 65536; ++i) values[std::size_t(i)] = short(i - 32768);
    return values;
}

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

std::size_t lineCount(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(RenderCli, HelpNamesTheVerbs)
{
    const RunResult help = vthost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("\n  render "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  demo "), std::string::npos) << help.out;
    const RunResult render = vthost({"render", "--help"});
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.out.rfind("usage: vthost render [PLUGIN] IN OUT [options]\n", 0), 0u) << render.out;
    EXPECT_NE(render.out.find("--key bandK.FIELD=T:V"), std::string::npos);
    EXPECT_NE(render.out.find("\nA band's centre lies at its frequency / 0.98 (1000 Hz at 1020.4 Hz)"), std::string::npos)
        << render.out;
    EXPECT_NE(render.out.find("\nA frequency above 0.49 x the sample rate (21609 Hz at 44100 Hz) sits at the top"),
              std::string::npos)
        << render.out;
    EXPECT_NE(render.out.find("or decibels, as 6dB: 100 percent\n             is 20 log10(4) = 12.04 dB"),
              std::string::npos)
        << render.out;
    const RunResult demo = vthost({"demo", "--help"});
    EXPECT_EQ(demo.exitCode, 0);
    EXPECT_EQ(demo.out.rfind("usage: vthost demo [PLUGIN] [--out DIR]\n", 0), 0u) << demo.out;
}

TEST_F(RenderCli, TheOutputKeepsFramesChannelsRateAndSampleFormat)
{
    struct Case {
        const char* input;
        int inputFormat;
        int channels;
        int rate;
        const char* output;
        std::vector<std::string> options;
        int outputFormat;
        const char* printed;  // part of what vthost prints
    } cases[] = {
        {"a.wav", kWav16, 2, 44100, "a-out.wav", {}, kWav16, "samples as s16 (16-bit integer)"},
        {"b.wav", kWavFloat, 1, 48000, "b-out.wav", {}, kWavFloat, "samples as f32 (32-bit float)"},
        {"c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, 22050, "c-out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
         "samples as s8 (8-bit integer)"},
        {"d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 44100, "d-out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "3 channels"},
        {"e.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, "e-out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
         "WAV stores 8-bit samples unsigned"},
        {"f.wav", kWav16, 2, 44100, "f-out.aiff", {"--format", "s8"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, "samples as s8"},
        {"g.wav", kWav16, 2, 44100, "g-out.wav", {"--format", "s8"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "samples as s8"},
        {"h.wav", kWav16, 2, 44100, "h-out.wav", {"--format=f32"}, kWavFloat, "samples as f32"},
        {"i.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000, "i-out.flac", {"--format", "s16"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "samples as s16"},
        {"j.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, "j-out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         "AIFF"},
    };
    constexpr int kFrames = 5000;
    for (const Case& c : cases) {
        rendertest::writeFloats(file(c.input), c.inputFormat, c.channels, c.rate,
                                rendertest::noise(std::size_t(kFrames) * std::size_t(c.channels), 0.7f, 11));
        std::vector<std::string> args = {c.input, c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = render(args);
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.output << ":\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Wrote ") + c.output), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << c.output;
        const Sound out = rendertest::readSound(file(c.output));
        EXPECT_EQ(out.format, c.outputFormat) << c.output;
        EXPECT_EQ(out.frames, kFrames) << c.output;
        EXPECT_EQ(out.channels, c.channels) << c.output;
        EXPECT_EQ(out.sampleRate, c.rate) << c.output;
    }
}

// Every 16-bit value in, with the bands off: the effect reads x / 32768 and
// writes y x 32767, so from 16385 up and from -16384 down a sample comes out
// one step nearer to zero, and every other sample as it was.
TEST_F(RenderCli, Int16WithEveryBandOffStepsOnlyTheTopHalfTowardsZero)
{
    const std::vector<short> in = everyInt16();
    rendertest::writeShorts(file("every.wav"), kWav16, 1, 44100, in);
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--quality", "0", "--span", "0.3", "--chunk", "1000"},
        {"--quality", "1", "--span", "0.25", "--chunk", "7"},
    };
    for (const auto& options : runs) {
        std::vector<std::string> args = {"every.wav", "out.wav", "--set", "band1.enabled=off"};
        args.insert(args.end(), options.begin(), options.end());
        render(args);
        const Sound out = rendertest::readSound(file("out.wav"));
        ASSERT_EQ(out.shorts.size(), in.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const int x = in[i];
            const int expected = x >= 16385 ? x - 1 : x <= -16384 ? x + 1 : x;
            EXPECT_EQ(out.shorts[i], expected) << "input " << x;
            changed += out.shorts[i] != x ? 1 : 0;
        }
        EXPECT_EQ(changed, 16383u + 16385u);
    }
}

// At quality -1 the effect copies; -32768, the host's marker of an unwritten
// int16 sample, comes through as it is and is no fault.
TEST_F(RenderCli, PassThroughCopiesEvenTheHostsUnwrittenMarker)
{
    const std::vector<short> in = everyInt16();
    rendertest::writeShorts(file("every.wav"), kWav16, 1, 44100, in);
    const RunResult r = render({"every.wav", "out.wav", "--quality", "-1", "--span", "0.5"});
    EXPECT_NE(r.out.find("Host checks: no problems"), std::string::npos) << r.out;
    EXPECT_TRUE(rendertest::readSound(file("out.wav")).shorts == in);
}

// Float input holding the host's marker of an unwritten sample (and the
// NaNs just above it): the marker moves out of its way, nothing is blamed.
TEST_F(RenderCli, FloatInputHoldingTheHostsMarkerIsNoFault)
{
    std::vector<float> in = rendertest::noise(2 * 100000, 0.5f, 41);
    for (int i = 0; i < 30; ++i) {
        const uint32_t bits = 0x7fe0deadu + uint32_t(i % 3);
        std::memcpy(&in[std::size_t(70000 + 1001 * i)], &bits, 4);
    }
    rendertest::writeFloats(file("in.wav"), kWavFloat, 2, 44100, in);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--quality", "-1"}, {"--quality", "0", "--span", "0.5"}, {}}) {
        std::vector<std::string> args = {"in.wav", "out.wav"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = render(args);
        EXPECT_NE(r.out.find("Host checks: no problems"), std::string::npos) << r.out;
    }
    render({"in.wav", "out.wav", "--quality", "-1"});
    const Sound out = rendertest::readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_EQ(std::memcmp(out.floats.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST_F(RenderCli, FloatWithEveryBandOffIsBitIdentical)
{
    // Beyond full scale too: float samples are neither clamped nor scaled.
    const std::vector<float> in = rendertest::noise(2 * 30000, 2.5f, 5);
    rendertest::writeFloats(file("in.wav"), kWavFloat, 2, 44100, in);
    render({"in.wav", "out.wav", "--set", "band1.enabled=off", "--span", "0.2", "--chunk", "999"});
    const Sound out = rendertest::readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_EQ(std::memcmp(out.floats.data(), in.data(), in.size() * sizeof(float)), 0);
}

// A sine at the band's real centre (a setting of f Hz lies at f / 0.98 Hz)
// comes out multiplied by the band's gain 4^(boost / 100).
TEST_F(RenderCli, ABandMultipliesASineAtItsCentreByItsGain)
{
    const std::vector<float> in = rendertest::sine(1000.0 / 0.98, 0.2, 44100, 44100.0);
    rendertest::writeFloats(file("sine.wav"), kWavFloat, 1, 44100, in);
    struct Case {
        const char* boost;
        double gain;
    } cases[] = {{"50", 2.0},   {"100", 4.0}, {"-100", 0.25}, {"0", 1.0}, {"-50", 0.5},
                 // In decibels, the gain by the decibel's definition.
                 {"6dB", std::pow(10.0, 6.0 / 20.0)}, {"-9.5dB", std::pow(10.0, -9.5 / 20.0)}};
    for (const Case& c : cases) {
        render({"sine.wav", "out.wav", "--set", std::string("band1.boost=") + c.boost});
        const Sound out = rendertest::readSound(file("out.wav"));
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
    const std::vector<float> in = rendertest::sine(1000.0 / 0.98, 0.2, 44100, 44100.0);
    rendertest::writeFloats(file("sine.wav"), kWavFloat, 1, 44100, in);
    render({"sine.wav", "out.wav", "--key", "band1.boost=0:0,0.4:0,0.6:100,1:100", "--chunk", "441"});
    const Sound out = rendertest::readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_NEAR(rms(out.floats, 1, 0, 8820, 17640) / rms(in, 1, 0, 8820, 17640), 1.0, 0.01) << "0.2 to 0.4 s";
    EXPECT_NEAR(rms(out.floats, 1, 0, 30870, 44100) / rms(in, 1, 0, 30870, 44100), 4.0, 0.04) << "0.7 to 1 s";
}

// At quality 1 every run starts from a kept state or from the first sample,
// so spans and chunks change nothing while the settings stay.
TEST_F(RenderCli, SpansAndChunksAtBestQualityGiveTheOneRenderOutput)
{
    rendertest::writeFloats(file("in.wav"), kWavFloat, 2, 44100, rendertest::noise(2 * 88200, 0.5f, 9));
    const std::vector<std::string> settings = {"--set", "band3.enabled=on", "--set", "band2.enabled=on",
                                               "--set", "band2.boost=-80"};
    std::vector<std::string> whole = {"in.wav", "whole.wav"};
    whole.insert(whole.end(), settings.begin(), settings.end());
    render(whole);
    std::vector<std::string> pieces = {"in.wav", "pieces.wav", "--span", "0.25", "--chunk", "777"};
    pieces.insert(pieces.end(), settings.begin(), settings.end());
    const RunResult r = render(pieces);
    EXPECT_NE(r.out.find("spans 8,"), std::string::npos) << r.out;
    const Sound a = rendertest::readSound(file("whole.wav"));
    const Sound b = rendertest::readSound(file("pieces.wav"));
    ASSERT_EQ(a.floats.size(), b.floats.size());
    EXPECT_EQ(std::memcmp(a.floats.data(), b.floats.data(), a.floats.size() * sizeof(float)), 0);
}

// The work the host asked for: at quality 0 each span reaches 2205 frames
// (0.05 s) back; at quality 1 back to sample 0 while no state is kept, and
// none is kept from the layer's first second.
TEST_F(RenderCli, TheSummaryCountsFramesFilteredAgainstFramesWritten)
{
    rendertest::writeFloats(file("in.wav"), kWavFloat, 1, 44100, rendertest::noise(44100, 0.5f, 2));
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

TEST_F(RenderCli, ErrorsAreOneLineAndLeaveTheInputAlone)
{
    rendertest::writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 1234));
    rendertest::writeFloats(file("float.wav"), kWavFloat, 1, 44100, rendertest::noise(3000, 0.5f, 1));
    rendertest::writeFloats(file("pcm24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100,
                            rendertest::noise(3000, 0.5f, 1));
    std::ofstream(file("text.wav")) << "not a sound file\n";
    std::filesystem::create_directories(file("sub"));
    std::filesystem::create_symlink("in.wav", file("link.wav"));
    std::filesystem::create_hard_link(file("in.wav"), file("hard.wav"));
    const std::vector<unsigned char> original = rendertest::fileBytes(file("in.wav"));

    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message;  // part of the one line on stderr
    } cases[] = {
        {{"missing.wav", "out.wav"}, 3, "vthost render: error: missing.wav: no such file"},
        {{"text.wav", "out.wav"}, 3, "vthost render: error: text.wav: "},
        {{"in.wav", "out.wav", "--frobnicate"}, 2, "vthost render: error: unknown option \"--frobnicate\" (try vthost render --help)"},
        {{"in.wav"}, 2, "expected [PLUGIN] IN OUT"},
        {{"in.wav", "out.wav", "--set", "band2.frequency=30000"}, 2,
         "vthost render: error: --set band2.frequency=30000: 30000 is out of range 1 .. 21609"},
        {{"in.wav", "out.wav", "--set", "band1.bandwidth=0"}, 2, "0 is out of range 0.1 .. 99"},
        {{"in.wav", "out.wav", "--key", "band3.boost=0:0,5:-101"}, 2, "-101 is out of range -100 .. 100 (keyframe at 5 s)"},
        {{"in.wav", "out.wav", "--key", "band1.enabled=0:on,1:off"}, 2, "band1.enabled cannot vary over time"},
        {{"in.wav", "out.wav", "--quality", "3"}, 2, "--quality 3: must be -1 (pass-through), 0 (draft) or 1 (best)"},
        {{"in.wav", "out.wav", "--span", "0.000001"}, 2, "--span 1e-06 is shorter than one sample frame at 44100 Hz"},
        {{"in.wav", "in.wav"}, 2, "in.wav: OUT is the input file, which is never written"},
        {{"in.wav", "sub/../in.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "link.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "hard.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "out.mp3"}, 11, "out.mp3: unknown file type (vthost writes .wav, .aiff, .aif and .flac)"},
        {{"float.wav", "out.flac"}, 11, "out.flac: FLAC cannot hold 32-bit float samples"},
        {{"pcm24.wav", "out.wav"}, 11, "pcm24.wav: samples encoded as \"Signed 24 bit PCM\"; choose the format to convert them to with --format"},
        {{"no-such-plugin.so", "in.wav", "out.wav"}, 3, "no-such-plugin.so"},
        {{"in.wav", "no-such-dir/out.wav"}, 12, "no-such-dir/out.wav: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = vthost(args);
        const std::string what = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
        EXPECT_EQ(r.exitCode, c.exit) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("vthost render: error: ", 0), 0u) << r.err;
        EXPECT_TRUE(rendertest::fileBytes(file("in.wav")) == original) << what << " changed the input";
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << what;
    }
}

TEST_F(RenderCli, TheProgressBarShowsOnRequestOnly)
{
    rendertest::writeFloats(file("in.wav"), kWavFloat, 2, 44100, rendertest::noise(2 * 88200, 0.5f, 4));
    const RunResult asked = render({"in.wav", "out.wav", "--progress"});
    EXPECT_EQ(asked.err.rfind("\rrendering [", 0), 0u) << asked.err;
    EXPECT_NE(asked.err.find("[########################################] 100%"), std::string::npos) << asked.err;
    EXPECT_EQ(lineCount(asked.err), 1u) << "the bar ends its one line";

    // Not a terminal: no bar unless asked; and no reports at quality -1, so no bar.
    EXPECT_EQ(render({"in.wav", "out.wav"}).err, "");
    EXPECT_EQ(render({"in.wav", "out.wav", "--progress", "--no-progress"}).err, "");
    EXPECT_EQ(render({"in.wav", "out.wav", "--progress", "--quality", "-1"}).err, "");
}

TEST_F(RenderCli, WhatTheHostCatchesFailsTheRenderAndWritesNothing)
{
    rendertest::writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, -300));
    struct Case {
        const char* fixture;
        int exit;
        const char* report;   // part of the standard output
        const char* message;  // part of the one line on stderr
    } cases[] = {
        {FIXTURE_LEAK, 10, "handle #", "the plug-in broke 1 host rule (listed above); out.wav not written"},
        {FIXTURE_UNWRITTEN, 10, "left 1 samples unwritten", "the plug-in broke 1 host rule (listed above)"},
        {FIXTURE_OVERRUN, 10, "outside the output span", "the plug-in broke 1 host rule (listed above)"},
        {FIXTURE_FAILS, 9, "Host checks: no problems", "AudioRender of 0..5000 returned 514 (output span 0..5000); out.wav not written"},
    };
    for (const Case& c : cases) {
        const RunResult r = vthost({"render", c.fixture, "in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, c.exit) << c.fixture << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.fixture << ":\n" << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.fixture << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << c.fixture;
    }
    // The same library with its faults left out renders cleanly: the cases above fail for their fault alone.
    const RunResult clean = vthost({"render", FIXTURE_NONE, "in.wav", "out.wav"});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
}

// A plug-in that crashes, aborts or ends the process, at load or in a
// command, or a library cut short: a status of its own, one line saying
// how, never success, and nothing written.
TEST_F(RenderCli, APlugInThatEndsTheProcessFailsTheRenderSayingHow)
{
    rendertest::writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, -300));
    struct Case {
        const char* fixture;
        int exit;
        const char* message;  // the end of the one line on stderr
    } cases[] = {
        {FIXTURE_EXITS, 14, "the plug-in ended the process from inside GlobalSetup with exit status 0 before vthost had its answer"},
        {FIXTURE_ABORTS, 14, "the plug-in crashed in GlobalSetup: the process was killed by signal 6 (Aborted)"},
        {FIXTURE_CRASHES, 14, "the plug-in crashed in GlobalSetup: the process was killed by signal 11 (Segmentation fault)"},
        {FIXTURE_CRASHES_AT_LOAD, 14,
         "the plug-in crashed while loading the library: the process was killed by signal 11 (Segmentation fault)"},
        {FIXTURE_TRUNCATED, 5, "but file has only 4096 bytes; out.wav not written"},
    };
    for (const Case& c : cases) {
        const RunResult r = vthost({"render", c.fixture, "in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, c.exit) << c.fixture << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.rfind("vthost render: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos) << c.fixture << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << c.fixture;
    }
}

TEST_F(RenderCli, TheDemoWritesItsFilesAndIsTheRenderItPrints)
{
    const RunResult r = vthost({"demo", "--out", "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"demo/demo-input.wav", "demo/demo-output.wav", "demo/demo-graph.png"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << " not named in:\n" << r.out;

    const Sound in = rendertest::readSound(file("demo/demo-input.wav"));
    const Sound out = rendertest::readSound(file("demo/demo-output.wav"));
    for (const Sound* s : {&in, &out}) {
        EXPECT_EQ(s->format, kWav16);
        EXPECT_EQ(s->frames, 441000);
        EXPECT_EQ(s->channels, 2);
        EXPECT_EQ(s->sampleRate, 44100);
    }
    EXPECT_FALSE(in.shorts == out.shorts) << "the bands changed nothing";
    const std::vector<unsigned char> png = rendertest::fileBytes(file("demo/demo-graph.png"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    // The command it prints makes the same file.
    const std::string marker = "The same render by hand: vthost render ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> args = {"render"};
    std::string word;
    for (char ch : r.out.substr(at + marker.size(), r.out.find('\n', at) - at - marker.size()) + " ") {
        if (ch != ' ') {
            word += ch;
        } else if (!word.empty()) {
            args.push_back(word == "demo/demo-output.wav" ? "again.wav" : word);
            word.clear();
        }
    }
    const RunResult again = vthost(args);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(rendertest::fileBytes(file("again.wav")) == rendertest::fileBytes(file("demo/demo-output.wav")));
}

// The names in the test's directory, vthost's caught output aside.
std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "vthost.stdout" && name != "vthost.stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A render that fails in any way, before or after it has written frames,
// leaves an existing OUT byte for byte as it was and no file beside it; a
// clean one replaces OUT and keeps its permissions.
TEST_F(RenderCli, AFailedRenderLeavesAnExistingOutAsItWasAndNothingBeside)
{
    constexpr int kFrames = 3 * 44100;
    const std::vector<float> noise = rendertest::noise(2 * kFrames, 0.5f, 12);
    rendertest::writeFloats(file("in.wav"), kWav16, 2, 44100, noise);
    // libsndfile takes a FLAC file's length from its header and fails reading past the cut.
    rendertest::writeFloats(file("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise);
    const std::vector<unsigned char> flac = rendertest::fileBytes(file("whole.flac"));
    std::ofstream(file("cut.flac"), std::ios::binary).write(reinterpret_cast<const char*>(flac.data()),
                                                             std::streamsize(flac.size() / 2));
    const std::vector<std::string> present = {"cut.flac", "in.wav", "out.wav", "whole.flac"};

    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint64_t fileLimit;  // bytes any file may grow to; 0 no limit
        int exit;
        const char* message;
    } cases[] = {
        {"a host rule broken", {FIXTURE_UNWRITTEN, "in.wav", "out.wav"}, 0, 10, "host rules (listed above); out.wav not written"},
        {"a command failed", {FIXTURE_FAILS, "in.wav", "out.wav"}, 0, 9, "returned 514"},
        {"a read error mid-way", {"cut.flac", "out.wav"}, 0, 3, "cut.flac: read "},
        {"a write error mid-way", {"in.wav", "out.wav"}, 100000, 12, "out.wav: File too large; out.wav not written"},
    };
    for (const Case& c : cases) {
        std::ofstream(file("out.wav")) << "the output of an earlier render\n";
        const std::vector<unsigned char> before = rendertest::fileBytes(file("out.wav"));
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = rendertest::runVthost(args, dir, rendertest::RunSetup{"/dev/null", c.fileLimit});
        EXPECT_EQ(r.exitCode, c.exit) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << c.what << ": " << r.err;
        EXPECT_TRUE(rendertest::fileBytes(file("out.wav")) == before) << c.what << " touched out.wav";
        EXPECT_EQ(filesIn(dir), present) << c.what;
    }

    std::filesystem::permissions(file("out.wav"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    render({"in.wav", "out.wav"});
    EXPECT_EQ(rendertest::readSound(file("out.wav")).frames, kFrames);
    EXPECT_EQ(std::filesystem::status(file("out.wav")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(filesIn(dir), present);
}

// A render ended from outside (a signal) or by the plug-in itself (exit)
// half-way through leaves an existing OUT as it was and no file beside it.
TEST_F(RenderCli, ARenderEndedHalfWayLeavesNothingBehind)
{
    rendertest::writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 200000, -300));
    const std::vector<std::string> present = {"in.wav", "out.wav"};
    std::ofstream(file("out.wav")) << "the output of an earlier render\n";
    const std::vector<unsigned char> before = rendertest::fileBytes(file("out.wav"));

    // exit(0), abort() or a crash inside GlobalSetup, with the temporary file made.
    for (const char* fixture : {FIXTURE_EXITS, FIXTURE_ABORTS, FIXTURE_CRASHES}) {
        EXPECT_EQ(vthost({"render", fixture, "in.wav", "out.wav"}).exitCode, 14) << fixture;
        EXPECT_TRUE(rendertest::fileBytes(file("out.wav")) == before) << fixture;
        EXPECT_EQ(filesIn(dir), present) << fixture;
    }

    // Held in the second AudioRender, with the first chunk written; then
    // either the process that renders (vthost's child, which runs the verb)
    // or vthost itself, which passes the signal on, is terminated.
    for (const bool signalVthost : {false, true}) {
        SCOPED_TRACE(signalVthost ? "vthost terminated" : "its child terminated");
        const pid_t pid = fork();
        if (pid == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(126);
            execl(VTHOST_PATH, VTHOST_PATH, "render", FIXTURE_HALTS, "in.wav", "out.wav", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        bool written = false;
        for (int i = 0; i < 2000 && !written; ++i) {
            for (const std::string& name : filesIn(dir))
                if (name.starts_with(".out.wav.vthost-") && std::filesystem::file_size(file(name)) > 65536)
                    written = true;
            if (!written) usleep(5000);
        }
        EXPECT_TRUE(written) << "the first chunk never reached the temporary file";
        const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        pid_t renderer = 0;
        std::ifstream(task) >> renderer;
        ASSERT_GT(renderer, 0) << "no child process under " << task;
        kill(signalVthost ? pid : renderer, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_TRUE(rendertest::fileBytes(file("out.wav")) == before);
        EXPECT_EQ(filesIn(dir), present);
    }
}

// Whether OUT can be written is known before the plug-in is loaded, and a
// file whose frames lie beyond the host's signed 32-bit sample positions is
// refused as soon as it is opened, not part-way through.
TEST_F(RenderCli, WhatCannotBeDoneIsRefusedBeforeTheRender)
{
    rendertest::writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 100));
    std::filesystem::create_directories(file("sub.wav"));
    // 8-bit mono WAV whose data chunk claims 4294967040 frames, sparse on disk.
    const uint32_t dataBytes = 0xffffff00u;
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string header = "RIFF" + le32(dataBytes + 36) + "WAVEfmt " + le32(16);
    header += std::string{1, 0, 1, 0} + le32(8000) + le32(8000) + std::string{1, 0, 8, 0};
    header += "data" + le32(dataBytes);
    std::ofstream(file("long.wav"), std::ios::binary) << header;
    std::filesystem::resize_file(file("long.wav"), header.size() + dataBytes);

    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {{"in.wav", "no-such-dir/out.wav"}, 12, "no-such-dir/out.wav: cannot create a file in no-such-dir: "},
        {{"in.wav", "sub.wav"}, 12, "sub.wav: exists and is no regular file"},
        {{"long.wav", "out.wav"}, 11, "long.wav: 4294967040 frames, more than the host's 32-bit sample positions reach"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = vthost(args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.out.find("Plug-in:"), std::string::npos) << "got as far as the plug-in:\n" << r.out;
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav", "long.wav", "sub.wav"}));
}

// A file cut short after its header was written: libsndfile reads the
// frames present, and vthost says how many the header claimed.
TEST_F(RenderCli, AShortFileIsAWarningOrWithStrictAnError)
{
    for (const char* name : {"short.wav", "short.aiff"}) {
        const int format = std::string(name).ends_with(".wav") ? kWav16 : SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        rendertest::writeShorts(file("whole"), format, 2, 44100, std::vector<short>(2 * 3000, 1000));
        const std::vector<unsigned char> bytes = rendertest::fileBytes(file("whole"));
        // The samples end the file: cutting 2000 frames of 4 bytes leaves 1000.
        std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size() - 2000 * 4));
        const RunResult warned = render({name, "out.wav"});
        EXPECT_EQ(warned.err, std::string("vthost render: warning: ") + name +
                                  ": its header claims 3000 frames, it holds 1000; rendering those\n");
        EXPECT_EQ(rendertest::readSound(file("out.wav")).frames, 1000) << name;
        std::filesystem::remove(file("out.wav"));

        const RunResult strict = vthost({"render", name, "out.wav", "--strict"});
        EXPECT_EQ(strict.exitCode, 3) << strict.out << strict.err;
        EXPECT_EQ(strict.err, std::string("vthost render: error: ") + name +
                                  ": its header claims 3000 frames, it holds 1000 (--strict)\n");
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << name;
    }
    // A whole file is no warning.
    EXPECT_EQ(render({"whole", "out.wav", "--strict"}).err, "");
}

// The summary's levels: per channel the peak and the samples clipped, which
// a count over the written file must match.
TEST_F(RenderCli, TheSummaryCountsClippedSamplesPerChannel)
{
    // Left a full-scale sine at the band's centre, right quiet.
    const std::vector<float> loud = rendertest::sine(1000.0 / 0.98, 0.9, 44100, 44100.0);
    std::vector<float> stereo;
    for (float x : loud) stereo.insert(stereo.end(), {x, x * 0.01f});
    rendertest::writeFloats(file("s16.wav"), kWav16, 2, 44100, stereo);
    rendertest::writeFloats(file("f32.wav"), kWavFloat, 2, 44100, stereo);
    for (const char* name : {"s16.wav", "f32.wav"}) {
        const bool isFloat = std::string(name) == "f32.wav";
        const RunResult r = render({name, "out.wav", "--set", "band1.boost=100"});
        const Sound out = rendertest::readSound(file("out.wav"));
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

// Sound files as users hand them over: through a pipe on the standard
// input or output, a FIFO, a WAV naming its speakers.
TEST_F(RenderCli, PipesFifosAndSpeakerPositions)
{
    rendertest::writeFloats(file("in.wav"), kWav16, 2, 48000, rendertest::noise(2 * 30000, 0.5f, 31));
    const std::vector<std::string> spans = {"--quality", "0", "--span", "0.1"};  // each span reads back
    std::vector<std::string> args = {"render", "in.wav", "file.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    ASSERT_EQ(vthost(args).exitCode, 0);
    const std::vector<unsigned char> expected = rendertest::fileBytes(file("file.wav"));

    args = {"render", "-", "piped.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    RunResult r = rendertest::runVthost(args, dir, rendertest::RunSetup{file("in.wav"), 0});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(rendertest::fileBytes(file("piped.wav")) == expected) << "from the standard input";

    // The sound alone on the standard output, the report on the standard error.
    r = vthost({"render", "in.wav", "-", "--quality", "0", "--span", "0.1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == expected) << "to the standard output";
    EXPECT_NE(r.err.find("Wrote the standard output\n"), std::string::npos) << r.err;

    // A FIFO is opened once; with no program writing to it the render gives up.
    ASSERT_EQ(mkfifo(file("fifo.wav").c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const std::vector<unsigned char> bytes = rendertest::fileBytes(file("in.wav"));
        const int fd = open(file("fifo.wav").c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : 1);
    }
    args = {"render", "fifo.wav", "fifo-out.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    r = vthost(args);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(rendertest::fileBytes(file("fifo-out.wav")) == expected) << "through a FIFO";
    r = vthost({"render", "fifo.wav", "nobody.wav"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(r.err, "vthost render: error: fifo.wav: nothing came through it within 10 s (no program writes to it?)\n");
    EXPECT_FALSE(std::filesystem::exists(file("nobody.wav")));

    // 5.1 as WAVE_FORMAT_EXTENSIBLE: the speaker positions and the rate stay.
    SF_INFO info{};
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    info.channels = 6;
    info.samplerate = 96000;
    SNDFILE* six = sf_open(file("six.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(six, nullptr);
    int positions[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                        SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    ASSERT_EQ(sf_command(six, SFC_SET_CHANNEL_MAP_INFO, positions, sizeof positions), SF_TRUE);
    const std::vector<short> samples(6 * 2000, 500);
    sf_writef_short(six, samples.data(), 2000);
    sf_close(six);
    render({"six.wav", "six-out.wav"});
    SF_INFO outInfo{};
    SNDFILE* out = sf_open(file("six-out.wav").c_str(), SFM_READ, &outInfo);
    ASSERT_NE(out, nullptr);
    int kept[6] = {};
    EXPECT_EQ(sf_command(out, SFC_GET_CHANNEL_MAP_INFO, kept, sizeof kept), SF_TRUE);
    sf_close(out);
    EXPECT_EQ(std::vector<int>(kept, kept + 6), std::vector<int>(positions, positions + 6));
    EXPECT_EQ(outInfo.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
    EXPECT_EQ(outInfo.samplerate, 96000);
    EXPECT_EQ(outInfo.frames, 2000);
}

// FNV-1a over the samples a file holds, as libsndfile reads them: shorts
// for integer files, floats for float files.
uint64_t sampleHash(const Sound& sound)
{
    const bool isFloat = (sound.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const auto* bytes = isFloat ? reinterpret_cast<const unsigned char*>(sound.floats.data())
                                : reinterpret_cast<const unsigned char*>(sound.shorts.data());
    const std::size_t size = isFloat ? sound.floats.size() * sizeof(float) : sound.shorts.size() * sizeof(short);
    uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

// The outputs of three seconds of stereo noise through three bands, as the
// whole-layer render of vthost before its files were streamed wrote them:
// the hashes were recorded from that build's output files. A change in how
// the files are read, cut into commands or written shows here.
TEST_F(RenderCli, OutputsAreThoseOfTheWholeLayerRender)
{
    constexpr int kFrames = 3 * 44100;
    const std::vector<float> noise = rendertest::noise(2 * kFrames, 0.8f, 21);
    rendertest::writeFloats(file("f32.wav"), kWavFloat, 2, 44100, noise);
    rendertest::writeFloats(file("s16.wav"), kWav16, 2, 44100, noise);
    rendertest::writeFloats(file("s8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100, noise);
    rendertest::writeFloats(file("s24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, noise);
    const std::vector<std::string> bands = {
        "--set", "band1.boost=80",        "--set", "band2.enabled=on", "--set", "band2.frequency=3000",
        "--set", "band2.boost=-60",       "--set", "band3.enabled=on", "--set", "band3.frequency=9000",
        "--set", "band3.bandwidth=30"};
    struct Case {
        const char* input;
        std::vector<std::string> options;
        uint64_t hash;
    } cases[] = {
        {"s16.wav", {}, 0x6f601297bca8d832},
        {"f32.wav", {}, 0x7c4fb8dda910b1af},
        {"s8.wav", {}, 0x1dbee8141a04c79c},
        {"s16.wav", {"--quality", "0"}, 0x6f601297bca8d832},
        {"f32.wav", {"--quality", "0"}, 0x7c4fb8dda910b1af},
        {"s8.wav", {"--quality", "0"}, 0x1dbee8141a04c79c},
        {"f32.wav", {"--span", "0.25", "--chunk", "777"}, 0x7c4fb8dda910b1af},
        {"s16.wav", {"--quality", "0", "--span", "0.1"}, 0x6f601297bca8d832},
        {"f32.wav", {"--quality", "0", "--span", "0.1", "--chunk", "1000"}, 0x7c4fb8dda910b1af},
        {"f32.wav", {"--key", "band1.boost=0:0,1:100,3:-50", "--chunk", "441"}, 0xdef397d3ee8fc1aa},
        {"s16.wav", {"--format", "f32"}, 0xeb7a9899b9fe273d},
        {"f32.wav", {"--format", "s8", "--quality", "0"}, 0x3494c1c755594089},
        {"s16.wav", {"--quality", "-1"}, 0x0cf523d383206372},
        {"s24.wav", {"--format", "f32"}, 0xbb86927a7d2faa82},
        {"s8.wav", {"--format", "f32", "--quality", "0"}, 0xd935a0185da30980},
        {"s24.wav", {"--format", "s16", "--quality", "0"}, 0x3e74e8c502e38e6d},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.input, "out.wav"};
        args.insert(args.end(), bands.begin(), bands.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        render(args);
        std::string what = c.input;
        for (const std::string& o : c.options) what += " " + o;
        const Sound out = rendertest::readSound(file("out.wav"));
        EXPECT_EQ(out.frames, kFrames) << what;
        EXPECT_EQ(sampleHash(out), c.hash) << what << ": 0x" << std::hex << sampleHash(out);
    }
}

}  // namespace
