#include "vthost/sound/Loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "vthost/sound/AudioFile.h"
#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/sound/BlockFanOut.h"

namespace vthost {

namespace {

// Frames handed to libebur128 at a time.
constexpr int64_t kMeterFrames = 8192;

// Workers one meter may start.
std::size_t meterWorkers()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

int ebur128ChannelOf(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return EBUR128_CENTER;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return EBUR128_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return EBUR128_RIGHT;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT: return EBUR128_LEFT_SURROUND;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_UNUSED;  // the LFE and positions R128 does not weigh
    }
}

std::string figure(double value, const char* unit)
{
    if (std::isinf(value)) return std::string(value < 0 ? "-inf " : "+inf ") + unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

}  // namespace

// One libebur128 state fed from the blocks: the loudness state takes every
// channel, a true-peak state one channel. libebur128's true peak is its
// oversampling interpolator, by far its dearest part, and per channel: so
// each channel's has a state and a worker of its own, and the figures are
// those one state over every channel gives.
struct MeterPart {
    ebur128_state* meter = nullptr;
    std::size_t channels = 0;  // in the blocks
    int channel = -1;  // the one fed, or -1 for all
    std::vector<float> floats;  // a piece of the block in float

    void measure(const BlockFanOut::Block& block)
    {
        const std::size_t bytes = std::size_t(hostsim::bytesPerSampleOf(block.type));
        const std::size_t first = channel < 0 ? 0 : std::size_t(channel);
        const std::size_t fed = channel < 0 ? channels : 1;
        for (int64_t done = 0; done < block.frames;) {
            const std::size_t n = std::size_t(std::min(kMeterFrames, block.frames - done));
            const unsigned char* from = block.bytes.data() + (std::size_t(done) * channels + first) * bytes;
            floats.resize(n * fed);
            // Copied out, as the frames need not be aligned for their type; 8-bit in libsndfile's scale.
            if (block.type == SampleType::Float32)
                gather(from, n, fed, 4, [](const unsigned char* p) {
                    float x;
                    std::memcpy(&x, p, 4);
                    return x;
                });
            else if (block.type == SampleType::Int16)
                gather(from, n, fed, 2, [](const unsigned char* p) {
                    int16_t s;
                    std::memcpy(&s, p, 2);
                    return float(s) / 32768.0f;
                });
            else
                gather(from, n, fed, 1, [](const unsigned char* p) { return float(int8_t(*p)) / 128.0f; });
            ebur128_add_frames_float(meter, floats.data(), n);
            done += int64_t(n);
        }
    }

    // fed channels of frames frames, from the first fed one on.
    template <typename Convert>
    void gather(const unsigned char* from, std::size_t frames, std::size_t fed, std::size_t bytes, Convert convert)
    {
        const std::size_t stride = channels * bytes;
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < fed; ++c) floats[f * fed + c] = convert(from + f * stride + c * bytes);
    }
};

// The states, and the workers that feed them beside the caller: one per
// part while the cores allow, else parts share workers in turn.
struct LoudnessMeter::State {
    ebur128_state* loudness = nullptr;
    std::vector<ebur128_state*> peaks;  // one per channel
    std::vector<std::vector<MeterPart>> workers;  // the parts each worker feeds
    std::unique_ptr<BlockFanOut> fanOut;

