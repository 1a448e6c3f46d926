/*
 * Builds the benchmarks' input and counters. The noise generator draws white values in interleaved
 * order, runs them through three recursive sections per channel, then scales, clamps and stores
 * each in the layer's sample format. The random values are drawn one per sample, so the same seed,
 * channel count and length repeat the same sequence in each format.
 */
#include "BenchEffect.h"

#include <cstring>

#include "dsp/BandDesign.h"
#include "hostsim/Random.h"

namespace bench {

hostsim::LayerAudio pinkNoise(SampleType format, int channels, int32_t frames, uint64_t seed,
                              double sampleRate)
{
    hostsim::LayerAudio layer = hostsim::silentLayer(format, sampleRate, channels, frames);
    hostsim::Random random(seed);
    // Three one-pole sections summed (an economy pink filter), per channel.
    double b[16][3] = {};
    for (int32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            double* s = b[c % 16];
            const double white = random.uniform(-1.0, 1.0);
            s[0] = 0.99765 * s[0] + white * 0.0990460;
            s[1] = 0.96300 * s[1] + white * 0.2965164;
            s[2] = 0.57000 * s[2] + white * 1.0526913;
            double x = (s[0] + s[1] + s[2] + white * 0.1848) * 0.12;
            // The clamp keeps the integer conversions in range: 0.999 becomes 32734 as int16 and
            // 126 as int8, both truncated towards zero.
            x = x > 0.999 ? 0.999 : (x < -0.999 ? -0.999 : x);
            const std::size_t i = std::size_t(n) * std::size_t(channels) + std::size_t(c);
            unsigned char* at = layer.samples.data() + i * std::size_t(layer.bytesPerSample);
            if (format == SampleType::Float32) {
                const float f = float(x);
                std::memcpy(at, &f, 4);
            } else if (format == SampleType::Int16) {
                const int16_t v = int16_t(x * 32767.0);
                std::memcpy(at, &v, 2);
            } else {
                const int8_t v = int8_t(x * 127.0);
                std::memcpy(at, &v, 1);
            }
        }
    }
    return layer;
}

void setFrameCounters(benchmark::State& state, int64_t framesPerIteration)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * framesPerIteration);
    // The rate is frames times iterations over elapsed time, and the inversion makes it time per
    // frame: 44100 frames in 441 microseconds give 10 ns.
    state.counters["time/frame"] = benchmark::Counter(double(framesPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace bench
