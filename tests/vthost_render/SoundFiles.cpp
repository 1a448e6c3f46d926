/*
 * Makes sound files for tests, reads them back through libsndfile and generates signals to fill
 * them with. The three typed writers share one template, which opens, writes and closes the file
 * in one go. Samples are interleaved throughout, so a buffer holds frames times channels values.
 * Problems that libsndfile reports on opening or writing are recorded as non-fatal test failures:
 * the calling test runs on, and a reader that can't open its file returns an empty result.
 */
#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "hostsim/Random.h"

namespace rendertest {

namespace {

// Returns null after a failed open, so the caller must check before using the handle. With no
// handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
SNDFILE* openForWriting(const std::filesystem::path& path, int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    return file;
}

// The whole file, written by libsndfile's sf_writef_short, _float or _double.
template <typename Sample>
void writeFile(const std::filesystem::path& path, int format, int channels, int sampleRate,
               const std::vector<Sample>& samples, sf_count_t (*writeFrames)(SNDFILE*, const Sample*, sf_count_t))
{
    SNDFILE* file = openForWriting(path, format, channels, sampleRate);
    if (file == nullptr) return;
    // Whole frames only: 7 samples in 2 channels give 3 frames, and the seventh sample is not
    // written.
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    EXPECT_EQ(writeFrames(file, samples.data(), frames), frames) << path;
    // Closing finishes the file, so an error here counts as a failed write.
    EXPECT_EQ(sf_close(file), 0) << path;
}

}  // namespace

void writeShorts(const std::filesystem::path& path, int format, int channels, int sampleRate,
                 const std::vector<short>& samples)
{
    writeFile(path, format, channels, sampleRate, samples, &sf_writef_short);
}

void writeFloats(const std::filesystem::path& path, int format, int channels, int sampleRate,
                 const std::vector<float>& samples)
{
    writeFile(path, format, channels, sampleRate, samples, &sf_writef_float);
}

void writeDoubles(const std::filesystem::path& path, int format, int channels, int sampleRate,
                  const std::vector<double>& samples)
{
    writeFile(path, format, channels, sampleRate, samples, &sf_writef_double);
}

std::vector<double> readDoubles(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return {};
    }
    // The buffer trusts the header's frame count, and the check below fails the test if fewer
    // frames can be read. 3 stereo frames take 6 values.
    std::vector<double> samples(std::size_t(info.frames) * std::size_t(info.channels));
    EXPECT_EQ(sf_readf_double(file, samples.data(), info.frames), info.frames) << path;
    sf_close(file);
    return samples;
}

Sound readSound(const std::filesystem::path& path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.format = info.format;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    sound.frames = info.frames;
    const std::size_t samples = std::size_t(info.frames) * std::size_t(info.channels);
    sound.shorts.resize(samples);
    sound.floats.resize(samples);
    EXPECT_EQ(sf_readf_short(file, sound.shorts.data(), info.frames), info.frames) << path;
    // The first pass leaves the position at the end. Without going back to frame 0, the float pass
    // would read nothing.
    sf_seek(file, 0, SEEK_SET);
    EXPECT_EQ(sf_readf_float(file, sound.floats.data(), info.frames), info.frames) << path;
    sf_close(file);
    return sound;
}

Sound decodeSound(const std::filesystem::path& path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.format = info.format;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    // Room for 4096 frames, the most that one read below asks for; the two numbers must change
    // together.
    std::vector<float> block(4096 * std::size_t(info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        // Only the part just filled is kept, as a short last read leaves older samples behind it
        // in block. 10000 stereo frames come as 4096, 4096 and 1808, and the last read adds 3616
        // floats.
        sound.floats.insert(sound.floats.end(), block.begin(), block.begin() + got * info.channels);
        sound.frames += got;
    }
    sf_close(file);
    return sound;
}

// The stream buffer iterators take the bytes raw, whitespace included. A file that can't be opened
// gives an empty vector, so a comparison proves something only if the file was there.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// samples counts single values, not frames: 3 seconds of stereo at 44100 Hz need 2 * 3 * 44100 =
// 264600. The generator is made anew in each call, so equal arguments give equal noise.
std::vector<float> noise(std::size_t samples, float amplitude, uint64_t seed)
{
    std::vector<float> out(samples);
    hostsim::Random random(seed);
    for (float& x : out) x = amplitude * float(random.uniform(-1.0, 1.0));
    return out;
}

// One channel, starting at phase 0. Each phase is worked out from n in double, so rounding errors
// don't add up over a long signal. With 1000 Hz at rate 48000, a period is 48 frames and frame 12
// holds the peak, amplitude itself. frames must not be negative.
std::vector<float> sine(double frequency, double amplitude, int frames, double rate)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n)
        out[std::size_t(n)] = float(amplitude * std::sin(2.0 * 3.141592653589793 * frequency * n / rate));
    return out;
}

}  // namespace rendertest
