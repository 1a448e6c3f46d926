// The transform of a response one frequency at a time, straight from its
// definition with the same phasor and the same order of operations as
// vthost analyze's blocked loop: that loop's oracle in the tests and its
// rival in the benchmarks.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace analyzetest {

// H(w) = sum h[n] e^(-j w n); weighted gets sum n h[n] e^(-j w n).
inline std::complex<double> straightTransform(const std::vector<double>& h, double w, std::complex<double>& weighted)
{
    const double stepRe = std::cos(w), stepIm = -std::sin(w);
    double sumRe = 0.0, sumIm = 0.0, weightedRe = 0.0, weightedIm = 0.0, re = 1.0, im = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        if (n % 512 == 0) {
            re = std::cos(w * double(n));
            im = -std::sin(w * double(n));
        }
        sumRe += h[n] * re;
        sumIm += h[n] * im;
        weightedRe += double(n) * h[n] * re;
        weightedIm += double(n) * h[n] * im;
        const double nextRe = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = nextRe;
    }
    weighted = {weightedRe, weightedIm};
    return {sumRe, sumIm};
}

}  // namespace analyzetest
