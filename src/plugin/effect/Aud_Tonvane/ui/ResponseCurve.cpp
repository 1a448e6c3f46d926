/*
 * Evaluates a band's second-order section around the upper half of the unit circle and gives its
 * gain in decibels.
 */
#include "ui/ResponseCurve.h"

namespace tonvane {

void bandResponseDb(const InData* in, const BandCoefficients* band, int32_t pointCount, double* out)
{
    if (pointCount <= 0) return;
    const UtilCallbacks& u = *in->utils;
    const double b0 = band->b0, a1 = band->a1, a2 = band->a2;
    // The numerator divided by b0, so that it starts with 1 like the denominator.
    const double p1 = band->b1 / b0;
    const double p2 = band->b2 / b0;
    // With 128 points d is 127, so the last point is 127 / 254 of a full turn, which is pi.
    const double d = double(pointCount - 1);
    for (int32_t i = 0; i < pointCount; ++i) {
        const double w = (double(i) / (d + d)) * 6.283185307179586;
        const double c1 = u.cos(w);
        const double s1 = u.sin(w);
        const double c2 = u.cos(w + w);
        const double s2 = u.sin(w + w);

        const double dRe = a1 * c1 + 1.0 + a2 * c2;
        const double dIm = a2 * -s2 + a1 * -s1;
        const double m = b0 / (dIm * dIm + dRe * dRe);
        const double nRe = p1 * c1 + 1.0 + p2 * c2;
        const double nIm = p2 * -s2 + p1 * -s1;
        // The numerator times the conjugate denominator.
        const double x = nIm * dIm + nRe * dRe;
        const double y = nIm * dRe - nRe * dIm;

        // x and y still carry the squared length of the denominator; m divides it out and restores
        // the b0 taken from the numerator.
        double magnitude = u.sqrt(y * y + x * x) * m;
        // NaN fails the comparison, so the negated form sends it to the floor too.
        if (!(magnitude > 0.0001)) magnitude = 0.0001;
        out[i] = u.log10(magnitude) * 20.0;
    }
}

}  // namespace tonvane