    ~State()
    {
        fanOut.reset();
        if (loudness != nullptr) ebur128_destroy(&loudness);
        for (ebur128_state*& peak : peaks)
            if (peak != nullptr) ebur128_destroy(&peak);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, const std::vector<int>& channelMap)
    : state_(std::make_unique<State>()), channels_(channels)
{
    State& s = *state_;
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;
    if (channels > 0 && sampleRate > 0) {
        s.loudness = ebur128_init(unsigned(channels), static_cast<unsigned long>(sampleRate), mode);
        for (int c = 0; c < channels && s.loudness != nullptr; ++c) {
            ebur128_state* peak = ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK);
            if (peak == nullptr) break;
            // Weighed in no loudness: libebur128 then spares it the loudness filter.
            ebur128_set_channel(peak, 0, EBUR128_UNUSED);
            s.peaks.push_back(peak);
        }
    }
    if (s.loudness == nullptr || int(s.peaks.size()) != channels) {
        unmeasured_ = "libebur128 cannot measure " + std::to_string(channels) + " channels at " +
                      std::to_string(sampleRate) + " Hz";
        return;
    }
    if (int(channelMap.size()) == channels)
        for (int c = 0; c < channels; ++c)
            ebur128_set_channel(s.loudness, unsigned(c), ebur128ChannelOf(channelMap[std::size_t(c)]));

    std::vector<MeterPart> parts;
    parts.push_back({s.loudness, std::size_t(channels), -1, {}});
    for (int c = 0; c < channels; ++c) parts.push_back({s.peaks[std::size_t(c)], std::size_t(channels), c, {}});
    s.workers.resize(std::min(parts.size(), meterWorkers()));
    for (std::size_t p = 0; p < parts.size(); ++p) s.workers[p % s.workers.size()].push_back(std::move(parts[p]));
    std::vector<BlockFanOut::Worker> feeds;
    for (std::vector<MeterPart>& mine : s.workers)
        feeds.emplace_back([&mine](const BlockFanOut::Block& block) {
            for (MeterPart& part : mine) part.measure(block);
        });
    s.fanOut = std::make_unique<BlockFanOut>(std::move(feeds));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(SampleType type, const unsigned char* frames, int64_t count)
{
    if (!state_->fanOut || count <= 0) return;
    const std::size_t size =
        std::size_t(count) * std::size_t(channels_) * std::size_t(hostsim::bytesPerSampleOf(type));
    state_->fanOut->push(type, frames, size, count);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures figures;
    const State& s = *state_;
    if (!s.fanOut) return figures;
    s.fanOut->drain();
    double value = 0.0;
    if (ebur128_loudness_global(s.loudness, &value) == EBUR128_SUCCESS) figures.integrated = value;
    if (ebur128_loudness_range(s.loudness, &value) == EBUR128_SUCCESS) figures.range = value;
    double peak = 0.0;
    for (ebur128_state* channel : s.peaks)
        if (ebur128_true_peak(channel, 0, &value) == EBUR128_SUCCESS) peak = std::max(peak, value);
    figures.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    return figures;
}

LoudnessFigures measureFileLoudness(const std::filesystem::path& path)
{
    AudioFileReader reader(path);
    reader.readAs(reader.info().ownType ? *reader.info().ownType : SampleType::Float32);
    LoudnessMeter meter(reader.info().channels, reader.info().sampleRate, reader.info().channelMap);
    if (!meter.unmeasured().empty()) throw std::runtime_error(displayPath(path) + ": " + meter.unmeasured());
    const int32_t frames = reader.frames();
    std::vector<unsigned char> block(std::size_t(kMeterFrames) * std::size_t(reader.info().channels) *
                                     std::size_t(hostsim::bytesPerSampleOf(reader.type())));
    std::string why;
    for (int32_t start = 0; start < frames;) {
        const int32_t n = int32_t(std::min<int64_t>(kMeterFrames, frames - start));
        if (!reader.read(start, n, block.data(), why)) throw AudioFileError(AudioFileError::Kind::Unreadable, why);
        meter.add(reader.type(), block.data(), n);
        start += n;
    }
    return meter.figures();
}

std::string describeLoudness(const LoudnessMeter& meter)
{
    if (!meter.unmeasured().empty()) return "not measured: " + meter.unmeasured();
    const LoudnessFigures figures = meter.figures();
    return figure(figures.integrated, "LUFS") + " integrated, " + figure(figures.range, "LU") + " range, " +
           figure(figures.truePeak, "dBTP") + " true peak";
}

}  // namespace vthost
