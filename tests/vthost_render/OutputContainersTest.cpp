// The containers vthost writes by the output's extension: each read back
// by libsndfile, the lossy ones said to be; the size decision that keeps a
// 32-bit header from wrapping; speaker positions kept where the container
// holds them, a note where it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SoundFiles.h"
#include "TestDirectory.h"
#include "vthost/sound/AudioFile.h"

namespace {

using vthost::AudioFileError;
using vthost::Container;
using vthost::SampleType;

// Gives the tests one directory to write in. They reuse file names: a.opus is written by one test
// and must not exist in another, so each has to start from an empty directory.
class OutputContainers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = rendertest::freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "output-containers");
    }
    std::filesystem::path dir;
};

// Stereo float: a 1 kHz tone at half scale, 48000 Hz.
hostsim::LayerAudio toneLayer(int32_t frames)
{
    // The layer's samples are interleaved bytes, so a float is copied to (frame x 2 + channel) x
    // 4: frame 3 of the second channel starts at byte 28. Both channels get the same tone.
    hostsim::LayerAudio layer = hostsim::silentLayer(SampleType::Float32, 48000.0, 2, frames);
    const std::vector<float> tone = rendertest::sine(1000.0, 0.5, frames, 48000.0);
    for (int32_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            std::memcpy(layer.samples.data() + (std::size_t(f) * 2 + std::size_t(c)) * 4, &tone[std::size_t(f)], 4);
    return layer;
}

// Takes each extension through the choice of encoding, the writing and the decoding. Lossless
// containers must return the float samples bit for bit; lossy ones only the format, length, rate
// and energy. The upper-case a.MP3 shows that the extension's case does not matter.
TEST_F(OutputContainers, EachKindReadsBackAndTheLossyOnesSaySo)
{
    struct Case {
        const char* name;
        int format;  // what libsndfile reads back
        bool lossy;
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"a.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, false},
        {"a.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, false},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"a.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
        {"a.MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
    };
    constexpr int32_t kFrames = 24000;
    const hostsim::LayerAudio layer = toneLayer(kFrames);
    for (const Case& c : cases) {
        const std::filesystem::path path = dir / c.name;
        const vthost::OutputEncoding encoding = vthost::outputEncodingFor(path, SampleType::Float32, 2, 48000);
        EXPECT_EQ(encoding.note.find("lossy") != std::string::npos, c.lossy) << c.name << ": " << encoding.note;
        vthost::writeAudioFile(path, encoding, layer);
        const rendertest::Sound back = rendertest::decodeSound(path);
        EXPECT_EQ(back.format, c.format) << c.name;
        // This holds for the lossy kinds too: what an encoder adds at the start or end must not
        // show as extra frames.
        EXPECT_EQ(back.frames, kFrames) << c.name;
        EXPECT_EQ(back.sampleRate, 48000) << c.name;
        // Fatal, because the comparisons below read both buffers over the same length.
        ASSERT_EQ(back.floats.size(), layer.samples.size() / 4) << c.name;
        if (!c.lossy) {
            EXPECT_EQ(std::memcmp(back.floats.data(), layer.samples.data(), layer.samples.size()), 0) << c.name;
            continue;
        }
        // Lossy: the tone's energy comes back within 1 dB, after the encoder's start.
        double in = 0.0, out = 0.0;
        // The index runs over interleaved samples, so 2 x 4800 skips the first 4800 frames, 0.1 s
        // at 48000 Hz.
        for (std::size_t i = 2 * 4800; i < back.floats.size(); ++i) {
            float x;
            std::memcpy(&x, layer.samples.data() + 4 * i, 4);
            in += double(x) * x;
            out += double(back.floats[i]) * back.floats[i];
        }
        // Energies are compared because a lossy codec does not keep the sample values. Within 1 dB
        // means out / in between about 0.79 and 1.26.
        EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 1.0) << c.name;
    }
}

// Checks the size rule by itself on both sides of its limit, then through outputEncodingFor with a
// request that only states a large size, so that no file of gigabytes is written.
TEST_F(OutputContainers, SizesPastThirtyTwoBitsTakeRf64OrAreRefused)
{
    constexpr uint64_t k4GiB = uint64_t(1) << 32;
    // 4294967295 - 65536 = 4294901759 bytes of samples is the last size that stays WAV or AIFF.
    // One byte more turns WAV into RF64 and leaves AIFF with no container.
    const uint64_t fits = UINT32_MAX - 65536;  // the room kept for the header chunks
    struct Case {
        Container asked;
        uint64_t bytes;
        // Empty when the size must be refused, as for AIFF, which has no larger form to move to.
        std::optional<Container> written;
    } cases[] = {
        {Container::Wav, 0, Container::Wav},
        {Container::Wav, fits, Container::Wav},
        {Container::Wav, fits + 1, Container::Rf64},
        {Container::Wav, 4480000000u, Container::Rf64},
        {Container::Aiff, fits, Container::Aiff},
        {Container::Aiff, fits + 1, std::nullopt},
        {Container::Rf64, 10 * k4GiB, Container::Rf64},
        {Container::W64, 10 * k4GiB, Container::W64},
        {Container::Caf, 10 * k4GiB, Container::Caf},
        {Container::Flac, 10 * k4GiB, Container::Flac},
        {Container::Vorbis, 10 * k4GiB, Container::Vorbis},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vthost::containerForSize(c.asked, c.bytes), c.written)
            << vthost::containerName(c.asked) << " " << c.bytes;

    // 48.6 min of 8-channel float at 48000 Hz: 4.48 GB of samples.
    vthost::OutputRequest request;
    request.type = SampleType::Float32;
    request.channels = 2;
    request.sampleRate = 48000;
    // Stereo with four times the frames comes to the same bytes as eight channels: 559872000 x 2 x
    // 4 = 4478976000, past the 4294901759 that WAV may take. Two channels also let this encoding
    // write the stereo layer below.
    request.frames = 4 * 139968000;
    const vthost::OutputEncoding rf64 = vthost::outputEncodingFor(dir / "big.wav", request);
    EXPECT_EQ(rf64.container, Container::Rf64);
    EXPECT_EQ(rf64.sndfileFormat, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(rf64.note, "RF64: 4.48 GB of samples is past WAV's 32-bit sizes");
    try {
        // Must throw; reaching the next line is the failure.
        vthost::outputEncodingFor(dir / "big.aiff", request);
        ADD_FAILURE() << "a 4.48 GB AIFF was not refused";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::Unsupported);
        EXPECT_NE(std::string(e.what()).find("AIFF's sizes are 32-bit and cannot hold 4.48 GB of samples; write "
                                             ".wav (RF64), .w64 or .caf"),
                  std::string::npos)
            << e.what();
    }
    // The encoding chosen for the size, written with a small layer: a real RF64 that reads back.
    const hostsim::LayerAudio layer = toneLayer(5000);
    // The encoding decides the container here, not the name: the file is called .wav but has to
    // read back as RF64.
    vthost::writeAudioFile(dir / "big.wav", rf64, layer);
    const rendertest::Sound back = rendertest::readSound(dir / "big.wav");
    EXPECT_EQ(back.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    ASSERT_EQ(back.floats.size(), 10000u);
    EXPECT_EQ(std::memcmp(back.floats.data(), layer.samples.data(), layer.samples.size()), 0);
}

// A container that cannot hold the positions still gets written, with a note saying they were
// dropped. The note and the file itself must agree on that.
TEST_F(OutputContainers, SpeakerPositionsAreKeptWhereTheContainerHoldsThemElseNoted)
{
    // Entry i is the speaker of channel i, so the order counts as well as the set.
    const std::vector<int> surround = {SF_CHANNEL_MAP_LEFT,     SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                       SF_CHANNEL_MAP_LFE,      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {
        {"s.wav", true}, {"s.rf64", true}, {"s.caf", true}, {"s.aiff", true},
        {"s.flac", false}, {"s.w64", false}, {"s.ogg", false},
    };
    // Silence will do, since only the channel map is read back.
    const hostsim::LayerAudio layer = hostsim::silentLayer(SampleType::Int16, 48000.0, 6, 1000);
    for (const Case& c : cases) {
        vthost::OutputRequest request;
        request.type = SampleType::Int16;
        request.channels = 6;
        request.sampleRate = 48000;
        request.frames = 1000;
        request.channelMap = surround;
        const vthost::OutputEncoding encoding = vthost::outputEncodingFor(dir / c.name, request);
        // True on the left means the note is absent, which is expected exactly when the positions
        // are kept.
        EXPECT_EQ(encoding.note.find("cannot hold the input's speaker positions: not kept") == std::string::npos, c.kept)
            << c.name << ": " << encoding.note;
        vthost::writeAudioFile(dir / c.name, encoding, layer);
        // libsndfile wants the format field zero when it opens a file for reading, unless the file
        // is raw.
        SF_INFO info{};
        SNDFILE* file = sf_open((dir / c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.name;
        std::vector<int> back(6);
        // The size passed must be that of one int for each channel, or libsndfile refuses the
        // command. It returns SF_TRUE only if the file has a map, so back means something only
        // then.
        const bool named = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, back.data(), int(6 * sizeof(int))) == SF_TRUE;
        sf_close(file);
        EXPECT_EQ(named, c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(back, surround) << c.name;
        }
    }
}

// The refusal has to come from choosing the encoding, before writeAudioFile is called, so a caller
// learns of it without a file having been started.
TEST_F(OutputContainers, RatesAndChannelsAnEncoderCannotTakeAreRefusedBeforeWriting)
{
    struct Case {
        const char* name;
        int channels;
        int rate;
        // A part of the message, starting with the file's name; the text around it is left open.
        const char* message;
    } cases[] = {
        {"a.opus", 2, 44100, "a.opus: Opus only supports sample rates of 8000, 12000, 16000, 24000, and 48000"},
        {"a.mp3", 2, 96000, "a.mp3: MPEG-1/2/2.5 only supports sample rates of 8000, 11025"},
        {"b.mp3", 3, 44100, "b.mp3: MP3 cannot hold 3 channels at 44100 Hz"},
    };
    for (const Case& c : cases) {
        try {
            vthost::outputEncodingFor(dir / c.name, SampleType::Float32, c.channels, c.rate);
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const AudioFileError& e) {
            EXPECT_EQ(e.kind(), AudioFileError::Kind::Unsupported) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The message must read as a plain reason, without the word "Error" inside it.
            EXPECT_EQ(std::string(e.what()).find("Error"), std::string::npos) << e.what();
        }
        // Choosing an encoding must leave nothing at the output's path when it fails.
        EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << c.name;
    }
}

}  // namespace
