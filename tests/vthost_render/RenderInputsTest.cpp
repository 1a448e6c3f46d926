// What vthost render reads: each container and encoding libsndfile
// decodes, made here by independent encoders (ffmpeg and sox), found by
// content whatever the name, rendered with the frames and rate libsndfile
// reports; and the headers that claim less than the file holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Runs a shell command line in dir; its output goes to dir/tool.log.
void runTool(const std::filesystem::path& dir, const std::string& line)
{
    const std::string command = "cd '" + dir.string() + "' && " + line + " >>tool.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << line << " failed (ffmpeg and sox come with scripts/install-deps.sh test)";
}

TEST_F(RenderCli, EveryEncodingLibsndfileDecodesRendersWithItsFramesAndRate)
{
    // Stereo, 44100 Hz, 16-bit: a tone in noise.
    constexpr int kFrames = 20000;
    std::vector<float> samples = noise(2 * kFrames, 0.1f, 3);
    const std::vector<float> tone = sine(440.0, 0.5, kFrames, 44100.0);
    for (int f = 0; f < kFrames; ++f) samples[std::size_t(2 * f)] += tone[std::size_t(f)];
    writeFloats(file("source.wav"), kWav16, 2, 44100, samples);

    constexpr int kFloat = SF_FORMAT_FLOAT, kPcm16 = SF_FORMAT_PCM_16;
    struct Case {
        const char* name;
        const char* encoder;  // the command that makes name from source.wav
        const char* format;   // --format, for encodings of no type of their own, or ""
        const char* printed;  // what the Input lines say of it
        int outputMinor;      // the encoding rendered: float for what is decoded to float
    } cases[] = {
        {"vorbis.ogg", "ffmpeg -v error -y -i source.wav -c:a libvorbis vorbis.ogg", "", "lossy Vorbis: decoded to 32-bit float samples", kFloat},
        {"opus.opus", "ffmpeg -v error -y -i source.wav -c:a libopus opus.opus", "", "lossy Opus: decoded to 32-bit float samples", kFloat},
        {"gapless.mp3", "ffmpeg -v error -y -i source.wav -c:a libmp3lame gapless.mp3", "", "lossy MPEG Layer III", kFloat},
        {"plain.mp3", "ffmpeg -v error -y -i source.wav -c:a libmp3lame -write_xing 0 plain.mp3", "",
         "no gapless header: libsndfile estimated", kFloat},
        // Found by content: an Ogg Vorbis file named .wav.
        {"ogg-named.wav", "cp vorbis.ogg ogg-named.wav", "", "Input:  ogg-named.wav: Ogg, Vorbis", kFloat},
        {"apple.caf", "sox source.wav apple.caf", "", "Input:  apple.caf: CAF, Signed 16 bit PCM", kPcm16},
        {"sony.w64", "sox source.wav sony.w64", "", "Input:  sony.w64: W64, Signed 16 bit PCM", kPcm16},
        {"sun.au", "sox source.wav sun.au", "", "Input:  sun.au: AU, Signed 16 bit PCM", kPcm16},
        {"broadcast.wav", "ffmpeg -v error -y -i source.wav -rf64 always broadcast.wav", "", "Input:  broadcast.wav: RF64", kPcm16},
        {"pcm24.wav", "sox source.wav -b 24 pcm24.wav", "f32", "Signed 24 bit PCM", kFloat},
        {"pcm32.caf", "sox source.wav -b 32 pcm32.caf", "f32", "CAF, Signed 32 bit PCM", kFloat},
    };
    for (const Case& c : cases) {
        runTool(dir, c.encoder);
        std::vector<std::string> args = {c.name, "out.wav", "--quality", "-1"};
        if (*c.format != '\0') args.insert(args.end(), {"--format", c.format});
        const RunResult r = render(args);
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.name << ":\n" << r.out;
        // What libsndfile decodes, to the end, whatever the header or estimate said.
        const Sound in = decodeSound(file(c.name));
        const Sound out = readSound(file("out.wav"));
        EXPECT_EQ(out.frames, in.frames) << c.name;
        EXPECT_EQ(out.sampleRate, in.sampleRate) << c.name;
        EXPECT_EQ(out.channels, 2) << c.name;
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.outputMinor) << c.name;
        // Passed through as decoded: every float as libsndfile gives it.
        ASSERT_EQ(out.floats.size(), in.floats.size()) << c.name;
        EXPECT_EQ(std::memcmp(out.floats.data(), in.floats.data(), in.floats.size() * sizeof(float)), 0) << c.name;
        // Spans read back before their start: seeking in a lossy file
        // gives the same frames, so the same output as one span.
        // (The samples: a float WAV's PEAK chunk holds the time it was written.)
        if (c.outputMinor == kFloat && *c.format == '\0') {
            render({c.name, "whole.wav", "--set", "band1.boost=80"});
            render({c.name, "spans.wav", "--set", "band1.boost=80", "--span", "0.1", "--chunk", "999"});
            EXPECT_TRUE(readSound(file("whole.wav")).floats == readSound(file("spans.wav")).floats) << c.name;
        }
    }
    // Opus decodes at 48000 Hz; without a gapless header an MP3 keeps the
    // encoder's delay and padding, with it the source's length.
    EXPECT_EQ(decodeSound(file("opus.opus")).sampleRate, 48000);
    EXPECT_EQ(decodeSound(file("gapless.mp3")).frames, kFrames);
    EXPECT_GT(decodeSound(file("plain.mp3")).frames, kFrames);
}

// A WAV whose data chunk says 0 bytes, followed by the audio (a recorder
// that never patched its header): a warning that says both, and with
// --strict an error.
TEST_F(RenderCli, ADataChunkClaimingNoBytesBeforeAudioIsSaid)
{
    writeShorts(file("whole.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 1000));
    std::vector<unsigned char> bytes = fileBytes(file("whole.wav"));
    ASSERT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    std::memset(bytes.data() + 40, 0, 4);
    std::ofstream(file("unpatched.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const RunResult warned = render({"unpatched.wav", "out.wav"});
    EXPECT_EQ(warned.err, "vthost render: warning: unpatched.wav: its data chunk claims 0 bytes, and 12000 bytes "
                          "(3000 frames) follow it (a header never patched?); rendering the 0 frames claimed\n");
    const RunResult strict = vthost({"render", "unpatched.wav", "strict.wav", "--strict"});
    EXPECT_EQ(strict.exitCode, 3) << strict.out << strict.err;
    EXPECT_EQ(strict.err, "vthost render: error: unpatched.wav: its data chunk claims 0 bytes, and 12000 bytes "
                          "(3000 frames) follow it (a header never patched?) (--strict)\n");
    EXPECT_FALSE(std::filesystem::exists(file("strict.wav")));
    // An empty WAV is no warning.
    writeShorts(file("empty.wav"), kWav16, 2, 44100, {});
    EXPECT_EQ(render({"empty.wav", "out.wav", "--strict"}).err, "");
}

}  // namespace
}  // namespace rendertest
