// The loudness meter feeds libebur128 from workers of its own: one state for
// the loudness, and for the true peak states per channel that take the
// blocks in turns, each fed the frames before its block. Its figures must be,
// bit for bit, those of one libebur128 state over every channel fed the
// whole sound at once, at every rate (libebur128 oversamples 4x below
// 96 kHz, 2x below 192 kHz, not at all above), channel count and sample
// type, however the sound is cut into blocks. Labelled "threads": the tsan
// preset runs it.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <sched.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "SoundFiles.h"
#include "vthost/cli/UsableCores.h"
#include "vthost/sound/Loudness.h"

namespace {

using vthost::SampleType;

struct Case {
    SampleType type;
    int channels;
    int rate;
    double seconds;
    std::vector<int> channelMap;  // libsndfile's positions, or none
};

// Noise of a level of its own on each channel, the second silent of three or more,
// and on the last a sine at a quarter of the rate whose samples fall 45
// degrees off its peaks (its true peak, 0.9, lies 3 dB above its samples),
// for the middle of the sound; floats have a sample beyond full scale.
std::vector<float> signal(const Case& c, int64_t frames)
{
    std::vector<float> samples(std::size_t(frames) * std::size_t(c.channels));
    uint64_t x = 7 + uint64_t(c.rate);
    for (int64_t f = 0; f < frames; ++f)
        for (int ch = 0; ch < c.channels; ++ch) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = (double(x >> 11) / 9007199254740992.0 - 0.5) * 0.1 * (ch + 1);
            const bool sine = ch == c.channels - 1 && f > frames / 3 && f < 2 * frames / 3;
            const bool silent = ch == 1 && c.channels >= 3;
            const double tone = 0.9 * std::sin(3.141592653589793 * (0.5 * double(f) + 0.25));
            const double value = silent ? 0.0 : sine ? tone : noise;
            samples[std::size_t(f) * std::size_t(c.channels) + std::size_t(ch)] = float(value);
        }
    if (c.type == SampleType::Float32) samples[samples.size() / 5] = 1.7f;
    return samples;
}

// The samples as bytes of the case's type, and back in float as the meter takes them.
std::vector<unsigned char> asBytes(const Case& c, std::vector<float>& samples)
{
    std::vector<unsigned char> bytes(samples.size() * std::size_t(hostsim::bytesPerSampleOf(c.type)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (c.type == SampleType::Float32) {
            std::memcpy(&bytes[4 * i], &samples[i], 4);
        } else if (c.type == SampleType::Int16) {
            const int16_t s = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
            std::memcpy(&bytes[2 * i], &s, 2);
            samples[i] = float(s) / 32768.0f;
        } else {
            const int8_t s = int8_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 127.0f));
            bytes[i] = static_cast<unsigned char>(s);
            samples[i] = float(s) / 128.0f;
        }
    }
    return bytes;
}

int ebur128Channel(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_LEFT: return EBUR128_LEFT;
    case SF_CHANNEL_MAP_RIGHT: return EBUR128_RIGHT;
    case SF_CHANNEL_MAP_CENTER: return EBUR128_CENTER;
    case SF_CHANNEL_MAP_REAR_LEFT: return EBUR128_LEFT_SURROUND;
    case SF_CHANNEL_MAP_REAR_RIGHT: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_UNUSED;
    }
}

// One state over every channel, all modes at once, fed in one call.
vthost::LoudnessFigures oneState(const Case& c, const std::vector<float>& samples)
{
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    ebur128_state* st = ebur128_init(unsigned(c.channels), static_cast<unsigned long>(c.rate), mode);
    EXPECT_NE(st, nullptr);
    if (st == nullptr) return {};
    for (std::size_t ch = 0; ch < c.channelMap.size(); ++ch)
        ebur128_set_channel(st, unsigned(ch), ebur128Channel(c.channelMap[ch]));
    ebur128_add_frames_float(st, samples.data(), samples.size() / std::size_t(c.channels));
    vthost::LoudnessFigures f;
    ebur128_loudness_global(st, &f.integrated);
    ebur128_loudness_range(st, &f.range);
    double peak = 0.0;
    for (int ch = 0; ch < c.channels; ++ch) {
        double p = 0.0;
        ebur128_true_peak(st, unsigned(ch), &p);
        peak = std::max(peak, p);
    }
    f.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY;
    ebur128_destroy(&st);
    return f;
}

