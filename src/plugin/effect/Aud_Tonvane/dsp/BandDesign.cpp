#include "dsp/BandDesign.h"

namespace tonvane {

namespace {
constexpr double kPi = 3.141592653589793;
}

// Every product is formed left to right as written: reordering the factors
// changes the last bits, and the render and the display must agree exactly.
double designGain(const InData* in, double fullScale, double boostCut)
{
    return in->utils->pow(10.0, fullScale * boostCut * 0.01 * 0.05);
}

double designBandwidthTerm(const InData* in, double bandwidth)
{
    return in->utils->tan(bandwidth * kPi * 0.01 * 0.5);
}

double designCentreTerm(const InData* in, double normalisedFrequency)
{
    return in->utils->cos(normalisedFrequency * kPi);
}

void combineBandTerms(double gain, double bandwidthTerm, double centreTerm, BandCoefficients* out)
{
    const double t = bandwidthTerm;
    const double k = 1.0 / (t + 1.0);
    out->b0 = (t * gain + 1.0) * k;
    out->a1 = (centreTerm * k) * -2.0;
    out->b1 = out->a1;
    out->a2 = (1.0 - t) * k;
    out->b2 = (1.0 - t * gain) * k;
}

void designBand(const InData* in, double normalisedFrequency, double bandwidth, double boostCut,
                BandCoefficients* out)
{
    const double gain = designGain(in, fullScaleDb(in), boostCut);
    const double t = designBandwidthTerm(in, bandwidth);
    const double c = designCentreTerm(in, normalisedFrequency);
    combineBandTerms(gain, t, c, out);
}

void designBandHz(const InData* in, double topFrequency, double frequency, double bandwidth,
                  double boostCut, BandCoefficients* out)
{
    designBand(in, normaliseFrequency(topFrequency, frequency), bandwidth, boostCut, out);
}

void prepareMovingBand(const InData* in, double fullScale, unsigned moves,
                       double normalisedFrequency, double bandwidth, double boostCut,
                       MovingBandDesign* design)
{
    design->moves = moves;
    design->fullScale = fullScale;
    design->gain = (moves & kMovesBoostCut) ? 0.0 : designGain(in, fullScale, boostCut);
    design->bandwidthTerm = (moves & kMovesBandwidth) ? 0.0 : designBandwidthTerm(in, bandwidth);
    design->centreTerm = (moves & kMovesFrequency) ? 0.0 : designCentreTerm(in, normalisedFrequency);
    combineBandTerms(design->gain, design->bandwidthTerm, 0.0, &design->fixed);
    design->k = 1.0 / (design->bandwidthTerm + 1.0);
}

// A setting plus a zero step differs from the prepared value at most in the
// sign of a zero, which designs the same coefficients: cos(+-0) and
// pow(10, +-0) are 1, and tan(+-0) = +-0 enters only through t * G + 1,
// 1 - t * G, t + 1 and 1 - t, which are 1 for either zero.
void designMovingBand(const InData* in, const MovingBandDesign& design, double normalisedFrequency,
                      double bandwidth, double boostCut, BandCoefficients* out)
{
    if (design.moves == kMovesFrequency) {
        // combineBandTerms with G and t fixed: only a1 = b1 changes.
        *out = design.fixed;
        out->a1 = (designCentreTerm(in, normalisedFrequency) * design.k) * -2.0;
        out->b1 = out->a1;
        return;
    }
    const double gain = (design.moves & kMovesBoostCut)
                            ? designGain(in, design.fullScale, boostCut)
                            : design.gain;
    const double t = (design.moves & kMovesBandwidth) ? designBandwidthTerm(in, bandwidth)
                                                      : design.bandwidthTerm;
    const double c = (design.moves & kMovesFrequency) ? designCentreTerm(in, normalisedFrequency)
                                                      : design.centreTerm;
    combineBandTerms(gain, t, c, out);
}

}  // namespace tonvane
