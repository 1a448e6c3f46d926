#include "vthost/analyze/ImpulseMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vthost/cli/ExitStatus.h"

namespace vthost::analyze {

namespace {

hostsim::LayerAudio impulseLayer(double sampleRate, int32_t frames)
{
    hostsim::LayerAudio layer =
        hostsim::silentLayer(hostsim::SampleType::Float32, sampleRate, kImpulseChannels, frames);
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

// What a render of h leaves out, estimated from its tail: the absolute sums
// a and b of its last two quarters give the decay per quarter r = b / a,
// and the rest after h is then about b r / (1 - r). Infinite while the
// response does not decay.
struct Tail {
    long double last = 0.0L;   // b
    long double ratio = 0.0L;  // r
    long double rest = 0.0L;
    double peak = 0.0;         // the largest magnitude of the last quarter
};

Tail tailOf(const std::vector<double>& h)
{
    const std::size_t frames = h.size(), quarter = frames / 4;
    Tail tail;
    long double a = 0.0L;
    for (std::size_t i = frames - 2 * quarter; i < frames - quarter; ++i) a += std::fabs(h[i]);
    for (std::size_t i = frames - quarter; i < frames; ++i) {
        tail.last += std::fabs(h[i]);
        tail.peak = std::max(tail.peak, std::fabs(h[i]));
    }
    if (tail.last == 0.0L) return tail;
    if (!(tail.last < a)) {
        tail.rest = HUGE_VALL;
        return tail;
    }
    tail.ratio = tail.last / a;
    tail.rest = tail.last * tail.ratio / (1.0L - tail.ratio);
    return tail;
}

// The length of the next render: long enough, with a tenth to spare, that
// the rest after it, b r^(j+1) / (1 - r) after j more quarters, is below the
// settled share of the whole sum. Twice the length while the response does
// not decay.
int32_t nextLength(const Tail& tail, std::size_t frames, long double total, int32_t maxFrames)
{
    const std::size_t quarter = frames / 4;
    long double next = 2.0L * frames;
    if (std::isfinite(tail.rest) && tail.ratio > 0.0L) {
        const long double quarters =
            std::log(kSettledShare * total * (1.0L - tail.ratio) / tail.last) / std::log(tail.ratio) - 1.0L;
        if (std::isfinite(quarters)) next = (frames + std::ceil(std::max(quarters, 1.0L)) * quarter) * 1.1L;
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
        long double total = 0.0L;
        double peak = 0.0;
        for (double s : left) {
            total += std::fabs(s);
            peak = std::max(peak, std::fabs(s));
        }
        const Tail tail = tailOf(left);
        response.renderedFrames = frames;
        response.settled =
            finite && (tail.rest <= kSettledShare * total || tail.peak <= kNegligibleLevel * peak);
        if (response.settled || frames >= maxFrames) {
            if (response.settled) left.resize(std::max<std::size_t>(1, settledLength(left, kSettledShare)));
            response.samples = std::move(left);
            return outcome;
        }
        frames = nextLength(tail, left.size(), total, maxFrames);
    }
}

}  // namespace vthost::analyze
