// The design of one band: a second-order peaking section, the allpass form
// H(z) = (1 + G)/2 + (1 - G)/2 * A(z) multiplied out into one biquad
//
//            b0 + b1 z^-1 + b2 z^-2
//   H(z) = --------------------------
//            1 + a1 z^-1 + a2 z^-2
//
// The render and the response display both design through these two
// functions, so identical settings give bit-identical coefficients.
#pragma once

#include <cstddef>

#include "host/HostInterface.h"
#include "params/ParamLayout.h"

namespace tonvane {

// The five coefficients of one band, in the order the sample loops and the
// response curve index them. a1 and b1 always hold the same value.
struct BandCoefficients {
    double b0;
    double a1;
    double a2;
    double b1;
    double b2;
};
static_assert(sizeof(BandCoefficients) == 5 * sizeof(double));
static_assert(offsetof(BandCoefficients, b2) == 4 * sizeof(double));

// The frequency that the render maps to pi: 0.49, not 0.5, of the sample rate.
inline double renderTopFrequency(double sampleRate) { return sampleRate * 0.49; }

// min(top, frequency) / top: frequencies are clamped from above only.
inline double normaliseFrequency(double topFrequency, double frequency)
{
    return (frequency < topFrequency ? frequency : topFrequency) / topFrequency;
}

// Designs a band centred at normalisedFrequency * pi radians per sample, of
// bandwidth percent of the range 0..pi, with boostCut percent of full scale
// (100 multiplies the centre by 4, -100 by 0.25, 0 is flat). The elementary
// functions come from the host's utility table. Never fails.
void designBand(const InData* in, double normalisedFrequency, double bandwidth, double boostCut,
                BandCoefficients* out);

// designBand for a centre frequency in Hz, with topFrequency (Hz) mapped to pi.
void designBandHz(const InData* in, double topFrequency, double frequency, double bandwidth,
                  double boostCut, BandCoefficients* out);

// The design in parts, for the render's moving bands: each term depends on
// one setting and costs one host maths call, so a term whose setting holds
// still over a span is computed once. designBand is exactly
//   combineBandTerms(designGain(in, fullScaleDb(in), boostCut),
//                    designBandwidthTerm(in, bandwidth),
//                    designCentreTerm(in, normalisedFrequency), out)
// and the parts give its bits for the same settings. fullScale, the leading
// factor of the gain's exponent, is fullScaleDb(in) (log10).

// The linear gain G = 10^(fullScale * boostCut * 0.01 * 0.05) (pow).
double designGain(const InData* in, double fullScale, double boostCut);
// t = tan(bandwidth * pi * 0.01 * 0.5) (tan).
double designBandwidthTerm(const InData* in, double bandwidth);
// c = cos(normalisedFrequency * pi) (cos).
double designCentreTerm(const InData* in, double normalisedFrequency);
// The five coefficients from G, t and c; no host call.
void combineBandTerms(double gain, double bandwidthTerm, double centreTerm, BandCoefficients* out);

// Which settings of a band change from frame to frame within a span.
inline constexpr unsigned kMovesFrequency = 1;
inline constexpr unsigned kMovesBandwidth = 2;
inline constexpr unsigned kMovesBoostCut = 4;

// A moving band's design over one span: which settings move, and the terms
// of those that do not, computed from their values at the span's start.
// When only the frequency moves, everything but a1 = b1 is fixed too:
// `fixed` holds b0, a2 and b2, and k = 1 / (t + 1).
struct MovingBandDesign {
    unsigned moves;
    double fullScale;
    double gain;
    double bandwidthTerm;
    double centreTerm;
    double k;
    BandCoefficients fixed;
};

// Computes the terms of the settings that do not move (one maths call each).
void prepareMovingBand(const InData* in, double fullScale, unsigned moves,
                       double normalisedFrequency, double bandwidth, double boostCut,
                       MovingBandDesign* design);

// Designs one frame of a moving band from its current settings: one maths
// call per moving setting. The same bits as designBand with these settings,
// provided the settings that do not move still hold the values they were
// prepared with (or that value plus a zero step).
void designMovingBand(const InData* in, const MovingBandDesign& design, double normalisedFrequency,
                      double bandwidth, double boostCut, BandCoefficients* out);

}  // namespace tonvane
