/*
 * Makes deterministic test signals and the output expected for them. A test renders a makeLayer
 * signal, replayReference sends the renders the report recorded through a ReferenceEqualizer, and
 * firstDifference or asDoubles serves to compare the two. The replay reads the bands from the
 * effect instance when it is called, so the parameters must still be those of the render.
 */
#include "AudioHarness.h"

#include <cmath>
#include <cstring>

#include "dsp/BandDesign.h"
#include "host/Dispatch.h"
#include "host/HostInterface.h"
#include "hostsim/Random.h"

namespace audiotest {

namespace {

double seconds(int64_t sample, double sampleRate) { return double(sample) / sampleRate; }

}  // namespace

EffectInstance::EffectInstance(FilterMainFn entry) : testkit::EffectInstance(entry) { setUp(); }

// Also runs when a test has already called finish(), so setDown() has to bear a second call.
EffectInstance::~EffectInstance() { finish(); }

void EffectInstance::moveBand(int band, double fromSeconds, const BandPoint& from, double toSeconds,
                              const BandPoint& to)
{
    // The mask names all three values, so a change in any of them between from and to is animated.
    testkit::EffectInstance::moveBand(band, tonvane::kMovesFrequency | tonvane::kMovesBandwidth |
                                                tonvane::kMovesBoostCut,
                                      fromSeconds, from, toSeconds, to);
}

// end is exclusive, so the second point is the time of the frame after the last: frames 0 to 1470
// at 44100 Hz span 0 to 1/30 s.
BandSpan EffectInstance::bandOver(int band, int32_t start, int32_t end, double sampleRate) const
{
    return BandSpan{bandAt(band, seconds(start, sampleRate)), bandAt(band, seconds(end, sampleRate))};
}

hostsim::LayerAudio makeLayer(SampleType format, double sampleRate, int channels, int32_t frames,
                              uint64_t seed)
{
    hostsim::LayerAudio layer = hostsim::silentLayer(format, sampleRate, channels, frames);
    // One generator serves all samples in frame, then channel order, so an added or moved draw
    // changes the rest of the signal for a given seed.
    hostsim::Random random(seed);
    const double pi = 3.141592653589793;
    for (int32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t i = std::size_t(n) * std::size_t(channels) + std::size_t(c);
            if (format == SampleType::Float32) {
                const double t = double(n) / sampleRate;
                // Pitch and phase depend on c, so mixed-up channels show. The parts add up to at
                // most 1.15, and the factor of 1.5 on about one sample in 97 can take that to
                // 1.725.
                double x = 0.4 * std::sin(2 * pi * 440.0 * (c + 1) * t) +
                           0.3 * std::sin(2 * pi * 5000.0 * t + c) +
                           0.2 * std::sin(2 * pi * 12000.0 * t) + 0.25 * random.uniform(-1.0, 1.0);
                if (random.next() % 97 == 0) x *= 1.5;
                const float f = float(x);
                std::memcpy(layer.samples.data() + i * 4, &f, 4);
            } else if (format == SampleType::Int16) {
                const uint64_t r = random.next();
                int16_t v = int16_t(r & 0xffff);
                // About one sample in 61 becomes an extreme, chosen by bit 20, which lies outside
                // the bits v was taken from.
                if (r % 61 == 0) v = (r >> 20) & 1 ? INT16_MAX : INT16_MIN;
                std::memcpy(layer.samples.data() + i * 2, &v, 2);
            } else {
                const uint64_t r = random.next();
                int8_t v = int8_t(r & 0xff);
                if (r % 61 == 0) v = (r >> 20) & 1 ? INT8_MAX : INT8_MIN;
                std::memcpy(layer.samples.data() + i, &v, 1);
            }
        }
    }
    return layer;
}

std::vector<unsigned char> replayReference(const EffectInstance& effect,
                                           const hostsim::LayerAudio& layer,
                                           const hostsim::RenderReport& report)
{
    const SampleType format = layer.sampleType().value();
    const std::size_t frameBytes = layer.frameBytes();
    std::vector<unsigned char> output =
        hostsim::poisonedBuffer(layer.format, layer.bytesPerSample, layer.samples.size());

    for (const hostsim::SpanResult& span : report.spans) {
        // A new equalizer for each span starts from fresh state, while the renders within a span
        // share it and must stay in order.
        ReferenceEqualizer eq(layer.sampleRate, layer.channelCount);
        for (const hostsim::RenderCommand& c : span.renders) {
            const int32_t end = c.inStart + c.inDuration;
            const BandSpan bands[3] = {effect.bandOver(0, c.inStart, end, layer.sampleRate),
                                       effect.bandOver(1, c.inStart, end, layer.sampleRate),
                                       effect.bandOver(2, c.inStart, end, layer.sampleRate)};
            // Input is addressed by inStart and output by outStart, both without a range check, so
            // the renders must lie inside the layer.
            eq.render(bands, format, c.inStart, c.inDuration, c.outStart,
                      layer.samples.data() + std::size_t(c.inStart) * frameBytes,
                      output.data() + std::size_t(c.outStart) * frameBytes);
        }
    }
    return output;
}

// Comparing bytes tells 0.0 from -0.0 and takes identical NaNs as equal. The index counts samples
// across channels: 7 in a stereo layer is frame 3, channel 1. If one output is just a shorter copy
// of the other, the result is the shorter one's sample count.
int64_t firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                        int bytesPerSample)
{
    const std::size_t size = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < size; i += std::size_t(bytesPerSample)) {
        if (std::memcmp(a.data() + i, b.data() + i, std::size_t(bytesPerSample)) != 0)
            return int64_t(i / std::size_t(bytesPerSample));
    }
    return a.size() == b.size() ? -1 : int64_t(size / std::size_t(bytesPerSample));
}

std::vector<double> asDoubles(SampleType format, const std::vector<unsigned char>& bytes)
{
    const std::size_t size = std::size_t(bytesPerSampleOf(format));
    // Bytes left over after the last whole sample are ignored.
    const std::size_t count = bytes.size() / size;
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = hostsim::sampleToDouble(format, bytes.data() + i * size);
    return values;
}

}  // namespace audiotest