// Pieces of odd sizes, some shorter than libebur128's 100 ms steps and than
// the frames a true peak depends on, some longer than the meter's blocks.
constexpr int64_t kPieces[] = {1, 4095, 8193, 70001, 333, 2};

// The threads of this process.
std::size_t threads()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::size_t(std::distance(begin(tasks), end(tasks)));
}

// The threads of this process once those that are ending have gone: a joined
// thread may stay listed for a moment after join returns, longest on a loaded
// machine. Waits until no more than target are left (up to a few seconds, so
// that too few ended shows as such), then a little longer for any beyond it.
std::size_t threadsOnceEnded(std::size_t target)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (threads() > target && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    return threads();
}

// The meter's figures, the sound added in pieces of kPieces in turn; workers, the threads it started
// (counted while it lives and once it is gone, as a sanitizer may start a thread of its own beside the first).
// expected, the workers the caller looks for, says how long to wait for them to end.
vthost::LoudnessFigures metered(const Case& c, const std::vector<unsigned char>& bytes, int64_t frames,
                                std::size_t* workers = nullptr, std::size_t expected = 0)
{
    const std::size_t frameBytes = std::size_t(c.channels * hostsim::bytesPerSampleOf(c.type));
    vthost::LoudnessFigures figures;
    std::size_t living = 0;
    {
        vthost::LoudnessMeter meter(c.channels, c.rate, c.channelMap);
        living = threads();
        EXPECT_EQ(meter.unmeasured(), "");
        for (int64_t at = 0, p = 0; at < frames; ++p) {
            const int64_t n = std::min(kPieces[p % std::size(kPieces)], frames - at);
            meter.add(c.type, bytes.data() + std::size_t(at) * frameBytes, n);
            at += n;
        }
        figures = meter.figures();
    }
    if (workers != nullptr) *workers = living - threadsOnceEnded(living - std::min(living, expected));
    return figures;
}

// The meter's figures against one state's, for each case; workers, the threads each meter started.
void expectOneStatesFigures(const std::vector<Case>& cases, std::size_t workers)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << " Hz, "
                                        << hostsim::bytesPerSampleOf(c.type) << "-byte samples, " << c.seconds
                                        << " s");
        const int64_t frames = int64_t(c.seconds * c.rate) + 17;
        std::vector<float> samples = signal(c, frames);
        const std::vector<unsigned char> bytes = asBytes(c, samples);
        std::size_t started = 0;
        const vthost::LoudnessFigures ours = metered(c, bytes, frames, &started, workers);
        EXPECT_EQ(started, workers);
        const vthost::LoudnessFigures theirs = oneState(c, samples);
        EXPECT_EQ(ours.integrated, theirs.integrated);
        EXPECT_EQ(ours.range, theirs.range);
        EXPECT_EQ(ours.truePeak, theirs.truePeak);

        // The figures are real ones: the sine's true peak above its samples where libebur128 oversamples.
        double samplePeak = 0.0;
        for (float s : samples) samplePeak = std::max(samplePeak, double(std::fabs(s)));
        EXPECT_TRUE(c.seconds < 3.0 || std::isfinite(ours.integrated));
        if (c.rate >= 192000) {
            EXPECT_DOUBLE_EQ(ours.truePeak, 20.0 * std::log10(samplePeak));
        } else if (c.type != SampleType::Float32) {
            EXPECT_GT(ours.truePeak, 20.0 * std::log10(samplePeak) + 2.0);
        }
    }
}

// Rates across libebur128's oversampling changes, channel counts with and without a map, sample types.
std::vector<Case> cases()
{
    return {
        {SampleType::Float32, 1, 44100, 4.0, {}},
        {SampleType::Float32, 2, 48000, 4.0, {}},
        {SampleType::Int16, 2, 88200, 3.5, {}},
        {SampleType::Int16, 3, 96000, 4.0, {}},
        {SampleType::Float32, 2, 176400, 3.2, {}},
        {SampleType::Int8, 2, 192000, 3.1, {}},
        {SampleType::Float32, 4, 384000, 3.0, {}},
        {SampleType::Int16, 5, 8000, 6.0, {}},
        // Not libebur128's own order, which weighs the third channel as the centre.
        {SampleType::Float32, 6, 48000, 4.0,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_CENTER,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}},
        {SampleType::Float32, 2, 48000, 0.3, {}},  // shorter than one 400 ms block
    };
}

