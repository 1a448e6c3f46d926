// vthost's sound files: each container and sample type written and read
// back, the conversions between types, a FIFO read in any order, and the
// files it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "SoundFiles.h"
#include "TestDirectory.h"
#include "vthost/sound/AudioFile.h"

namespace {

using vthost::AudioFileError;
using vthost::Container;
using vthost::SampleType;

// Checks how vthost picks an encoding for a path, writes layers to sound files and reads them
// back, whole or by ranges. Most tests take the same path: build samples with known values, write
// them through vthost or the rendertest helpers, read them as a chosen sample type and compare
// values or raw bytes. Refusals go through errorOf, which turns an AudioFileError into its kind,
// so a test can tell an unsupported request from an unreadable or unwritable file. The fixture
// shares only its directory, which SetUp must set before a test builds paths from it.
class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = rendertest::freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "audio-file"); }

    // The kind of AudioFileError that f throws, with its text in *what.
    template <typename F>
    static std::optional<AudioFileError::Kind> errorOf(F f, std::string* what = nullptr)
    {
        try {
            f();
        } catch (const AudioFileError& e) {
            // Written only when something is thrown. A caller that reuses one string over several
            // calls still holds the earlier text after a call that throws nothing.
            if (what != nullptr) *what = e.what();
            return e.kind();
        }
        // An empty result means that f threw nothing, so comparing it with an expected kind fails
        // the test. Exceptions of other types are not caught here and reach gtest.
        return std::nullopt;
    }

    std::filesystem::path dir;
};

// A layer of type with every extreme value and noise between, stereo at 48000 Hz.
hostsim::LayerAudio layerOf(SampleType type, int32_t frames)
{
    // The silent layer supplies the format, the sample size and a buffer of the right length; the
    // loop then overwrites each sample in place. With two channels, indices 0 to 3, the extremes,
    // are the first two frames.
    hostsim::LayerAudio layer = hostsim::silentLayer(type, 48000.0, 2, frames);
    const std::size_t samples = std::size_t(frames) * 2;
    const std::vector<float> values = rendertest::noise(samples, 1.0f, 7);
    for (std::size_t i = 0; i < samples; ++i) {
        unsigned char* p = layer.samples.data() + i * std::size_t(layer.bytesPerSample);
        if (type == SampleType::Float32) {
            // Two values beyond full scale, one far below any integer step, and a negative zero. A
            // writer or reader that clamps, or goes through integers, would change them.
            const float extremes[] = {1.5f, -2.0f, 1e-30f, -0.0f};
            const float f = i < 4 ? extremes[i] : values[i];
            std::memcpy(p, &f, 4);
        } else if (type == SampleType::Int16) {
            const int16_t extremes[] = {-32768, 32767, 0, -1};
            // Scaled by 32767 and not 32768, so that a noise value of 1.0 still fits: 1.0 gives
            // 32767, where 32768 would overflow int16_t.
            const int16_t s = i < 4 ? extremes[i] : int16_t(std::lround(values[i] * 32767.0f));
            std::memcpy(p, &s, 2);
        } else {
            const int8_t extremes[] = {-128, 127, 0, -1};
            *p = static_cast<unsigned char>(i < 4 ? extremes[i] : int8_t(std::lround(values[i] * 127.0f)));
        }
    }
    return layer;
}

