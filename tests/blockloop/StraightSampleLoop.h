// The straightforward sample loop, kept as the oracle for the render's block
// loop: frame by frame, channel by channel, band by band, each moving band
// redesigned in full (designBand, four maths calls) at every frame. It runs
// in the caller's floating-point mode, as the render did before it flushed
// subnormals; what the flush may change is tested on its own.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/BandDesign.h"
#include "dsp/BandSettings.h"
#include "dsp/BlockSampleLoop.h"
#include "dsp/FilterState.h"
#include "dsp/SampleFormats.h"
#include "dsp/StateFiniteness.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"

namespace blockloop {

using tonvane::BandCoefficients;
using tonvane::BandSettings;
using tonvane::FilterState;
using tonvane::kBandCount;
using tonvane::kProgressMask;
using tonvane::kStateValuesPerChannel;

// A sample as a double and a double as a sample, as the format's record
// says, written out plainly.
template <typename Format>
double readSample(typename Format::Sample s)
{
    if constexpr (Format::kInteger)
        return double(s) * Format::kReadScale;
    else
        return double(s);
}

template <typename Format>
typename Format::Sample writeSample(double x)
{
    using Sample = typename Format::Sample;
    if constexpr (Format::kInteger) {
        if (std::isnan(x)) return 0;
        if (x > 1.0) x = 1.0;
        if (x < -1.0) x = -1.0;
        return Sample(std::floor(x * Format::kWriteScale + 0.5));
    } else {
        return Sample(x);
    }
}

// Filters the input span (InData startSample, durationSamples) frame by frame
// and writes the frames from OutData startSample on to output, which holds
// the output span. Returns ErrNone, or the first non-zero progress answer,
// with the state and settings as the last filtered frame left them.
template <typename Format>
int32_t runStraightSampleLoop(const InData* in, const OutData* out, double topFrequency,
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
        if (tonvane::isMoving(bands, band)) moving[movingCount++] = band;
    }

    for (int32_t n = start; n < end; ++n) {
        for (int m = 0; m < movingCount; ++m)
            tonvane::designCurrentBand(in, topFrequency, bands, moving[m], &state->coefficients[moving[m]]);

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
            double x = readSample<Format>(*input++);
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
            if (written) *output++ = writeSample<Format>(x);
        }

        int32_t answer = ErrNone;
        if ((n & kProgressMask) == 0) {
            tonvane::resetNonFiniteStates(state);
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

}  // namespace blockloop
