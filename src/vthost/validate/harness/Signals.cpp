/*
 * Fills interleaved audio layers with reproducible noise, tones, silence or raw bytes, and reads
 * single samples back as doubles. The random content comes from the caller's generator, so the
 * number and order of draws decide what a layer holds. Computed values go through one writer that
 * converts them to the layer's sample type. Noise and raw bytes then pass through a step that
 * moves samples off the host's poison value.
 */
#include "vthost/validate/harness/Signals.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vthost::validate {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The index counts interleaved samples, not frames: frame n, channel c is n * channels + c. A
// format and size outside the three branches leaves the bytes as they were.
void store(hostsim::LayerAudio& layer, std::size_t index, double value)
{
    unsigned char* p = layer.samples.data() + index * std::size_t(layer.bytesPerSample);
    if (layer.format == SoundFormatFloat && layer.bytesPerSample == 4) {
        const float f = float(value);
        std::memcpy(p, &f, 4);
    } else if (layer.format == SoundFormatSignedInt && layer.bytesPerSample == 2) {
        // 1.0 scales to 32768, one above the int16 range, and is clamped to 32767, while -1.0 fits
        // exactly as -32768. floor rounds downwards, so -0.00001 becomes -1, not 0.
        const double scaled = std::floor(value * 32768.0);
        const int16_t s = int16_t(scaled > 32767.0 ? 32767.0 : scaled < -32768.0 ? -32768.0 : scaled);
        std::memcpy(p, &s, 2);
    } else if (layer.format == SoundFormatSignedInt && layer.bytesPerSample == 1) {
        const double scaled = std::floor(value * 128.0);
        p[0] = uint8_t(int8_t(scaled > 127.0 ? 127.0 : scaled < -128.0 ? -128.0 : scaled));
    }
}

// The layer with every sample that equals the host's poison value moved one
// step off it: copied at quality -1 it could not be told from a sample left
// unwritten otherwise.
hostsim::LayerAudio withoutPoison(hostsim::LayerAudio layer)
{
    // A size of zero or less would keep the loop from advancing, so the step is at least one byte.
    const std::size_t bytes = std::size_t(layer.bytesPerSample > 0 ? layer.bytesPerSample : 1);
    for (std::size_t i = 0; i + bytes <= layer.samples.size(); i += bytes)
        if (hostsim::isPoison(layer.format, layer.bytesPerSample, layer.samples.data() + i)) layer.samples[i] ^= 1;
    return layer;
}

}  // namespace

const std::vector<SampleFormat>& supportedFormats()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<SampleFormat> formats = [] {
        std::vector<SampleFormat> all;
        for (hostsim::SampleType type : hostsim::kSampleTypes) all.push_back(formatOf(type));
        return all;
    }();
    return formats;
}

const std::vector<SampleFormat>& unsupportedFormats()
{
    static const std::vector<SampleFormat> formats{
        {SoundFormatSignedInt, 4, "int32"}, {SoundFormatSignedInt, 3, "int24"}, {SoundFormatFloat, 8, "float64"},
        {SoundFormatFloat, 2, "float16"},   {0, 2, "format 0"},                {3, 4, "format 3"},
        {SoundFormatFloat, 1, "float8"}};
    return formats;
}

bool isSupported(int16_t format, int16_t bytesPerSample)
{
    return hostsim::sampleTypeOf(format, bytesPerSample).has_value();
}

