// What every sample loop of the render shares: the band settings of one
// call, the three sample formats and their conversions, and the check that
// forgets non-finite filter states. The loop itself is in BlockSampleLoop.h.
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
// kFlushDenormals: whether the loop may run with subnormal results flushed
// to zero. It may for the integer formats, whose samples come out the same
// either way; a float sample could not (see BlockSampleLoop.h).
struct Float32Samples {
    using Sample = float;
    static constexpr bool kFlushDenormals = false;
    static double read(float s) { return double(s); }
    static float write(double x) { return float(x); }
};

struct Int16Samples {
    using Sample = int16_t;
    static constexpr bool kFlushDenormals = true;
    static double read(int16_t s) { return double(s) * 3.0517578125e-05; }
    static int16_t write(double x) { return int16_t(toScaledInteger(x, 32767.0)); }
};

struct Int8Samples {
    using Sample = int8_t;
    static constexpr bool kFlushDenormals = true;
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

}  // namespace tonvane
