// The frequency response of a measured impulse response h, evaluated
// directly (no FFT, no interpolation) at any frequencies:
//   H(f) = sum h[n] e^(-j w n), w = 2 pi f / rate,
// and the group delay from the same sums, -d arg H / dw = Re(sum n h[n]
// e^(-j w n) / H(f)) samples, which needs no unwrapping of the phase.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace vthost::analyze {

struct ResponsePoint {
    double frequency = 0.0;        // Hz
    std::complex<double> response;
    double magnitudeDb = 0.0;      // 20 log10 |H|
    double phaseDegrees = 0.0;     // arg H, -180 ... 180
    double groupDelayMs = 0.0;
};

// count frequencies from fmin to fmax evenly spaced on a log scale (count >= 2).
std::vector<double> logSpacedFrequencies(double fmin, double fmax, std::size_t count);

// progress, when set, is told the share of frequencies done, 0 ... 1.
std::vector<ResponsePoint> frequencyResponse(const std::vector<double>& impulse, double sampleRate,
                                             const std::vector<double>& frequencies,
                                             const std::function<void(double)>& progress = {});

// What an extreme of a response is sought for.
enum class Seek {
    Highest,           // the largest level
    Lowest,            // the smallest level
    FarthestFromZero,  // the largest deviation from 0 dB
};

// The extreme of the response by seek: the best of points, then refined
// between its neighbours by a search on the transform itself, so that a
// narrow band's centre is found although it falls between the points. points must be the response of impulse, in ascending frequency.
ResponsePoint extremum(const std::vector<double>& impulse, double sampleRate,
                       const std::vector<ResponsePoint>& points, Seek seek);

// points (the response of impulse, ascending) with the response at each of
// frequencies added in its place; a frequency already there is not repeated.
std::vector<ResponsePoint> withFrequencies(const std::vector<double>& impulse, double sampleRate,
                                           const std::vector<ResponsePoint>& points,
                                           std::vector<double> frequencies);

// points with each of extra (responses of the same impulse) in its place,
// ascending; a frequency already there is not repeated.
std::vector<ResponsePoint> mergedPoints(const std::vector<ResponsePoint>& points,
                                        const std::vector<ResponsePoint>& extra);

}  // namespace vthost::analyze