// Each case goes out through vthost and back twice: first through the test's own reader, which
// shows what the file really holds, then through vthost's reader. A mistake made alike in vthost's
// writing and reading would pass the second check but not the first.
TEST_F(AudioFileTest, EachTypeComesBackAsWrittenFromEachContainerThatHoldsIt)
{
    struct Case {
        const char* name;
        SampleType type;
        int minor;  // the encoding expected in the file
        // Whether the encoding comes with a note. Only 8-bit WAV does: that container stores 8-bit
        // samples unsigned, so the signed samples are shifted on writing and must be shifted back
        // on reading.
        bool noted;
    } cases[] = {
        {"f32.wav", SampleType::Float32, SF_FORMAT_FLOAT, false},
        {"s16.wav", SampleType::Int16, SF_FORMAT_PCM_16, false},
        {"s8.wav", SampleType::Int8, SF_FORMAT_PCM_U8, true},
        {"f32.aiff", SampleType::Float32, SF_FORMAT_FLOAT, false},
        {"s16.aif", SampleType::Int16, SF_FORMAT_PCM_16, false},
        {"s8.AIFF", SampleType::Int8, SF_FORMAT_PCM_S8, false},
        {"s16.flac", SampleType::Int16, SF_FORMAT_PCM_16, false},
        {"s8.flac", SampleType::Int8, SF_FORMAT_PCM_S8, false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = dir / c.name;
        const hostsim::LayerAudio layer = layerOf(c.type, 3000);
        const vthost::OutputEncoding encoding = vthost::outputEncodingFor(path, c.type, 2, 48000);
        // The mask drops the container bits and leaves the sample encoding, the part that c.minor
        // states.
        EXPECT_EQ(encoding.sndfileFormat & SF_FORMAT_SUBMASK, c.minor) << c.name;
        EXPECT_EQ(!encoding.note.empty(), c.noted) << c.name << ": " << encoding.note;
        vthost::writeAudioFile(path, encoding, layer);

        const rendertest::Sound sound = rendertest::readSound(path);
        EXPECT_EQ(sound.format & SF_FORMAT_SUBMASK, c.minor) << c.name;
        EXPECT_EQ(sound.frames, 3000) << c.name;
        EXPECT_EQ(sound.channels, 2) << c.name;
        EXPECT_EQ(sound.sampleRate, 48000) << c.name;

        const vthost::AudioFileInfo info = vthost::probeAudioFile(path);
        EXPECT_EQ(info.ownType, c.type) << c.name;
        // With no type asked for, the file is read as its own type, so the layer must match the
        // one written in format and sample size too.
        const hostsim::LayerAudio back = vthost::readAudioFile(path, std::nullopt);
        EXPECT_EQ(back.format, layer.format) << c.name;
        EXPECT_EQ(back.bytesPerSample, layer.bytesPerSample) << c.name;
        EXPECT_EQ(back.channelCount, 2) << c.name;
        EXPECT_EQ(back.sampleRate, 48000.0) << c.name;
        // Compares bytes, not numbers, so a negative zero that came back as a positive one would
        // count as a difference.
        EXPECT_TRUE(back.samples == layer.samples) << c.name << ": the samples differ";
    }
}

TEST_F(AudioFileTest, FlacHoldsNoFloatsAndUnknownExtensionsAreRefused)
{
    std::string what;
    EXPECT_EQ(errorOf([&] { vthost::outputEncodingFor(dir / "out.flac", SampleType::Float32, 2, 44100); }, &what),
              AudioFileError::Kind::Unsupported);
    EXPECT_NE(what.find("FLAC cannot hold 32-bit float samples"), std::string::npos) << what;
    // Only the last extension counts: out.wav.txt is refused although .wav is in its name, and so
    // is a name with no extension.
    for (const char* name : {"out.m4a", "out", "out.wav.txt"}) {
        EXPECT_EQ(errorOf([&] { vthost::outputEncodingFor(dir / name, SampleType::Int16, 2, 44100); }, &what),
                  AudioFileError::Kind::Unsupported)
            << name;
        EXPECT_NE(what.find("unknown file type"), std::string::npos) << what;
    }
    // Choosing an encoding only looks at the path and the type; a refusal must leave no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.flac"));
}

// What reading an int16 file as each type gives, from the file's own values.
TEST_F(AudioFileTest, Int16SamplesConvertToTheOtherTypes)
{
    // The values sit on both sides of each rounding step. -129 / 256 is just below -0.5 and gives
    // -1, while -128 / 256 is exactly -0.5 and goes up to 0; 384 / 256 = 1.5 gives 2. 32640 / 256
    // = 127.5 would round to 128 and is held at 127.
    const std::vector<short> values = {-32768, -32767, -129, -128, -127, 0, 127, 128, 383, 384, 32512, 32639, 32640, 32767};
    // Nearest 8-bit value (x / 256), halves up, within -128 ... 127.
    const int expected8[] = {-128, -128, -1, 0, 0, 0, 0, 1, 1, 2, 127, 127, 127, 127};
    const std::filesystem::path path = dir / "values.wav";
    rendertest::writeShorts(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, values);

    const hostsim::LayerAudio asFloat = vthost::readAudioFile(path, SampleType::Float32);
    const hostsim::LayerAudio asInt8 = vthost::readAudioFile(path, SampleType::Int8);
    ASSERT_EQ(asFloat.samples.size(), values.size() * 4);
    ASSERT_EQ(asInt8.samples.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        float f;
        std::memcpy(&f, asFloat.samples.data() + 4 * i, 4);
        // Exact equality is right here: any 16-bit integer fits a float's significand, and
        // dividing by a power of two changes only the exponent.
        EXPECT_EQ(f, float(values[i]) / 32768.0f) << values[i];
        EXPECT_EQ(int(int8_t(asInt8.samples[i])), expected8[i]) << values[i];
    }
}

TEST_F(AudioFileTest, FloatSamplesConvertToIntegersClampedAndRounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers plain values, full scale and beyond on both sides, a NaN, and fractions of one 16-bit
    // step. As int16, 1.0 scales to 32768 and is held at 32767, NaN becomes 0, and half a step
    // goes up: 0.5 to 1, -0.5 to 0. As int8 the scale is 128, so 0.5 gives 64.
    const std::vector<float> values = {0.5f, -0.5f, 1.0f, 1.5f, -1.0f, -3.0f, nan, 0.25f / 32768.0f, 0.5f / 32768.0f,
                                       -0.5f / 32768.0f};
    const short expected16[] = {16384, -16384, 32767, 32767, -32768, -32768, 0, 0, 1, 0};
    const int expected8[] = {64, -64, 127, 127, -128, -128, 0, 0, 0, 0};
    const std::filesystem::path path = dir / "floats.wav";
    rendertest::writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, values);

    const hostsim::LayerAudio asInt16 = vthost::readAudioFile(path, SampleType::Int16);
    const hostsim::LayerAudio asInt8 = vthost::readAudioFile(path, SampleType::Int8);
    const hostsim::LayerAudio asFloat = vthost::readAudioFile(path, std::nullopt);
    for (std::size_t i = 0; i < values.size(); ++i) {
        int16_t s;
        std::memcpy(&s, asInt16.samples.data() + 2 * i, 2);
        EXPECT_EQ(s, expected16[i]) << values[i];
        EXPECT_EQ(int(int8_t(asInt8.samples[i])), expected8[i]) << values[i];
        // Compared as bytes because NaN is unequal to itself. Read as its own type, the file must
        // also keep 1.5 and -3.0 unclamped.
        EXPECT_EQ(std::memcmp(asFloat.samples.data() + 4 * i, &values[i], 4), 0) << "float " << i << " not as written";
    }
}

