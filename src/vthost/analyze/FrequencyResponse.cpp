#include "vthost/analyze/FrequencyResponse.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vthost::analyze {

namespace {

constexpr double kPi = 3.141592653589793;
// The phasor is advanced by multiplication and taken afresh from cos and sin
// this often, so that its rounding never builds up.
constexpr std::size_t kPhasorRestart = 512;
constexpr std::size_t kLanes = 8;
// Rounds of the extremum's search: each narrows the bracket to 2 / 9, so
// that 14 leave some 1e-9 of it, below a part in 1e10 of the frequency.
constexpr int kSearchRounds = 14;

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
                                             const std::vector<double>& frequencies,
                                             const std::function<void(double)>& progress)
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
        if (progress) progress(double(first + lanes) / double(frequencies.size()));
    }
    return points;
}

namespace {

// How good a point is for seek: larger is better; NaN never wins.
double score(const ResponsePoint& p, Seek seek)
{
    switch (seek) {
    case Seek::Highest: return p.magnitudeDb;
    case Seek::Lowest: return -p.magnitudeDb;
    case Seek::FarthestFromZero: return std::fabs(p.magnitudeDb);
    }
    return p.magnitudeDb;
}

bool ascending(const ResponsePoint& a, const ResponsePoint& b) { return a.frequency < b.frequency; }

}  // namespace

ResponsePoint extremum(const std::vector<double>& impulse, double sampleRate,
                       const std::vector<ResponsePoint>& points, Seek seek)
{
    if (points.empty()) return {};
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (score(points[i], seek) > score(points[best], seek)) best = i;
    if (!std::isfinite(points[best].magnitudeDb)) return points[best];
    auto better = [&](const ResponsePoint& a, const ResponsePoint& b) { return score(a, seek) > score(b, seek); };
    // On a log scale, like the points themselves: each round evaluates
    // kLanes frequencies evenly inside the bracket in one pass over the
    // response and keeps the best one's neighbours, 2 / (kLanes + 1) of it.
    ResponsePoint found = points[best];
    double low = std::log(points[best == 0 ? 0 : best - 1].frequency);
    double high = std::log(points[std::min(best + 1, points.size() - 1)].frequency);
    for (int round = 0; round < kSearchRounds && high > low; ++round) {
        const double step = (high - low) / double(kLanes + 1);
        std::vector<double> inside(kLanes);
        for (std::size_t k = 0; k < kLanes; ++k) inside[k] = std::exp(low + step * double(k + 1));
        const std::vector<ResponsePoint> tried = frequencyResponse(impulse, sampleRate, inside);
        std::size_t top = 0;
        for (std::size_t k = 1; k < kLanes; ++k)
            if (better(tried[k], tried[top])) top = k;
        if (better(tried[top], found)) found = tried[top];
        const double centre = low + step * double(top + 1);
        low = centre - step;
        high = centre + step;
    }
    return found;
}

std::vector<ResponsePoint> mergedPoints(const std::vector<ResponsePoint>& points,
                                        const std::vector<ResponsePoint>& extra)
{
    std::vector<ResponsePoint> sorted = extra;
    std::sort(sorted.begin(), sorted.end(), ascending);
    std::vector<ResponsePoint> merged;
    merged.reserve(points.size() + sorted.size());
    std::merge(points.begin(), points.end(), sorted.begin(), sorted.end(), std::back_inserter(merged), ascending);
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const ResponsePoint& a, const ResponsePoint& b) { return a.frequency == b.frequency; }),
                 merged.end());
    return merged;
}

std::vector<ResponsePoint> withFrequencies(const std::vector<double>& impulse, double sampleRate,
                                           const std::vector<ResponsePoint>& points,
                                           std::vector<double> frequencies)
{
    std::erase_if(frequencies, [&](double f) {
        return std::binary_search(points.begin(), points.end(), ResponsePoint{f, {}, 0.0, 0.0, 0.0}, ascending);
    });
    return mergedPoints(points, frequencyResponse(impulse, sampleRate, frequencies));
}

}  // namespace vthost::analyze
