// An independent equalizer written straight from the formulas, to check the
// effect's render bit for bit: the same band design, the same difference
// equation in the same order, the same sample conversions (the input read as
// hostsim reads a sample, the output written by its own writeSample), but its
// own state and its own bookkeeping. A long double twin checks the reference
// itself.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostsim/SampleType.h"
#include "testkit/EffectInstance.h"
#include "veltrane/VeltraneBase.h"

namespace audiotest {

using hostsim::SampleType;

// One double into an interleaved buffer as the effect writes its output:
// floats narrowed; integers clamped to -1..1, multiplied by 2^(bits-1) - 1
// and rounded with floor(v + 0.5), NaN as 0. Written here again, apart from
// the effect's and unlike hostsim's doubleToSample (2^(bits-1), the inverse
// of the read), as the oracle for the effect's own conversion.
void writeSample(SampleType format, void* data, std::size_t index, double x);

// A band's settings at one instant.
using BandPoint = testkit::BandSettings;

// A band over one render call: its switch and values at the call's start,
// and its values at the call's end (the end switch is never read).
struct BandSpan {
    BandPoint start;
    BandPoint end;
};

struct Biquad {
    double b0, a1, a2, b1, b2;
};

// The peaking section at normalised frequency min(top, f) / top, each
// product left to right as written, with the C library's elementary
// functions (the ones the host hands the effect).
Biquad designPeak(double topFrequency, double frequency, double bandwidth, double boostCut);

// The filters of one render run: call render once per AudioRender, in order.
class ReferenceEqualizer {
public:
    ReferenceEqualizer(double sampleRate, int channels);

    // Filters input frames [inStart, inStart + inFrames) (interleaved, input
    // holding exactly those frames) and writes frames from outStart on into
    // output, which holds frames [outStart, inStart + inFrames).
    void render(const BandSpan (&bands)[3], SampleType format, int32_t inStart,
                int32_t inFrames, int32_t outStart, const void* input, void* output);

    // The state after the last render: a band's coefficients and, per
    // channel, its intermediate values one and two samples back.
    const Biquad& coefficients(int band) const { return bands_[band].coefficients; }
    double w1(int band, int channel) const { return bands_[band].w1[std::size_t(channel)]; }
    double w2(int band, int channel) const { return bands_[band].w2[std::size_t(channel)]; }

private:
    struct Band {
        Biquad coefficients{};
        bool designed = false;
        std::vector<double> w1;  // per channel
        std::vector<double> w2;
    };

    double topFrequency_;
    int channels_;
    Band bands_[3];
};

// The same cascade with every value in long double (design and filter), over
// doubles in and out, steady settings, no conversion: for checking how close
// the double reference stays to the exact filter.
std::vector<long double> filterLongDouble(const BandPoint (&bands)[3], double sampleRate,
                                          const std::vector<double>& mono);

// The same cascade's transfer function in long double at frequency (Hz):
// the product of the enabled bands' H(e^jw), w = 2 pi frequency / sampleRate.
std::complex<long double> responseLongDouble(const BandPoint (&bands)[3], double sampleRate,
                                             long double frequency);

}  // namespace audiotest