hostsim::LayerAudio makeLayer(SampleFormat format, double sampleRate, int channels, int32_t frames, Signal signal,
                              Random& random)
{
    hostsim::LayerAudio layer;
    layer.sampleRate = sampleRate;
    layer.channelCount = int16_t(channels);
    layer.format = format.format;
    layer.bytesPerSample = format.bytesPerSample;
    // frames and channels must not be negative: the casts would turn them into huge sizes.
    const std::size_t samples = std::size_t(frames) * std::size_t(channels);
    layer.samples.assign(samples * std::size_t(format.bytesPerSample), 0);
    const bool known = isSupported(format.format, format.bytesPerSample);
    if (signal == Signal::Silence) return layer;
    // A format that store cannot write gets random bytes whatever signal was asked for, except
    // silence, which has already returned its zeroed buffer.
    if (signal == Signal::Bytes || !known) {
        for (unsigned char& b : layer.samples) b = uint8_t(random.next());
        return withoutPoison(std::move(layer));
    }
    if (signal == Signal::Noise) {
        for (std::size_t i = 0; i < samples; ++i) {
            // Integers reach full scale; floats go a little beyond it.
            const double span = format.format == SoundFormatFloat ? 1.2 : 1.0;
            double v = random.uniform(-span, span);
            // About one integer sample in a hundred is forced to full scale, which for int16
            // stores 32767 or -32768.
            if (format.format != SoundFormatFloat && random.chance(0.01)) v = random.chance(0.5) ? 1.0 : -1.0;
            store(layer, i, v);
        }
        return withoutPoison(std::move(layer));
    }
    for (int c = 0; c < channels; ++c) {
        double f[3], a[3], phase[3];
        for (int k = 0; k < 3; ++k) {
            // Stays below half the sample rate: at 44100 Hz the upper bound is 19845 Hz. The three
            // amplitudes add up to at most 0.9, so tones are not clamped.
            f[k] = random.uniform(20.0, 0.45 * sampleRate);
            a[k] = random.uniform(0.05, 0.3);
            phase[k] = random.uniform(0.0, kTwoPi);
        }
        for (int32_t n = 0; n < frames; ++n) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += a[k] * std::sin(kTwoPi * f[k] * double(n) / sampleRate + phase[k]);
            store(layer, std::size_t(n) * std::size_t(channels) + std::size_t(c), v);
        }
    }
    return layer;
}

hostsim::LayerAudio sineLayer(double sampleRate, int channels, int32_t frames, double frequency, double amplitude)
{
    hostsim::LayerAudio layer = hostsim::silentLayer(hostsim::SampleType::Float32, sampleRate, channels, frames);
    for (int32_t n = 0; n < frames; ++n) {
        const double v = amplitude * std::sin(kTwoPi * frequency * double(n) / sampleRate);
        for (int c = 0; c < channels; ++c) store(layer, std::size_t(n) * std::size_t(channels) + std::size_t(c), v);
    }
    return layer;
}

double sampleValue(const SampleFormat& format, const unsigned char* bytes, std::size_t index)
{
    const std::optional<hostsim::SampleType> type = hostsim::sampleTypeOf(format.format, format.bytesPerSample);
    // An unsupported pair reads as 0.0, which a caller cannot tell from a silent sample.
    return type ? hostsim::sampleToDouble(*type, bytes + index * std::size_t(format.bytesPerSample)) : 0.0;
}

double sampleValue(const hostsim::LayerAudio& layer, std::size_t index)
{
    return sampleValue(formatOf(layer), layer.samples.data(), index);
}

SampleFormat formatOf(const hostsim::LayerAudio& layer)
{
    // Supported types are looked up first, then the table of unsupported ones, so that messages
    // can name either. A pair in neither keeps its numbers under the name "unknown".
    if (const std::optional<hostsim::SampleType> type = layer.sampleType()) return formatOf(*type);
    for (const SampleFormat& f : unsupportedFormats())
        if (f.format == layer.format && f.bytesPerSample == layer.bytesPerSample) return f;
    return {layer.format, layer.bytesPerSample, "unknown"};
}

std::string describeLayer(const hostsim::LayerAudio& layer)
{
    char text[96];
    // snprintf cuts the text at 95 characters instead of overrunning the buffer.
    std::snprintf(text, sizeof text, "%s %g Hz x%d, %d frames", formatOf(layer).name, layer.sampleRate,
                  int(layer.channelCount), int(layer.frames()));
    return text;
}

}  // namespace vthost::validate
