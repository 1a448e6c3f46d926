#include "vthost/sound/Loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "vthost/cli/UsableCores.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/AudioFileSndfile.h"
#include "vthost/sound/BlockFanOut.h"
#include "vthost/sound/MeterParts.h"

namespace vthost {

namespace {

// Frames read at a time from a file, and the fewest handed to the workers
// at once: every block pushed wakes each of them.
constexpr int64_t kMeterFrames = 8192;

// libebur128's true peak costs about 2.4 times its loudness over the same
// channels (libebur128 1.2.6): in three turns, each stays below the loudness.
constexpr std::size_t kPeakTurns = 3;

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

// The states and the workers that feed them beside the caller: the
// loudness on one, the true peak on kPeakTurns more, as the cores allow.
struct LoudnessMeter::State {
    Ebur128 loudness;
    std::vector<Ebur128> peakStates;
    std::vector<std::unique_ptr<MeterPart>> parts;  // the loudness, then the turns
    std::vector<const PeakTurn*> turns;
    std::vector<std::vector<MeterPart*>> workers;  // the parts each worker feeds
    std::unique_ptr<BlockFanOut> fanOut;  // last: its workers stop before the parts go
    // Pieces shorter than kMeterFrames (a render's video-frame spans or
    // small chunks), gathered until they make one block.
    SampleType gatheredType = SampleType::Float32;
    int64_t gatheredFrames = 0;
    std::vector<unsigned char> gathered;

    void pushGathered()
    {
        if (gatheredFrames == 0) return;
        fanOut->push(gatheredType, gathered.data(), gathered.size(), gatheredFrames);
        gathered.clear();
        gatheredFrames = 0;
    }

    // The loudness on the first of workers, each turn of the true peak on the next in turn.
    void start(std::size_t count)
    {
        workers.assign(count, {});
        workers[0].push_back(parts[0].get());
        const std::size_t channels = turns.size() / kPeakTurns;
        for (std::size_t p = 1; p < parts.size(); ++p)
            workers[(1 + (p - 1) / channels) % count].push_back(parts[p].get());
        std::vector<BlockFanOut::Worker> feeds;
        for (const std::vector<MeterPart*>& mine : workers)
            feeds.emplace_back([&mine](const BlockFanOut::Block& block) {
                for (MeterPart* part : mine) part->measure(block);
            });
        fanOut = std::make_unique<BlockFanOut>(std::move(feeds));
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, const std::vector<int>& channelMap)
    : state_(std::make_unique<State>()), channels_(channels)
{
    State& s = *state_;
    const unsigned long rate = static_cast<unsigned long>(sampleRate);
    if (channels > 0 && sampleRate > 0) {
        const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;
        s.loudness.reset(ebur128_init(unsigned(channels), rate, mode));
        for (std::size_t p = 0; p < kPeakTurns * std::size_t(channels) && s.loudness; ++p) {
            Ebur128 peak(ebur128_init(1, rate, EBUR128_MODE_TRUE_PEAK));
            if (!peak) break;
            // Weighed in no loudness: libebur128 then spares it the loudness filter.
            ebur128_set_channel(peak.get(), 0, EBUR128_UNUSED);
            s.peakStates.push_back(std::move(peak));
        }
    }
    if (!s.loudness || s.peakStates.size() != kPeakTurns * std::size_t(channels)) {
        unmeasured_ = "libebur128 cannot measure " + std::to_string(channels) + " channels at " +
                      std::to_string(sampleRate) + " Hz";
        return;
    }
    if (int(channelMap.size()) == channels)
        for (int c = 0; c < channels; ++c)
            ebur128_set_channel(s.loudness.get(), unsigned(c), ebur128ChannelOf(channelMap[std::size_t(c)]));

    s.parts.push_back(std::make_unique<LoudnessPart>(s.loudness.get(), std::size_t(channels)));
    for (std::size_t t = 0; t < kPeakTurns; ++t)
        for (std::size_t c = 0; c < std::size_t(channels); ++c) {
            auto turn = std::make_unique<PeakTurn>(s.peakStates[t * std::size_t(channels) + c].get(),
                                                   std::size_t(channels), c, t, kPeakTurns);
            s.turns.push_back(turn.get());
            s.parts.push_back(std::move(turn));
        }
    // When the system gives no more threads (many renders at once may run
    // short), every part on one worker, else no figures rather than none of the render.
    for (std::size_t workers = std::min(1 + kPeakTurns, usableCores());; workers = 1) {
        try {
            s.start(workers);
            return;
        } catch (const std::system_error& e) {
            if (workers == 1) {
                unmeasured_ = std::string("no thread to measure on: ") + e.what();
                return;
            }
        }
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(SampleType type, const unsigned char* frames, int64_t count)
{
    State& s = *state_;
    if (!s.fanOut || count <= 0) return;
    const std::size_t size =
        std::size_t(count) * std::size_t(channels_) * std::size_t(hostsim::bytesPerSampleOf(type));
    if (s.gatheredFrames > 0 && s.gatheredType != type) s.pushGathered();
    if (s.gatheredFrames == 0 && count >= kMeterFrames) {
        s.fanOut->push(type, frames, size, count);
        return;
    }
    s.gatheredType = type;
    s.gathered.insert(s.gathered.end(), frames, frames + size);
    s.gatheredFrames += count;
    if (s.gatheredFrames >= kMeterFrames) s.pushGathered();
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures figures;
    State& s = *state_;
    if (!s.fanOut) return figures;
    s.pushGathered();
    s.fanOut->drain();
    double value = 0.0;
    if (ebur128_loudness_global(s.loudness.get(), &value) == EBUR128_SUCCESS) figures.integrated = value;
    if (ebur128_loudness_range(s.loudness.get(), &value) == EBUR128_SUCCESS) figures.range = value;
    double peak = 0.0;
    for (const PeakTurn* turn : s.turns) peak = std::max(peak, turn->peak());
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
