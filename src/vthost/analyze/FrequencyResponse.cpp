#include "vthost/analyze/FrequencyResponse.h"

#include <cmath>

namespace vthost::analyze {

namespace {

constexpr double kPi = 3.141592653589793;
// The phasor is advanced by multiplication and taken afresh from cos and sin
// this often, so that its rounding never builds up.
constexpr std::size_t kPhasorRestart = 512;

}  // namespace

std::vector<double> logSpacedFrequencies(double fmin, double fmax, std::size_t count)
{
    std::vector<double> frequencies(count);
    const double ratio = std::log(fmax / fmin);
    for (std::size_t i = 0; i < count; ++i)
        frequencies[i] = i + 1 == count ? fmax : fmin * std::exp(ratio * double(i) / double(count - 1));
    return frequencies;
}

std::vector<ResponsePoint> frequencyResponse(const std::vector<double>& impulse, double sampleRate,
                                             const std::vector<double>& frequencies)
{
    std::vector<ResponsePoint> points;
    points.reserve(frequencies.size());
    for (double f : frequencies) {
        const double w = 2.0 * kPi * f / sampleRate;
        const double stepRe = std::cos(w), stepIm = -std::sin(w);
        // Real arithmetic: std::complex's product checks for infinities at every step.
        double sumRe = 0.0, sumIm = 0.0, weightedRe = 0.0, weightedIm = 0.0, re = 1.0, im = 0.0;
        for (std::size_t n = 0; n < impulse.size(); ++n) {
            if (n % kPhasorRestart == 0) {
                re = std::cos(w * double(n));
                im = -std::sin(w * double(n));
            }
            const double h = impulse[n];
            sumRe += h * re;
            sumIm += h * im;
            weightedRe += double(n) * h * re;
            weightedIm += double(n) * h * im;
            const double nextRe = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = nextRe;
        }
        const std::complex<double> sum(sumRe, sumIm), weighted(weightedRe, weightedIm);
        ResponsePoint p;
        p.frequency = f;
        p.response = sum;
        p.magnitudeDb = 20.0 * std::log10(std::abs(sum));
        p.phaseDegrees = std::arg(sum) * 180.0 / kPi;
        p.groupDelayMs = (weighted / sum).real() / sampleRate * 1000.0;
        points.push_back(p);
    }
    return points;
}

}  // namespace vthost::analyze
