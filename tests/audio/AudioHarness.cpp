#include "AudioHarness.h"

#include <cmath>
#include <cstring>

#include "host/Dispatch.h"
#include "host/HostInterface.h"

namespace audiotest {

namespace {

uint64_t next(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1).
double uniform(uint64_t& state) { return double(next(state) >> 11) * 0x1.0p-52 - 1.0; }

double seconds(int64_t sample, double sampleRate) { return double(sample) / sampleRate; }

}  // namespace

int32_t linkedEntry(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                    void* extra)
{
    return tonvane::dispatchCommand(command, in, out, params, output, extra);
}

EffectInstance::EffectInstance(FilterMainFn entry) : session(host, entry)
{
    session.globalSetup();
    session.paramsSetup();
    session.sequenceSetup();
}

EffectInstance::~EffectInstance() { finish(); }

void EffectInstance::setBand(int band, const BandPoint& settings)
{
    hostsim::ParamSet& p = session.params();
    p.setValue(tonvane::paramBandSwitch(band), settings.on ? 1.0 : 0.0);
    p.setValue(tonvane::paramBandFrequency(band), settings.frequency);
    p.setValue(tonvane::paramBandBandwidth(band), settings.bandwidth);
    p.setValue(tonvane::paramBandBoost(band), settings.boostCut);
}

void EffectInstance::moveBand(int band, double fromSeconds, const BandPoint& from, double toSeconds,
                              const BandPoint& to)
{
    setBand(band, from);
    hostsim::ParamSet& p = session.params();
    const int indices[] = {tonvane::paramBandFrequency(band), tonvane::paramBandBandwidth(band),
                           tonvane::paramBandBoost(band)};
    const double fromValues[] = {from.frequency, from.bandwidth, from.boostCut};
    const double toValues[] = {to.frequency, to.bandwidth, to.boostCut};
    for (int i = 0; i < 3; ++i) {
        p.setKeyframe(indices[i], fromSeconds, fromValues[i]);
        p.setKeyframe(indices[i], toSeconds, toValues[i]);
    }
}

BandSpan EffectInstance::bandOver(int band, int32_t start, int32_t end, double sampleRate) const
{
    hostsim::ParamSet& p = const_cast<hostsim::Session&>(session).params();
    auto at = [&](int32_t sample) {
        const double t = seconds(sample, sampleRate);
        return BandPoint{p.valueAt(tonvane::paramBandSwitch(band), t) != 0.0,
                         p.valueAt(tonvane::paramBandFrequency(band), t),
                         p.valueAt(tonvane::paramBandBandwidth(band), t),
                         p.valueAt(tonvane::paramBandBoost(band), t)};
    };
    return BandSpan{at(start), at(end)};
}

void EffectInstance::finish()
{
    if (finished_) return;
    finished_ = true;
    if (session.frameData() != nullptr) session.audioSetdown();
    if (session.sequenceData() != nullptr) session.sequenceSetdown();
    session.globalSetdown();
}

std::string EffectInstance::leftovers()
{
    return host.handles().describeLive() + host.violations().describeAll();
}

hostsim::LayerAudio makeLayer(SampleFormat format, double sampleRate, int channels, int32_t frames,
                              uint64_t seed)
{
    hostsim::LayerAudio layer;
    layer.sampleRate = sampleRate;
    layer.channelCount = int16_t(channels);
    layer.format = formatCode(format);
    layer.bytesPerSample = int16_t(bytesPerSample(format));
    layer.samples.resize(std::size_t(frames) * layer.frameBytes());
    uint64_t state = seed;
    const double pi = 3.141592653589793;
    for (int32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t i = std::size_t(n) * std::size_t(channels) + std::size_t(c);
            if (format == SampleFormat::Float32) {
                const double t = double(n) / sampleRate;
                double x = 0.4 * std::sin(2 * pi * 440.0 * (c + 1) * t) +
                           0.3 * std::sin(2 * pi * 5000.0 * t + c) +
                           0.2 * std::sin(2 * pi * 12000.0 * t) + 0.25 * uniform(state);
                if (next(state) % 97 == 0) x *= 1.5;
                const float f = float(x);
                std::memcpy(layer.samples.data() + i * 4, &f, 4);
            } else if (format == SampleFormat::Int16) {
                const uint64_t r = next(state);
                int16_t v = int16_t(r & 0xffff);
                if (r % 61 == 0) v = (r >> 20) & 1 ? INT16_MAX : INT16_MIN;
                std::memcpy(layer.samples.data() + i * 2, &v, 2);
            } else {
                const uint64_t r = next(state);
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
    const SampleFormat format = layer.format == SoundFormatFloat
                                    ? SampleFormat::Float32
                                    : (layer.bytesPerSample == 2 ? SampleFormat::Int16 : SampleFormat::Int8);
    const std::size_t frameBytes = layer.frameBytes();
    std::vector<unsigned char> output(layer.samples.size());
    const std::vector<unsigned char> poison = hostsim::poisonSample(layer.format, layer.bytesPerSample);
    for (std::size_t i = 0; i < output.size(); ++i) output[i] = poison[i % poison.size()];

    for (const hostsim::SpanResult& span : report.spans) {
        ReferenceEqualizer eq(layer.sampleRate, layer.channelCount);
        for (const hostsim::RenderCommand& c : span.renders) {
            const int32_t end = c.inStart + c.inDuration;
            const BandSpan bands[3] = {effect.bandOver(0, c.inStart, end, layer.sampleRate),
                                       effect.bandOver(1, c.inStart, end, layer.sampleRate),
                                       effect.bandOver(2, c.inStart, end, layer.sampleRate)};
            eq.render(bands, format, c.inStart, c.inDuration, c.outStart,
                      layer.samples.data() + std::size_t(c.inStart) * frameBytes,
                      output.data() + std::size_t(c.outStart) * frameBytes);
        }
    }
    return output;
}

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

std::vector<double> asDoubles(SampleFormat format, const std::vector<unsigned char>& bytes)
{
    const std::size_t count = bytes.size() / std::size_t(bytesPerSample(format));
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = readSample(format, bytes.data(), i);
    return values;
}

}  // namespace audiotest
