#include "dsp/BandDesign.h"

namespace tonvane {

namespace {
constexpr double kPi = 3.141592653589793;
}

// Every product is formed left to right as written: reordering the factors
// changes the last bits, and the render and the display must agree exactly.
void designBand(const InData* in, double normalisedFrequency, double bandwidth, double boostCut,
                BandCoefficients* out)
{
    const UtilCallbacks* u = in->utils;
    const double exponent = u->log10(4.0) * 20.0 * boostCut * 0.01 * 0.05;
    const double gain = u->pow(10.0, exponent);
    const double t = u->tan(bandwidth * kPi * 0.01 * 0.5);
    const double c = u->cos(normalisedFrequency * kPi);
    const double k = 1.0 / (t + 1.0);

    out->b0 = (t * gain + 1.0) * k;
    out->a1 = (c * k) * -2.0;
    out->b1 = out->a1;
    out->a2 = (1.0 - t) * k;
    out->b2 = (1.0 - t * gain) * k;
}

void designBandHz(const InData* in, double topFrequency, double frequency, double bandwidth,
                  double boostCut, BandCoefficients* out)
{
    designBand(in, normaliseFrequency(topFrequency, frequency), bandwidth, boostCut, out);
}

}  // namespace tonvane