TEST(LoudnessWorkers, FiguresAreThoseOfOneStateOverEveryChannel)
{
    // The loudness and three turns of the true peak, as the cores allow.
    expectOneStatesFigures(cases(), std::min<std::size_t>(4, vthost::usableCores()));
}

// Pinned to one core, a meter starts one worker, which feeds every part.
TEST(LoudnessWorkers, OnOneCoreOneWorkerMeasuresAlike)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int core = 0;
    while (!CPU_ISSET(core, &all)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    expectOneStatesFigures(cases(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// Pieces of two sample types in turn, the short ones gathered into blocks
// by the meter: each is taken as its own type, and the figures are those of
// one state over the sound (the int16 values, which float32 holds exactly).
TEST(LoudnessWorkers, PiecesOfTwoTypesInTurnMeasureAsOneSound)
{
    const Case shortCase{SampleType::Int16, 2, 48000, 3.0, {}};
    const Case floatCase{SampleType::Float32, 2, 48000, 3.0, {}};
    const int64_t frames = int64_t(shortCase.seconds * shortCase.rate);
    std::vector<float> samples = signal(shortCase, frames);
    const std::vector<unsigned char> shorts = asBytes(shortCase, samples);
    std::vector<float> same = samples;
    const std::vector<unsigned char> floats = asBytes(floatCase, same);
    vthost::LoudnessFigures ours;
    {
        vthost::LoudnessMeter meter(2, 48000, {});
        for (int64_t at = 0, p = 0; at < frames; ++p) {
            const int64_t n = std::min(kPieces[p % std::size(kPieces)], frames - at);
            if (p % 2 == 0)
                meter.add(SampleType::Int16, shorts.data() + std::size_t(at) * 4, n);
            else
                meter.add(SampleType::Float32, floats.data() + std::size_t(at) * 8, n);
            at += n;
        }
        ours = meter.figures();
    }
    const vthost::LoudnessFigures theirs = oneState(shortCase, samples);
    EXPECT_TRUE(std::isfinite(ours.integrated));
    EXPECT_EQ(ours.integrated, theirs.integrated);
    EXPECT_EQ(ours.range, theirs.range);
    EXPECT_EQ(ours.truePeak, theirs.truePeak);
}

// The true peak of one block depends on the frames before it: a burst of
// intersample peaks (the sine at a quarter of the rate, 45 degrees off)
// over quiet noise, straddling in turn the sound's start and each of the
// first boundaries between pieces, some pieces shorter than the frames it
// depends on, at each oversampling.
TEST(LoudnessWorkers, APeakAcrossBlocksIsThatOfOneState)
{
    for (const int rate : {44100, 96000, 192000})
        for (int boundary = 0; boundary < 9; ++boundary) {
            int64_t at = 0;
            for (int b = 0; b < boundary; ++b) at += kPieces[b % std::size(kPieces)];
            SCOPED_TRACE(testing::Message() << rate << " Hz, the burst about frame " << at);
            const Case c{SampleType::Float32, 2, rate, 2.0, {}};
            const int64_t frames = int64_t(c.seconds * rate);
            std::vector<float> samples = rendertest::noise(std::size_t(frames) * 2, 0.02f, unsigned(boundary));
            for (int64_t f = std::max<int64_t>(0, at - 9); f < at + 9; ++f)
                samples[std::size_t(f) * 2 + 1] = float(0.9 * std::sin(3.141592653589793 * (0.5 * double(f) + 0.25)));
            const vthost::LoudnessFigures ours = metered(c, asBytes(c, samples), frames);
            EXPECT_EQ(ours.truePeak, oneState(c, samples).truePeak);
            EXPECT_GT(ours.truePeak, rate < 192000 ? -3.0 : -4.0);
        }
}

}  // namespace
