#include "vthost/OutputLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vthost {

namespace {

// Per channel the largest magnitude and the samples at or beyond full
// scale (only beyond it when onlyBeyond), in the samples' own type: a pass
// over memory. Channels is the channel count when known at compile time,
// which lets the compiler vectorise the common mono and stereo cases.
template <typename Sample, typename Magnitude, std::size_t Channels>
void measure(const unsigned char* frames, int64_t count, Magnitude fullScale, bool onlyBeyond,
             std::vector<ChannelLevel>& levels)
{
    constexpr std::size_t kLanes = Channels != 0 ? Channels : 1;
    const std::size_t channels = Channels != 0 ? Channels : levels.size();
    // One pass over the frames, the channels side by side.
    for (std::size_t first = 0; first < channels; first += kLanes) {
        Magnitude peak[kLanes] = {};
        int64_t clipped[kLanes] = {};
        for (int64_t f = 0; f < count; ++f) {
            for (std::size_t c = 0; c < kLanes; ++c) {
                Sample s;
                std::memcpy(&s, frames + (std::size_t(f) * channels + first + c) * sizeof s, sizeof s);
                const Magnitude m = s < 0 ? Magnitude(-Magnitude(s)) : Magnitude(s);
                peak[c] = m > peak[c] ? m : peak[c];
                clipped[c] += (onlyBeyond ? m > fullScale : m >= fullScale) ? 1 : 0;
            }
        }
        for (std::size_t c = 0; c < kLanes; ++c) {
            ChannelLevel& level = levels[first + c];
            level.peak = std::max(level.peak, double(peak[c]) / double(fullScale));
            level.clipped += clipped[c];
        }
    }
}

template <typename Sample, typename Magnitude>
void measureAny(const unsigned char* frames, int64_t count, Magnitude fullScale, bool onlyBeyond,
                std::vector<ChannelLevel>& levels)
{
    switch (levels.size()) {
    case 1: measure<Sample, Magnitude, 1>(frames, count, fullScale, onlyBeyond, levels); break;
    case 2: measure<Sample, Magnitude, 2>(frames, count, fullScale, onlyBeyond, levels); break;
    default: measure<Sample, Magnitude, 0>(frames, count, fullScale, onlyBeyond, levels); break;
    }
}

std::string decibels(double peak)
{
    if (!(peak > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(peak));
    return text;
}

}  // namespace

// At least one channel is kept whatever the caller passes, for the division in measure. next is
// held by reference and must outlive the meter.
LevelMeter::LevelMeter(hostsim::OutputWriter& next, SampleType type, int channels)
    : next_(next), type_(type), levels_(std::size_t(channels > 0 ? channels : 1))
{
}

bool LevelMeter::write(int32_t start, int32_t count, const unsigned char* frames, std::string& why)
{
    // The effect writes integers as y x 32767 or y x 127 after clamping y to +-1.0.
    switch (type_) {
    case SampleType::Float32: measureAny<float, float>(frames, count, 1.0f, true, levels_); break;
    case SampleType::Int16: measureAny<int16_t, int32_t>(frames, count, 32767, false, levels_); break;
    case SampleType::Int8: measureAny<int8_t, int32_t>(frames, count, 127, false, levels_); break;
    }
    return next_.write(start, count, frames, why);
}

void printOutputLevels(std::FILE* to, const LevelMeter& meter)
{
    std::string text;
    for (std::size_t c = 0; c < meter.channels().size(); ++c) {
        const ChannelLevel& level = meter.channels()[c];
        if (!text.empty()) text += "; ";
        text += "channel " + std::to_string(c + 1) + " peak " + decibels(level.peak) + ", ";
        const std::string what = meter.type() == SampleType::Float32 ? " beyond +-1.0" : " clipped at full scale";
        text += level.clipped == 0 ? "none" + what : std::to_string(level.clipped) + " samples" + what;
    }
    std::fprintf(to, "Levels: %s\n", text.c_str());
}

}  // namespace vthost
