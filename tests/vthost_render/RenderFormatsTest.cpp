// What vthost render reads and writes: the containers (lossy ones too) and sample formats,
// samples at their extremes, a file cut short, pipes, FIFOs and speaker
// positions, and outputs hashed from the render before files were streamed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Mono 16-bit samples holding every value from -32768 to 32767 once.
std::vector<short> everyInt16()
{
    std::vector<short> values(65536);
    for (int i = 0; i < 65536; ++i) values[std::size_t(i)] = short(i - 32768);
    return values;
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
        {"k.wav", kWav16, 2, 44100, "k-out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16, "Output: k-out.caf: CAF"},
        {"l.wav", kWavFloat, 2, 44100, "l-out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_FLOAT, "Output: l-out.w64: W64"},
        {"m.wav", kWav16, 2, 44100, "m-out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         "Output: m-out.ogg: Ogg Vorbis, Vorbis; lossy: "},
        {"n.wav", kWavFloat, 1, 48000, "n-out.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS, "Ogg Opus, Opus; lossy: "},
        {"o.wav", kWav16, 2, 44100, "o-out.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3, MPEG Layer III; lossy: "},
    };
    constexpr int kFrames = 5000;
    for (const Case& c : cases) {
        writeFloats(file(c.input), c.inputFormat, c.channels, c.rate,
                                noise(std::size_t(kFrames) * std::size_t(c.channels), 0.7f, 11));
        std::vector<std::string> args = {c.input, c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = render(args);
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.output << ":\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Wrote ") + c.output), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << c.output;
        const Sound out = readSound(file(c.output));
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
    writeShorts(file("every.wav"), kWav16, 1, 44100, in);
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--quality", "0", "--span", "0.3", "--chunk", "1000"},
        {"--quality", "1", "--span", "0.25", "--chunk", "7"},
    };
    for (const auto& options : runs) {
        std::vector<std::string> args = {"every.wav", "out.wav", "--set", "band1.enabled=off"};
        args.insert(args.end(), options.begin(), options.end());
        render(args);
        const Sound out = readSound(file("out.wav"));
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
    writeShorts(file("every.wav"), kWav16, 1, 44100, in);
    const RunResult r = render({"every.wav", "out.wav", "--quality", "-1", "--span", "0.5"});
    EXPECT_NE(r.out.find("Host checks: no problems"), std::string::npos) << r.out;
    EXPECT_TRUE(readSound(file("out.wav")).shorts == in);
}

// Float input holding the host's marker of an unwritten sample (and the
// NaNs just above it): the marker moves out of its way, nothing is blamed.
TEST_F(RenderCli, FloatInputHoldingTheHostsMarkerIsNoFault)
{
    std::vector<float> in = noise(2 * 100000, 0.5f, 41);
    for (int i = 0; i < 30; ++i) {
        const uint32_t bits = 0x7fe0deadu + uint32_t(i % 3);
        std::memcpy(&in[std::size_t(70000 + 1001 * i)], &bits, 4);
    }
    writeFloats(file("in.wav"), kWavFloat, 2, 44100, in);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--quality", "-1"}, {"--quality", "0", "--span", "0.5"}, {}}) {
        std::vector<std::string> args = {"in.wav", "out.wav"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = render(args);
        EXPECT_NE(r.out.find("Host checks: no problems"), std::string::npos) << r.out;
    }
    render({"in.wav", "out.wav", "--quality", "-1"});
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_EQ(std::memcmp(out.floats.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST_F(RenderCli, FloatWithEveryBandOffIsBitIdentical)
{
    // Beyond full scale too: float samples are neither clamped nor scaled.
    const std::vector<float> in = noise(2 * 30000, 2.5f, 5);
    writeFloats(file("in.wav"), kWavFloat, 2, 44100, in);
    render({"in.wav", "out.wav", "--set", "band1.enabled=off", "--span", "0.2", "--chunk", "999"});
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.floats.size(), in.size());
    EXPECT_EQ(std::memcmp(out.floats.data(), in.data(), in.size() * sizeof(float)), 0);
}

// Inputs of more than 16 bits render as float32 without --format: 24-bit
// integers exactly (each is a float), 32-bit integers and doubles rounded
// to the nearest float, which one line says; --format still chooses.
TEST_F(RenderCli, HighResolutionInputsRenderAsFloat)
{
    // Samples finer than a float's 24 bits.
    const std::vector<float> coarse = noise(2 * 4000, 0.7f, 8);
    std::vector<double> samples(coarse.size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = double(coarse[i]) + std::ldexp(double(i % 5), -36);
    struct Case {
        const char* name;
        int minor;
        bool rounded;
    } cases[] = {
        {"pcm24.wav", SF_FORMAT_PCM_24, false},
        {"pcm32.wav", SF_FORMAT_PCM_32, true},
        {"double.wav", SF_FORMAT_DOUBLE, true},
    };
    for (const Case& c : cases) {
        writeDoubles(file(c.name), SF_FORMAT_WAV | c.minor, 2, 44100, samples);
        const RunResult r = render({c.name, "out.wav", "--set", "band1.enabled=off"});
        EXPECT_NE(r.out.find("samples as f32"), std::string::npos) << c.name << ":\n" << r.out;
        EXPECT_EQ(r.out.find("samples taken as 32-bit float: rounded to its 24-bit precision\n") != std::string::npos,
                  c.rounded)
            << c.name << ":\n" << r.out;
        const Sound out = readSound(file("out.wav"));
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << c.name;
        // Every band off passes float samples through: the output is each
        // input sample as libsndfile decodes it, rounded to the nearest float.
        const std::vector<double> in = readDoubles(file(c.name));
        ASSERT_EQ(out.floats.size(), in.size()) << c.name;
        std::size_t differing = 0, inexact = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float nearest = float(in[i]);
            differing += std::memcmp(&out.floats[i], &nearest, sizeof nearest) != 0;
            inexact += double(nearest) != in[i];
        }
        EXPECT_EQ(differing, 0u) << c.name;
        EXPECT_EQ(inexact != 0, c.rounded) << c.name << ": " << inexact << " samples a float does not hold";
    }
    const RunResult chosen = render({"double.wav", "s16.wav", "--format", "s16"});
    EXPECT_EQ(readSound(file("s16.wav")).format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(chosen.out.find("rounded to its 24-bit precision"), std::string::npos) << chosen.out;
}

// A file cut short after its header was written: libsndfile reads the
// frames present, and vthost says how many the header claimed.
TEST_F(RenderCli, AShortFileIsAWarningOrWithStrictAnError)
{
    for (const char* name : {"short.wav", "short.aiff"}) {
        const int format = std::string(name).ends_with(".wav") ? kWav16 : SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        writeShorts(file("whole"), format, 2, 44100, std::vector<short>(2 * 3000, 1000));
        const std::vector<unsigned char> bytes = fileBytes(file("whole"));
        // The samples end the file: cutting 2000 frames of 4 bytes leaves 1000.
        std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size() - 2000 * 4));
        const RunResult warned = render({name, "out.wav"});
        EXPECT_EQ(warned.err, std::string("vthost render: warning: ") + name +
                                  ": its header claims 3000 frames, it holds 1000; rendering those\n");
        EXPECT_EQ(readSound(file("out.wav")).frames, 1000) << name;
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

// Sound files as users hand them over: through a pipe on the standard
// input or output, a FIFO, a WAV naming its speakers.
TEST_F(RenderCli, PipesFifosAndSpeakerPositions)
{
    writeFloats(file("in.wav"), kWav16, 2, 48000, noise(2 * 30000, 0.5f, 31));
    const std::vector<std::string> spans = {"--quality", "0", "--span", "0.1"};  // each span reads back
    std::vector<std::string> args = {"render", "in.wav", "file.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    ASSERT_EQ(vthost(args).exitCode, 0);
    const std::vector<unsigned char> expected = fileBytes(file("file.wav"));

    args = {"render", "-", "piped.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    RunResult r = runVthost(args, dir, RunSetup{file("in.wav"), 0});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fileBytes(file("piped.wav")) == expected) << "from the standard input";

    // The sound alone on the standard output, the report on the standard error.
    r = vthost({"render", "in.wav", "-", "--quality", "0", "--span", "0.1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == expected) << "to the standard output";
    EXPECT_NE(r.err.find("Wrote the standard output\n"), std::string::npos) << r.err;

    // A FIFO is opened once; with no program writing to it the render gives up.
    ASSERT_EQ(mkfifo(file("fifo.wav").c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const std::vector<unsigned char> bytes = fileBytes(file("in.wav"));
        const int fd = open(file("fifo.wav").c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : 1);
    }
    args = {"render", "fifo.wav", "fifo-out.wav"};
    args.insert(args.end(), spans.begin(), spans.end());
    r = vthost(args);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fileBytes(file("fifo-out.wav")) == expected) << "through a FIFO";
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
    writeFloats(file("f32.wav"), kWavFloat, 2, 44100, noise);
    writeFloats(file("s16.wav"), kWav16, 2, 44100, noise);
    writeFloats(file("s8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100, noise);
    writeFloats(file("s24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, noise);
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
        // A case that keys band 1's boost keys it in place of its value (once the later option won).
        if (std::find(c.options.begin(), c.options.end(), "--key") != c.options.end())
            args.erase(args.begin() + 2, args.begin() + 4);
        args.insert(args.end(), c.options.begin(), c.options.end());
        render(args);
        std::string what = c.input;
        for (const std::string& o : c.options) what += " " + o;
        const Sound out = readSound(file("out.wav"));
        EXPECT_EQ(out.frames, kFrames) << what;
        EXPECT_EQ(sampleHash(out), c.hash) << what << ": 0x" << std::hex << sampleHash(out);
    }
}

}  // namespace
}  // namespace rendertest
