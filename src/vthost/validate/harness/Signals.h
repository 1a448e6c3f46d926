// Layers of test audio in any sample format, and their samples read back
// in the effect's own scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "hostsim/SampleType.h"
#include "vthost/validate/harness/CaseSeed.h"

namespace vthost::validate {

// A (format, bytesPerSample) pair, one of the three sample types or not.
struct SampleFormat {
    int16_t format;
    int16_t bytesPerSample;
    const char* name;
};
constexpr SampleFormat formatOf(hostsim::SampleType type)
{
    return {hostsim::soundFormatOf(type), hostsim::bytesPerSampleOf(type), hostsim::sampleTypeName(type)};
}
inline constexpr SampleFormat kFloat32 = formatOf(hostsim::SampleType::Float32);
inline constexpr SampleFormat kInt16 = formatOf(hostsim::SampleType::Int16);
inline constexpr SampleFormat kInt8 = formatOf(hostsim::SampleType::Int8);
// The three formats the effect filters.
const std::vector<SampleFormat>& supportedFormats();
// Descriptions the effect must refuse: 32- and 24-bit integers, 64- and
// 16-bit floats, unknown format codes.
const std::vector<SampleFormat>& unsupportedFormats();

bool isSupported(int16_t format, int16_t bytesPerSample);

// No signal holds the host's poison value: copied at quality -1, such a
// sample could not be told from one left unwritten.
enum class Signal {
    Noise,    // white noise near full scale
    Tones,    // three sines per channel, a different set in each channel
    Silence,  // all zero
    Bytes,    // random bytes, for formats the effect does not read
};

// A layer of frames frames from sample 0.
hostsim::LayerAudio makeLayer(SampleFormat format, double sampleRate, int channels, int32_t frames, Signal signal,
                              Random& random);
// A layer of one sine per channel at frequency Hz and amplitude (float32).
hostsim::LayerAudio sineLayer(double sampleRate, int channels, int32_t frames, double frequency, double amplitude);

// Interleaved sample index of a layer (or of a rendered output of the same
// layout) as a double in the effect's scale: floats widened, integers over
// 2^(bits-1). Only for the supported formats.
double sampleValue(const SampleFormat& format, const unsigned char* bytes, std::size_t index);
double sampleValue(const hostsim::LayerAudio& layer, std::size_t index);

// "float32 44100 Hz x2": for messages.
std::string describeLayer(const hostsim::LayerAudio& layer);
SampleFormat formatOf(const hostsim::LayerAudio& layer);

}  // namespace vthost::validate
