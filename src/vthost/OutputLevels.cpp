#include "vthost/OutputLevels.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vthost {

namespace {

// Per channel the peak and the samples counted as clipped: at or beyond
// full scale, or only beyond it.
template <typename Sample>
void measure(const unsigned char* frames, int64_t count, double fullScale, bool onlyBeyond,
             std::vector<ChannelLevel>& levels)
{
    const std::size_t channels = levels.size();
    for (std::size_t c = 0; c < channels; ++c) {
        double peak = levels[c].peak;
        int64_t clipped = 0;
        for (int64_t f = 0; f < count; ++f) {
            Sample s;
            std::memcpy(&s, frames + (std::size_t(f) * channels + c) * sizeof s, sizeof s);
            const double magnitude = std::fabs(double(s)) / fullScale;
            peak = magnitude > peak ? magnitude : peak;
            clipped += (onlyBeyond ? magnitude > 1.0 : magnitude >= 1.0) ? 1 : 0;
        }
        levels[c].peak = peak;
        levels[c].clipped += clipped;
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

LevelMeter::LevelMeter(hostsim::OutputWriter& next, SampleType type, int channels)
    : next_(next), type_(type), levels_(std::size_t(channels > 0 ? channels : 1))
{
}

bool LevelMeter::write(int32_t start, int32_t count, const unsigned char* frames, std::string& why)
{
    // The effect writes integers as y x 32767 or y x 127 after clamping y to +-1.0.
    switch (type_) {
    case SampleType::Float32: measure<float>(frames, count, 1.0, true, levels_); break;
    case SampleType::Int16: measure<int16_t>(frames, count, 32767.0, false, levels_); break;
    case SampleType::Int8: measure<int8_t>(frames, count, 127.0, false, levels_); break;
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
