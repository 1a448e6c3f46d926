#include "vthost/sound/OutputLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace vthost {

namespace {

// Samples copied out of the output at a time, in their own type.
constexpr std::size_t kBlockSamples = 8192;

template <typename Magnitude, typename Sample>
Magnitude magnitudeOf(Sample s)
{
    return s < 0 ? Magnitude(-Magnitude(s)) : Magnitude(s);
}

// Whether a magnitude is NaN or infinite: neither is at most the largest
// finite value. Integers always are finite.
template <typename Magnitude>
int32_t nonFinite(Magnitude m)
{
    if constexpr (std::is_floating_point_v<Magnitude>)
        return !(m <= std::numeric_limits<Magnitude>::max());
    else
        return 0;
}

// Adds to peak, clipped and notFinite, per channel, the largest magnitude,
// the samples counted as clipped (at or beyond full scale, or only beyond
// it when onlyBeyond) and those NaN or infinite of frames frames. Plain
// loops with 32-bit counts, which the compiler vectorises; a block is short
// enough for the counts.
template <typename Sample, typename Magnitude>
void measureBlock(const Sample* p, std::size_t frames, std::size_t channels, Magnitude fullScale, bool onlyBeyond,
                  Magnitude* peak, int64_t* clipped, int64_t* notFinite)
{
    if (channels == 2) {
        Magnitude p0 = 0, p1 = 0;
        int32_t c0 = 0, c1 = 0, n0 = 0, n1 = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const Magnitude a = magnitudeOf<Magnitude>(p[2 * f]);
            const Magnitude b = magnitudeOf<Magnitude>(p[2 * f + 1]);
            p0 = a > p0 ? a : p0;
            p1 = b > p1 ? b : p1;
            c0 += onlyBeyond ? a > fullScale : a >= fullScale;
            c1 += onlyBeyond ? b > fullScale : b >= fullScale;
            n0 += nonFinite(a);
            n1 += nonFinite(b);
        }
        peak[0] = std::max(peak[0], p0);
        peak[1] = std::max(peak[1], p1);
        clipped[0] += c0;
        clipped[1] += c1;
        notFinite[0] += n0;
        notFinite[1] += n1;
        return;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        Magnitude pc = 0;
        int32_t cc = 0, nc = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const Magnitude m = magnitudeOf<Magnitude>(p[f * channels + c]);
            pc = m > pc ? m : pc;
            cc += onlyBeyond ? m > fullScale : m >= fullScale;
            nc += nonFinite(m);
        }
        peak[c] = std::max(peak[c], pc);
        clipped[c] += cc;
        notFinite[c] += nc;
    }
}

template <typename Sample, typename Magnitude>
void measure(const unsigned char* frames, int64_t count, Magnitude fullScale, bool onlyBeyond,
             std::vector<ChannelLevel>& levels)
{
    const std::size_t channels = levels.size();
    const std::size_t blockFrames = std::max<std::size_t>(kBlockSamples / channels, 1);
    std::vector<Sample> block(blockFrames * channels);
    std::vector<Magnitude> peak(channels, Magnitude(0));
    std::vector<int64_t> clipped(channels, 0);
    std::vector<int64_t> notFinite(channels, 0);
    for (int64_t done = 0; done < count;) {
        const std::size_t n = std::size_t(std::min<int64_t>(int64_t(blockFrames), count - done));
        std::memcpy(block.data(), frames + std::size_t(done) * channels * sizeof(Sample), n * channels * sizeof(Sample));
        measureBlock(block.data(), n, channels, fullScale, onlyBeyond, peak.data(), clipped.data(), notFinite.data());
        done += int64_t(n);
    }
    for (std::size_t c = 0; c < channels; ++c) {
        levels[c].peak = std::max(levels[c].peak, double(peak[c]) / double(fullScale));
        levels[c].clipped += clipped[c];
        levels[c].notFinite += notFinite[c];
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
    case SampleType::Float32: measure<float, float>(frames, count, 1.0f, true, levels_); break;
    case SampleType::Int16: measure<int16_t, int32_t>(frames, count, 32767, false, levels_); break;
    case SampleType::Int8: measure<int8_t, int32_t>(frames, count, 127, false, levels_); break;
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
        text += level.clipped == 0 ? "none" + what : std::to_string(level.clipped) + (level.clipped == 1 ? " sample" : " samples") + what;
        if (level.notFinite != 0) text += ", " + std::to_string(level.notFinite) + " not finite (NaN or infinite)";
    }
    std::fprintf(to, "Levels: %s\n", text.c_str());
}

int64_t notFiniteSamples(const LevelMeter& meter)
{
    int64_t total = 0;
    for (const ChannelLevel& level : meter.channels()) total += level.notFinite;
    return total;
}

}  // namespace vthost