// A u-law file has no sample type of its own here, so probing still works and reports its frames,
// but reading without a chosen type is refused with the encoding's name in the message.
TEST_F(AudioFileTest, EncodingsOfNoTypeNeedOneChosen)
{
    const std::filesystem::path path = dir / "ulaw.wav";
    rendertest::writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_ULAW, 2, 44100, rendertest::noise(200, 0.5f, 3));
    const vthost::AudioFileInfo info = vthost::probeAudioFile(path);
    EXPECT_FALSE(info.ownType.has_value());
    // 200 interleaved samples over two channels are 100 frames.
    EXPECT_EQ(info.frames, 100);
    std::string what;
    EXPECT_EQ(errorOf([&] { vthost::readAudioFile(path, std::nullopt); }, &what), AudioFileError::Kind::Unsupported);
    EXPECT_NE(what.find("U-Law"), std::string::npos) << what;

    // 24-bit samples are float32's own: each is exact as a float.
    const std::filesystem::path pcm24 = dir / "pcm24.wav";
    rendertest::writeFloats(pcm24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, rendertest::noise(200, 0.5f, 3));
    EXPECT_EQ(vthost::probeAudioFile(pcm24).ownType, SampleType::Float32);
    EXPECT_EQ(vthost::probeAudioFile(pcm24).narrowing, "");
    const hostsim::LayerAudio asFloat = vthost::readAudioFile(pcm24, std::nullopt);
    const rendertest::Sound sound = rendertest::readSound(pcm24);
    // Must hold before the memcmp below, which takes its length from asFloat and would otherwise
    // read past the end of sound.floats.
    ASSERT_EQ(asFloat.samples.size(), sound.floats.size() * 4);
    EXPECT_EQ(std::memcmp(asFloat.samples.data(), sound.floats.data(), asFloat.samples.size()), 0);
}

