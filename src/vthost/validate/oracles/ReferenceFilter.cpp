/*
 * Replays recorded renders through an independent long double equalizer and judges the plug-in's
 * output against the result. runsOf or wholeLayerRun supplies the runs, and referenceReplay gives
 * each a new Run, whose filter state passes between the renders of that run but not into another.
 * Each render gets its input and the band values bandsAt reads at its two ends. Results carry a
 * flag per frame, which keepOnlyRendered can narrow and compareWithReference uses to skip frames
 * that were not computed. bandGain shares designPeak with the replay.
 */
#include "vthost/validate/oracles/ReferenceFilter.h"

#include <cmath>
#include <complex>
#include <cstdio>

#include "vthost/validate/harness/Signals.h"

namespace vthost::validate {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Renders must be given in the order they were sent, because each goes on from the coefficients
// and delay values the one before left.
class Run {
public:
    Run(double sampleRate, int channels) : top_(sampleRate * facts::kTopFrequencyFactor), channels_(channels)
    {
        for (auto& s : state_) s.assign(std::size_t(channels) * 2, 0.0L);
    }

    void render(const Bands& start, const Bands& end, const RenderStep& step, const double* input,
                long double* output)
    {
        double value[3][3], increment[3][3];
        bool moving[3];
        // Multiplying by the rounded 1/duration can differ in the last bit from dividing by the
        // duration. For a duration of 0 this is infinite, but the frame loop then runs no times
        // and nothing uses it.
        const double reciprocal = 1.0 / double(step.inDuration);
        for (int b = 0; b < 3; ++b) {
            const double s[3] = {start[b].frequency, start[b].bandwidth, start[b].boostCut};
            const double e[3] = {end[b].frequency, end[b].bandwidth, end[b].boostCut};
            moving[b] = false;
            for (int v = 0; v < 3; ++v) {
                value[b][v] = s[v];
                increment[b][v] = (e[v] - s[v]) * reciprocal;
                // One changing value is enough to make the band move, and a NaN increment counts
                // as a change. A band that is off does not move.
                if (!(increment[b][v] == 0.0)) moving[b] = start[b].on;
            }
            // A steady band keeps the coefficients it last had, even across renders where it was
            // off. After a move from 1000 to 2000 Hz over 100 frames the last design was at 1990
            // Hz, and a steady render that follows goes on with that.
            if (start[b].on && (fresh_ || !designed_[b])) {
                section_[b] = designPeak(top_, s[0], s[1], s[2]);
                designed_[b] = true;
            }
        }
        fresh_ = false;
        std::size_t written = 0;
        for (int32_t i = 0; i < step.inDuration; ++i) {
            for (int b = 0; b < 3; ++b)
                if (moving[b]) section_[b] = designPeak(top_, value[b][0], value[b][1], value[b][2]);
            for (int c = 0; c < channels_; ++c) {
                long double x = input[std::size_t(i) * std::size_t(channels_) + std::size_t(c)];
                // The bands run in series, each filtering the previous one's result. A band that
                // is off passes x on and leaves its delay values as they are.
                for (int b = 0; b < 3; ++b) {
                    if (!start[b].on) continue;
                    const PeakSection& q = section_[b];
                    long double& w1 = state_[b][std::size_t(c) * 2];
                    long double& w2 = state_[b][std::size_t(c) * 2 + 1];
                    const long double w = x - q.a1 * w1 - q.a2 * w2;
                    x = q.b0 * w + q.b1 * w1 + q.b2 * w2;
                    // w2 must take the old w1 before w1 is overwritten, or both would hold w.
                    w2 = w1;
                    w1 = w;
                }
                // Frames before outStart only warm up the delay values. With inStart 100,
                // inDuration 5 and outStart 103, frames 100 to 102 are filtered and dropped, and
                // 103 and 104 become frames 0 and 1 of output.
                if (step.inStart + i >= step.outStart) output[written++] = x;
            }
            // Stepping after the filtering lets the first frame use exactly the start values; the
            // end values belong to the frame after the last.
            for (int b = 0; b < 3; ++b)
                for (int v = 0; v < 3; ++v) value[b][v] += increment[b][v];
        }
    }

private:
    double top_;
    int channels_;
    bool fresh_ = true;
    bool designed_[3] = {false, false, false};
    PeakSection section_[3];
    std::vector<long double> state_[3];
};

// Seconds as Session computes them for a render's ParamList.
double secondsAt(int64_t sample, double rate) { return rate > 0.0 ? double(sample) / rate : 0.0; }

// Gives a whole number of steps, with NaN as 0 and the range cut to -scale..scale. Halves go
// upwards: at scale 127, 0.5 gives 64 and -0.5 gives -63.
long double quantised(long double x, long double scale)
{
    if (std::isnan(x)) return 0;
    const long double clamped = x > 1 ? 1 : x < -1 ? -1 : x;
    return std::floor(clamped * scale + 0.5L);
}

}  // namespace

