#include "vthost/analyze/ImpulseMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vthost/ExitStatus.h"

namespace vthost::analyze {

namespace {

hostsim::LayerAudio impulseLayer(double sampleRate, int32_t frames)
{
    hostsim::LayerAudio layer;
    layer.sampleRate = sampleRate;
    layer.channelCount = kImpulseChannels;
    layer.format = SoundFormatFloat;
    layer.bytesPerSample = 4;
    layer.samples.assign(std::size_t(frames) * layer.frameBytes(), 0);
    const float one = 1.0f;
    for (int16_t c = 0; c < kImpulseChannels; ++c) std::memcpy(layer.samples.data() + 4 * c, &one, 4);
    return layer;
}

float sampleAt(const std::vector<unsigned char>& bytes, std::size_t index)
{
    float value;
    std::memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

// The length of the next render, from the decay measured in this one: the
// absolute sums of its last two quarters give the decay per quarter r, the
// rest after it, about b / (1 - r), falls below the settled share of the
// whole sum after ln(share total (1 - r) / b) / ln(r) more quarters, and the
// next render is long enough for that point to begin its last quarter, with
// a tenth to spare. Twice the length when the response does not decay yet.
int32_t nextLength(const std::vector<double>& h, long double total, int32_t maxFrames)
{
    const std::size_t frames = h.size(), quarter = frames / 4;
    long double a = 0.0L, b = 0.0L;
    for (std::size_t i = frames - 2 * quarter; i < frames - quarter; ++i) a += std::fabs(h[i]);
    for (std::size_t i = frames - quarter; i < frames; ++i) b += std::fabs(h[i]);
    long double next = 2.0L * frames;
    if (a > 0.0L && b > 0.0L && b < a) {
        const long double r = b / a;
        const long double quarters = std::log(kSettledShare * total * (1.0L - r) / b) / std::log(r);
        if (std::isfinite(quarters) && quarters > 0.0L)
            next = (frames + std::ceil(quarters) * quarter) * (4.0L / 3.0L) * 1.1L;
    }
    return int32_t(std::min<long double>(std::max<long double>(next, frames + quarter), maxFrames));
}

}  // namespace

std::size_t settledLength(const std::vector<double>& samples, double share)
{
    long double total = 0.0L;
    for (double s : samples) total += std::fabs(s);
    if (total == 0.0L) return 0;
    long double rest = 0.0L;
    std::size_t n = samples.size();
    while (n > 0 && rest + std::fabs(samples[n - 1]) < share * total) rest += std::fabs(samples[--n]);
    return n;
}

SessionOutcome measureImpulse(EffectSessions& effect, const ParamOptions& options, double sampleRate,
                              int32_t maxFrames, ImpulseResponse& response)
{
    response = ImpulseResponse{};
    response.sampleRate = sampleRate;
    hostsim::RenderPlan plan;
    plan.quality = 1;
    plan.spanFrames = hostsim::framesPerVideoFrame(sampleRate);
    plan.order = hostsim::SpanOrder::AsListed;
    response.spanFrames = plan.spanFrames;

    for (int32_t frames = std::min(kProbeFrames, maxFrames);;) {
        const hostsim::LayerAudio layer = impulseLayer(sampleRate, frames);
        hostsim::RenderReport report;
        SessionOutcome outcome = effect.render(options, layer, plan, report);
        if (outcome.status != ExitOk) return outcome;

        std::vector<double> left(std::size_t(frames), 0.0);
        response.channelsAgree = true;
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = sampleAt(report.output, i * kImpulseChannels);
            for (int16_t c = 1; c < kImpulseChannels; ++c)
                if (std::memcmp(report.output.data() + 4 * (i * kImpulseChannels + std::size_t(c)),
                                report.output.data() + 4 * i * kImpulseChannels, 4) != 0)
                    response.channelsAgree = false;
        }
        // A response that is not finite never settles.
        const bool finite = std::all_of(left.begin(), left.end(), [](double s) { return std::isfinite(s); });
        long double total = 0.0L, tail = 0.0L;
        for (std::size_t i = 0; i < left.size(); ++i) {
            total += std::fabs(left[i]);
            if (i >= left.size() - left.size() / 4) tail += std::fabs(left[i]);
        }
        response.renderedFrames = frames;
        response.settled = finite && tail <= kSettledShare * total;
        if (response.settled || frames >= maxFrames) {
            if (response.settled) left.resize(std::max<std::size_t>(1, settledLength(left, kSettledShare)));
            response.samples = std::move(left);
            return outcome;
        }
        frames = nextLength(left, total, maxFrames);
    }
}

}  // namespace vthost::analyze
