#include "vthost/analyze/FrequencyResponse.h"

#include <algorithm>
#include <cmath>

namespace vthost::analyze {

namespace {

constexpr double kPi = 3.141592653589793;
// The phasor is advanced by multiplication and taken afresh from cos and sin
// this often, so that its rounding never builds up.
constexpr std::size_t kPhasorRestart = 512;
constexpr std::size_t kLanes = 8;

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
    // kLanes frequencies at a time, so that a long response is read once per
    // block instead of once per frequency; each lane does exactly what one
    // frequency alone would, in the same order. Real arithmetic:
    // std::complex's product checks for infinities at every step.
    for (std::size_t first = 0; first < frequencies.size(); first += kLanes) {
        const std::size_t lanes = std::min(kLanes, frequencies.size() - first);
        double w[kLanes] = {}, stepRe[kLanes], stepIm[kLanes], re[kLanes], im[kLanes];
        double sumRe[kLanes] = {}, sumIm[kLanes] = {}, weightedRe[kLanes] = {}, weightedIm[kLanes] = {};
        for (std::size_t k = 0; k < kLanes; ++k) {
            if (k < lanes) w[k] = 2.0 * kPi * frequencies[first + k] / sampleRate;
            stepRe[k] = std::cos(w[k]);
            stepIm[k] = -std::sin(w[k]);
        }
        for (std::size_t n = 0; n < impulse.size(); ++n) {
            if (n % kPhasorRestart == 0) {
                for (std::size_t k = 0; k < kLanes; ++k) {
                    re[k] = std::cos(w[k] * double(n));
                    im[k] = -std::sin(w[k] * double(n));
                }
            }
            const double h = impulse[n];
            for (std::size_t k = 0; k < kLanes; ++k) {
                sumRe[k] += h * re[k];
                sumIm[k] += h * im[k];
                weightedRe[k] += double(n) * h * re[k];
                weightedIm[k] += double(n) * h * im[k];
                const double nextRe = re[k] * stepRe[k] - im[k] * stepIm[k];
                im[k] = re[k] * stepIm[k] + im[k] * stepRe[k];
                re[k] = nextRe;
            }
        }
        for (std::size_t k = 0; k < lanes; ++k) {
            const std::complex<double> sum(sumRe[k], sumIm[k]), weighted(weightedRe[k], weightedIm[k]);
            ResponsePoint p;
            p.frequency = frequencies[first + k];
            p.response = sum;
            p.magnitudeDb = 20.0 * std::log10(std::abs(sum));
            p.phaseDegrees = std::arg(sum) * 180.0 / kPi;
            p.groupDelayMs = (weighted / sum).real() / sampleRate * 1000.0;
            points.push_back(p);
        }
    }
    return points;
}

ResponsePoint extremum(const std::vector<double>& impulse, double sampleRate,
                       const std::vector<ResponsePoint>& points)
{
    if (points.empty()) return {};
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (std::fabs(points[i].magnitudeDb) > std::fabs(points[best].magnitudeDb)) best = i;
    if (!std::isfinite(points[best].magnitudeDb)) return points[best];
    auto at = [&](double f) { return frequencyResponse(impulse, sampleRate, {f}).front(); };
    // On a log scale, like the points themselves.
    double low = std::log(points[best == 0 ? 0 : best - 1].frequency);
    double high = std::log(points[std::min(best + 1, points.size() - 1)].frequency);
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    ResponsePoint pa = at(std::exp(a)), pb = at(std::exp(b));
    for (int step = 0; step < 40; ++step) {
        if (std::fabs(pa.magnitudeDb) > std::fabs(pb.magnitudeDb)) {
            high = b;
            b = a;
            pb = pa;
            a = high - ratio * (high - low);
            pa = at(std::exp(a));
        } else {
            low = a;
            a = b;
            pa = pb;
            b = low + ratio * (high - low);
            pb = at(std::exp(b));
        }
    }
    ResponsePoint found = std::fabs(pa.magnitudeDb) > std::fabs(pb.magnitudeDb) ? pa : pb;
    return std::fabs(found.magnitudeDb) > std::fabs(points[best].magnitudeDb) ? found : points[best];
}

}  // namespace vthost::analyze
