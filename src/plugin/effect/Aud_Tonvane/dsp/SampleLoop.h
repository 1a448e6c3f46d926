// The sample loop of the render, written once over the sample type: each
// sample frame redesigns the moving bands, runs every channel through the
// enabled bands in series, writes the frame if it lies in the output span and
// reports progress at every absolute frame index that is a multiple of 1024.
//
// One band, one channel, all in double precision, in this order:
//   w  = (x - a1*w1) - a2*w2
//   y  = (b1*w1 + b0*w) + b2*w2
//   w2 = w1, w1 = w
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/BandDesign.h"
#include "dsp/FilterState.h"
#include "host/HostInterface.h"

namespace tonvane {

// Progress is reported, and the state checked for non-finite values, at
// every absolute frame index n with n & kProgressMask == 0.
inline constexpr int32_t kProgressMask = 1023;

// One call's band settings: the switch of each band at the span's start, the
// current frequency (Hz), bandwidth and boost/cut, and what is added to each
// after every frame.
struct BandSettings {
    bool enabled[kBandCount];
    double frequency[kBandCount];
    double bandwidth[kBandCount];
    double boostCut[kBandCount];
    double frequencyStep[kBandCount];
    double bandwidthStep[kBandCount];
    double boostCutStep[kBandCount];
};

// A band is moving when it is on and one of its steps is not zero; a NaN step
// counts as not zero.
inline bool isMoving(const BandSettings& bands, int band)
{
    return bands.enabled[band] &&
           (!(bands.frequencyStep[band] == 0.0) || !(bands.bandwidthStep[band] == 0.0) ||
            !(bands.boostCutStep[band] == 0.0));
}

inline void designCurrentBand(const InData* in, double topFrequency, const BandSettings& bands,
                              int band, BandCoefficients* out)
{
    designBand(in, normaliseFrequency(topFrequency, bands.frequency[band]), bands.bandwidth[band],
               bands.boostCut[band], out);
}

// floor(v + 0.5), the sum formed in double precision, for v within the range
// of a 32-bit integer. Written out because the effect links no maths library.
inline int32_t roundHalfUp(double v)
{
    const double u = v + 0.5;
    int32_t t = int32_t(u);  // truncates towards zero
    if (double(t) > u) --t;
    return t;
}

// Clamped to -1 ... 1, scaled, rounded half up; a NaN gives 0.
inline int32_t toScaledInteger(double x, double scale)
{
    if (x != x) return 0;
    if (x > 1.0) x = 1.0;
    if (x < -1.0) x = -1.0;
    return roundHalfUp(x * scale);
}

// The three sample formats the loop takes: how a sample becomes a double and
// a double a sample. Integer input is scaled by 1/2^(bits-1), output by
// 2^(bits-1) - 1, so loud integer samples come out one step nearer zero.
struct Float32Samples {
    using Sample = float;
    static double read(float s) { return double(s); }
    static float write(double x) { return float(x); }
};

struct Int16Samples {
    using Sample = int16_t;
    static double read(int16_t s) { return double(s) * 3.0517578125e-05; }
    static int16_t write(double x) { return int16_t(toScaledInteger(x, 32767.0)); }
};

struct Int8Samples {
    using Sample = int8_t;
    static double read(int8_t s) { return double(s) * 0.0078125; }
    static int8_t write(double x) { return int8_t(toScaledInteger(x, 127.0)); }
};

// Whether every state value of every band is finite.
inline bool isStateFinite(const FilterState& state)
{
    const int32_t values = state.channelCount * kStateValuesPerChannel;
    for (int band = 0; band < kBandCount; ++band) {
        const double* buffer = state.stateBuffers[band];
        for (int32_t i = 0; i < values; ++i) {
            if (!std::isfinite(buffer[i])) return false;
        }
    }
    return true;
}

// Zeroes the three values of each band and channel of which one is no longer
// finite, so that a NaN or an infinity in the input is forgotten instead of
// silencing the channel for the rest of the layer. Finite values, and with
// them every normal render, are left exactly as they are.
inline void resetNonFiniteStates(FilterState* state)
{
    for (int band = 0; band < kBandCount; ++band) {
        double* buffer = state->stateBuffers[band];
        for (int32_t c = 0; c < state->channelCount; ++c) {
            double* w = buffer + c * kStateValuesPerChannel;
            if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2]))
                w[0] = w[1] = w[2] = 0.0;
        }
    }
}

// Filters the input span (InData startSample, durationSamples) frame by frame
// and writes the frames from OutData startSample on to output, which holds
// the output span. The caller has checked the spans, the channel count and
// the pointers. Returns ErrNone, or the first non-zero progress answer, with
// the state and settings as the last filtered frame left them.
template <typename Format>
int32_t runSampleLoop(const InData* in, const OutData* out, double topFrequency,
                      BandSettings& bands, FilterState* state,
                      const typename Format::Sample* input, typename Format::Sample* output)
{
    const int32_t channels = state->channelCount;
    const int32_t start = in->startSample;
    const int32_t end = in->startSample + in->durationSamples;
    const int32_t outputStart = out->startSample;

    int activeCount = 0;
    int active[kBandCount];
    int movingCount = 0;
    int moving[kBandCount];
    for (int band = 0; band < kBandCount; ++band) {
        if (bands.enabled[band]) active[activeCount++] = band;
        if (isMoving(bands, band)) moving[movingCount++] = band;
    }

    for (int32_t n = start; n < end; ++n) {
        for (int m = 0; m < movingCount; ++m)
            designCurrentBand(in, topFrequency, bands, moving[m], &state->coefficients[moving[m]]);

        // Copied once per frame, so that the state writes below cannot be
        // taken to change them.
        BandCoefficients coefficients[kBandCount];
        double* buffers[kBandCount];
        for (int a = 0; a < activeCount; ++a) {
            coefficients[a] = state->coefficients[active[a]];
            buffers[a] = state->stateBuffers[active[a]];
        }

        const bool written = n >= outputStart;
        for (int32_t c = 0; c < channels; ++c) {
            double x = Format::read(*input++);
            for (int a = 0; a < activeCount; ++a) {
                const BandCoefficients& k = coefficients[a];
                double* s = buffers[a] + c * kStateValuesPerChannel;
                const double w1 = s[1];
                const double w2 = s[2];
                const double w = (x - k.a1 * w1) - k.a2 * w2;
                const double y = (k.b1 * w1 + k.b0 * w) + k.b2 * w2;
                s[0] = w;
                s[2] = w1;
                s[1] = w;
                x = y;
            }
            if (written) *output++ = Format::write(x);
        }

        int32_t answer = ErrNone;
        if ((n & kProgressMask) == 0) {
            resetNonFiniteStates(state);
            answer = in->interact.reportProgress(in->effectRef, n - start, in->durationSamples);
        }

        for (int band = 0; band < kBandCount; ++band) {
            bands.frequency[band] += bands.frequencyStep[band];
            bands.bandwidth[band] += bands.bandwidthStep[band];
            bands.boostCut[band] += bands.boostCutStep[band];
        }

        if (answer != ErrNone) return answer;
    }
    return ErrNone;
}

}  // namespace tonvane