TEST_F(AudioFileTest, FilesThatAreNoSoundFilesAreUnreadable)
{
    std::ofstream(dir / "text.wav") << "not a sound file\n";
    std::filesystem::create_directories(dir / "folder.wav");
    // Only the start of the message is checked for text.wav; for the missing file and the
    // directory the wording itself is.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing.wav", "missing.wav: no such file"},
        {"text.wav", "text.wav: "},
        {"folder.wav", "folder.wav: a directory, not a sound file"},
    };
    for (const Case& c : cases) {
        std::string what;
        EXPECT_EQ(errorOf([&] { vthost::readAudioFile(dir / c.name, std::nullopt); }, &what),
                  AudioFileError::Kind::Unreadable)
            << c.name;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
}

// A FIFO is read as it comes, once; reads that skip ahead and go back get
// the frames the file holds there all the same.
TEST_F(AudioFileTest, AFifoIsReadInAnyOrder)
{
    const std::filesystem::path named = dir / "in.wav";
    const std::vector<float> samples = rendertest::noise(2 * 50000, 0.5f, 71);
    rendertest::writeFloats(named, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples);
    const std::filesystem::path fifo = dir / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread. The file holds 50000 frames of 4 bytes, 200000 bytes, which is more than a pipe
    // usually holds: the writer goes on only as the reader drains it.
    std::thread writer([&] {
        std::ifstream in(named, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int fd = open(fifo.c_str(), O_WRONLY);
        for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
            // A write to a pipe may take fewer bytes than offered, so done moves on by what was
            // taken.
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        if (fd >= 0) close(fd);
    });
    vthost::AudioFileReader byName(named);
    vthost::AudioFileReader streamed(fifo);
    // Both readers are set to int16 before any read, which makes a stereo frame 4 bytes, the size
    // the buffers below rely on.
    streamed.readAs(SampleType::Int16);
    byName.readAs(SampleType::Int16);
    ASSERT_EQ(streamed.frames(), 50000);
    // Ahead past frames never read, back into them, across the stream's position, and past it again.
    const std::pair<int32_t, int32_t> reads[] = {{30000, 100}, {10, 20000}, {29990, 200}, {49000, 1000}, {0, 50000}};
    // The same range is read from the named file and from the FIFO, so the named file serves as
    // the reference. After the first read ends at frame 30100, the range 29990 to 30190 needs
    // frames from before and after that point in one call.
    for (const auto& [start, count] : reads) {
        std::vector<unsigned char> got(std::size_t(count) * 4);
        std::vector<unsigned char> expected(got.size());
        std::string why;
        ASSERT_TRUE(streamed.read(start, count, got.data(), why)) << why;
        ASSERT_TRUE(byName.read(start, count, expected.data(), why)) << why;
        EXPECT_TRUE(got == expected) << start << " + " << count;
    }
    writer.join();
}

TEST_F(AudioFileTest, AnOutputThatCannotBeCreatedIsUnwritable)
{
    const hostsim::LayerAudio layer = layerOf(SampleType::Int16, 10);
    const std::filesystem::path path = dir / "no-such-dir" / "out.wav";
    // Called outside errorOf, since it must succeed even for a folder that does not exist; only
    // the write may fail.
    const vthost::OutputEncoding encoding = vthost::outputEncodingFor(path, SampleType::Int16, 2, 48000);
    EXPECT_EQ(errorOf([&] { vthost::writeAudioFile(path, encoding, layer); }), AudioFileError::Kind::Unwritable);
}

TEST(Containers, ComeFromTheExtensionInAnyCase)
{
    EXPECT_EQ(vthost::containerForPath("a/b.FLAC"), Container::Flac);
    EXPECT_EQ(vthost::containerForPath("b.aif"), Container::Aiff);
    EXPECT_FALSE(vthost::containerForPath("b.m4a").has_value());
}

}  // namespace
