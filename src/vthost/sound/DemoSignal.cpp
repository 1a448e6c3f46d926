/*
 * Makes the demo's sound one frame at a time: a single sine sweep goes to both channels, each
 * channel adds noise from its own generator, and one fade shapes the sum before it is stored as
 * Int16 in a layer that starts out silent. The noise filters carry their state from one sample to
 * the next, so the frames have to be made in order.
 */
#include "vthost/sound/DemoSignal.h"

#include <algorithm>
#include <cmath>

#include "hostsim/Random.h"
#include "hostsim/SampleType.h"

namespace vthost {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSweepFrom = 20.0;
constexpr double kSweepTo = 20000.0;
constexpr double kSweepLevel = 0.25;
constexpr double kNoiseLevel = 0.06;
constexpr double kFadeSeconds = 0.01;

// White noise through a sum of three one-pole low passes: about -3 dB per
// octave over the audible range, which is all the demo needs.
class PinkishNoise {
public:
    explicit PinkishNoise(uint64_t seed) : random_(seed) {}
    double next()
    {
        const double w = random_.uniform(-1.0, 1.0);
        b0_ = 0.99765 * b0_ + w * 0.0990460;
        b1_ = 0.96300 * b1_ + w * 0.2965164;
        b2_ = 0.57000 * b2_ + w * 1.0526913;
        return (b0_ + b1_ + b2_ + w * 0.1848) * 0.25;
    }

private:
    hostsim::Random random_;
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0;
};

}  // namespace

hostsim::LayerAudio makeDemoSignal()
{
    const int32_t frames = int32_t(kDemoSeconds * kDemoSampleRate);
    hostsim::LayerAudio layer = hostsim::silentLayer(hostsim::SampleType::Int16, kDemoSampleRate, 2, frames);

    // Fixed seeds make the noise repeat from run to run; two different ones keep the channels
    // apart.
    PinkishNoise noise[2] = {PinkishNoise(0x746f6e76616e65u), PinkishNoise(0x64656d6f736967u)};
    const double growth = std::log(kSweepTo / kSweepFrom);
    const double fadeFrames = kFadeSeconds * kDemoSampleRate;
    for (int32_t n = 0; n < frames; ++n) {
        const double t = n / kDemoSampleRate;
        // Phase of a sweep whose frequency grows exponentially from kSweepFrom to kSweepTo.
        const double phase = 2.0 * kPi * kSweepFrom * kDemoSeconds / growth * (std::exp(t / kDemoSeconds * growth) - 1.0);
        // Rises from 0 at frame 0 to 1 at frame 441 (0.01 s at 44100 Hz), and falls back to 0 at
        // the last frame, 440999.
        const double fade = std::min({1.0, n / fadeFrames, (frames - 1 - n) / fadeFrames});
        const double sweep = kSweepLevel * std::sin(phase);
        for (int c = 0; c < 2; ++c) {
            const double x = fade * (sweep + kNoiseLevel * noise[c].next());
            // Two channels of two bytes each: frame 3, channel 1 lands at byte (3 * 2 + 1) * 2 =
            // 14.
            hostsim::doubleToSample(hostsim::SampleType::Int16, x,
                                    layer.samples.data() + (std::size_t(n) * 2 + std::size_t(c)) * 2);
        }
    }
    return layer;
}

}  // namespace vthost