Bands randomBands(Random& random, double onChance)
{
    Bands bands;
    for (BandValues& b : bands) {
        b.on = random.chance(onChance);
        // Frequencies spread evenly over octaves, the range's ends now and then.
        const double roll = random.uniform(0.0, 1.0);
        b.frequency = roll < 0.05   ? facts::kFrequency.validMin
                      : roll < 0.1 ? facts::kFrequency.validMax
                                   : std::exp(random.uniform(std::log(facts::kFrequency.validMin),
                                                             std::log(facts::kFrequency.validMax)));
        b.bandwidth = random.uniform(facts::kBandwidth.validMin, facts::kBandwidth.validMax);
        b.boostCut = random.uniform(facts::kBoostCut.validMin, facts::kBoostCut.validMax);
    }
    return bands;
}

std::vector<RunSteps> wholeLayerRun(const hostsim::LayerAudio& layer)
{
    return {RunSteps{RenderStep{0, layer.frames(), 0}}};
}

// Only clears flags, so a frame the reference never wrote stays unwritten even when a span covers
// it.
void keepOnlyRendered(ReferenceOutput& reference, const hostsim::RenderReport& report)
{
    std::vector<bool> rendered(reference.written.size(), false);
    for (const hostsim::SpanResult& span : report.spans)
        for (int64_t f = span.span.start; f < int64_t(span.span.start) + span.span.duration; ++f)
            if (f >= 0 && f < int64_t(rendered.size())) rendered[std::size_t(f)] = true;
    for (std::size_t i = 0; i < rendered.size(); ++i) reference.written[i] = reference.written[i] && rendered[i];
}

// The peaking section H = (1 + G)/2 + (1 - G)/2 A(z) multiplied out.
PeakSection designPeak(double topFrequency, double frequency, double bandwidth, double boostCut)
{
    const long double top = topFrequency;
    const long double f = frequency;
    const long double nu = (f > top ? top : f) / top;
    // A boost of 100 gives a gain of 4, 50 gives 2 and -50 gives 0.5. At 0 the gain is 1, which
    // makes b0 equal 1 and b2 equal a2, so the section passes its input unchanged.
    const long double gain = std::pow(4.0L, (long double)boostCut / 100.0L);
    const long double t = std::tan((long double)bandwidth * kPi / 200.0L);
    const long double c = std::cos(nu * kPi);
    const long double k = 1.0L / (t + 1.0L);
    PeakSection s;
    s.b0 = (t * gain + 1.0L) * k;
    s.a1 = -2.0L * c * k;
    s.b1 = s.a1;
    s.a2 = (1.0L - t) * k;
    s.b2 = (1.0L - t * gain) * k;
    return s;
}

long double magnitudeAt(const PeakSection& s, long double w)
{
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = std::polar(1.0L, -2.0L * w);
    return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0L + s.a1 * z1 + s.a2 * z2));
}

void setBand(hostsim::ParamSet& params, int band, const BandValues& values)
{
    params.setValue(facts::bandSwitch(band), values.on ? 1.0 : 0.0);
    params.setValue(facts::bandFrequency(band), values.frequency);
    params.setValue(facts::bandBandwidth(band), values.bandwidth);
    params.setValue(facts::bandBoostCut(band), values.boostCut);
}

Bands bandsAt(const hostsim::ParamSet& params, double seconds)
{
    Bands bands;
    for (int b = 0; b < facts::kBandCount; ++b) {
        bands[b].on = params.valueAt(facts::bandSwitch(b), seconds) != 0.0;
        bands[b].frequency = params.valueAt(facts::bandFrequency(b), seconds);
        bands[b].bandwidth = params.valueAt(facts::bandBandwidth(b), seconds);
        bands[b].boostCut = params.valueAt(facts::bandBoostCut(b), seconds);
    }
    return bands;
}

// A span without renders still gives an empty run, so runs and spans keep the same indices.
std::vector<RunSteps> runsOf(const hostsim::RenderReport& report)
{
    std::vector<RunSteps> runs;
    for (const hostsim::SpanResult& span : report.spans) {
        RunSteps steps;
        for (const hostsim::RenderCommand& c : span.renders) steps.push_back({c.inStart, c.inDuration, c.outStart});
        runs.push_back(std::move(steps));
    }
    return runs;
}

ReferenceOutput referenceReplay(const hostsim::ParamSet& params, const hostsim::LayerAudio& layer,
                                const std::vector<RunSteps>& runs)
{
    const int channels = layer.channelCount;
    const std::size_t frames = std::size_t(layer.frames());
    ReferenceOutput out;
    out.samples.assign(frames * std::size_t(channels), 0.0L);
    out.written.assign(frames, false);
    std::vector<double> input;
    std::vector<long double> rendered;
    for (const RunSteps& steps : runs) {
        Run run(layer.sampleRate, channels);
        for (const RenderStep& step : steps) {
            // Frames outside the layer stay at 0: a render from -2 over 5 frames reads two silent
            // frames and then frames 0 to 2.
            input.assign(std::size_t(step.inDuration) * std::size_t(channels), 0.0);
            for (int32_t i = 0; i < step.inDuration; ++i) {
                const int64_t frame = int64_t(step.inStart) + i;
                if (frame < 0 || frame >= int64_t(frames)) continue;
                for (int c = 0; c < channels; ++c)
                    input[std::size_t(i) * std::size_t(channels) + std::size_t(c)] =
                        sampleValue(layer, std::size_t(frame) * std::size_t(channels) + std::size_t(c));
            }
            const Bands start = bandsAt(params, secondsAt(step.inStart, layer.sampleRate));
            // The end is the time of the frame after the last, where a render that follows
            // directly starts, so the two trajectories meet.
            const Bands end = bandsAt(params, secondsAt(int64_t(step.inStart) + step.inDuration, layer.sampleRate));
            // Has to match the number of frames Run::render stores, since rendered is sized by it.
            // For inStart 7795, inDuration 6615 and outStart 10000 it is 4410. An outStart past
            // the end makes it negative, and nothing is stored or copied.
            const int32_t outFrames = step.inStart + step.inDuration - std::max(step.outStart, step.inStart);
            rendered.assign(std::size_t(std::max(outFrames, 0)) * std::size_t(channels), 0.0L);
            run.render(start, end, step, input.data(), rendered.data());
            for (int32_t i = 0; i < outFrames; ++i) {
                const int64_t frame = int64_t(std::max(step.outStart, step.inStart)) + i;
                if (frame < 0 || frame >= int64_t(frames)) continue;
                out.written[std::size_t(frame)] = true;
                for (int c = 0; c < channels; ++c)
                    out.samples[std::size_t(frame) * std::size_t(channels) + std::size_t(c)] =
                        rendered[std::size_t(i) * std::size_t(channels) + std::size_t(c)];
            }
        }
    }
    return out;
}

int64_t compareWithReference(CaseContext& context, const hostsim::LayerAudio& layer,
                             const std::vector<unsigned char>& output, const ReferenceOutput& reference,
                             const std::string& what)
{
    const SampleFormat format = formatOf(layer);
    const std::size_t channels = std::size_t(layer.channelCount);
    // The largest finite expected magnitude, at least 1, sets the absolute allowance for float
    // samples. An infinite one is left out because it would make that allowance infinite for the
    // whole layer.
    long double scale = 1.0L;
    for (std::size_t i = 0; i < reference.samples.size(); ++i)
        if (reference.written[i / channels] && std::isfinite(reference.samples[i]))
            scale = std::max(scale, std::fabs(reference.samples[i]));
    int64_t differing = 0;
    for (std::size_t i = 0; i < reference.samples.size(); ++i) {
        if (!reference.written[i / channels]) continue;
        const long double want = reference.samples[i];
        const double got = sampleValue(format, output.data(), i);
        bool close;
        long double expected = want;
        if (format.format == SoundFormatFloat) {
            // The relative part alone would demand near exactness close to 0. With scale 1, an
            // expected 0.5 may be off by 2.51e-7 and an expected 0 by 1e-9. A NaN on either side
            // makes the comparison false and counts as differing.
            close = std::fabs((long double)got - want) <= 5e-7L * std::fabs(want) + 1e-9L * scale;
        } else {
            // Values are quantised against full, while unit turns the read-back value into stored
            // steps. A 16-bit want of 0.5 becomes 16384 steps, and 16383 to 16385 are accepted.
            const long double full = format.bytesPerSample == 2 ? 32767.0L : 127.0L;
            const long double unit = format.bytesPerSample == 2 ? 32768.0L : 128.0L;
            expected = quantised(want, full);
            close = std::fabs((long double)got * unit - expected) <= 1.0L;
            expected /= unit;
        }
        if (close) continue;
        // Three samples are described one by one; after that only the count goes on, for the total
        // reported at the end.
        if (++differing <= 3) {
            char line[200];
            std::snprintf(line, sizeof line, "frame %zu channel %zu: %.9g where the reference gives %.9Lg",
                          i / channels, i % channels, got, expected);
            context.fail(what + ": " + line);
        }
    }
    if (differing > 3)
        context.fail(what + ": " + std::to_string(differing) + " samples in all differ from the reference");
    return differing;
}

long double bandGain(const BandValues& band, double sampleRate, double frequency)
{
    const PeakSection s = designPeak(sampleRate * facts::kTopFrequencyFactor, band.frequency, band.bandwidth, band.boostCut);
    // Converts Hz to radians per sample: 12000 Hz at a rate of 48000 is pi / 2.
    return magnitudeAt(s, 2.0L * kPi * frequency / sampleRate);
}

}  // namespace vthost::validate
