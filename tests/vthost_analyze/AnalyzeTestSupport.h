// What the analyze tests share: the plug-in this build made, opened for
// analysis, and band settings as the reference equalizer and the effect's
// options both take them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>

#include "ReferenceEqualizer.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/analyze/Analysis.h"

namespace analyzetest {

using audiotest::BandPoint;
using Bands = BandPoint[3];

inline vthost::analyze::EffectSettings settingsOf(const Bands& bands)
{
    vthost::analyze::EffectSettings settings{};
    for (int b = 0; b < 3; ++b)
        settings[std::size_t(b)] = {bands[b].enabled, bands[b].frequency, bands[b].bandwidth, bands[b].boostCut};
    return settings;
}

// The analysis of the library at path with bands held fixed.
inline vthost::analyze::SessionOutcome analyseLibrary(const std::string& path, const Bands& bands,
                                                      vthost::analyze::AnalysisRequest request,
                                                      vthost::analyze::Analysis& analysis)
{
    vthost::analyze::EffectSessions effect;
    vthost::analyze::SessionOutcome outcome;
    if (!effect.open(path, outcome.status, outcome.failure)) return outcome;
    request.params = vthost::analyze::fixedOptions(settingsOf(bands));
    return vthost::analyze::analyse(effect, request, analysis);
}

// Whether points hold every one of the request's log-spaced frequencies,
// and besides them at most the bands' centres and the two extremes.
inline ::testing::AssertionResult holdsTheLogSpacedFrequencies(
    const std::vector<vthost::analyze::ResponsePoint>& points, const vthost::analyze::AnalysisRequest& request,
    std::size_t bands)
{
    const std::vector<double> grid = vthost::analyze::logSpacedFrequencies(
        request.fmin, vthost::analyze::upperFrequency(request), request.points);
    std::size_t found = 0;
    for (const vthost::analyze::ResponsePoint& p : points)
        found += std::binary_search(grid.begin(), grid.end(), p.frequency) ? 1 : 0;
    if (found != grid.size())
        return ::testing::AssertionFailure() << found << " of the " << grid.size() << " log-spaced frequencies";
    if (points.size() > grid.size() + bands + 2)
        return ::testing::AssertionFailure() << points.size() - grid.size() << " points besides them";
    return ::testing::AssertionSuccess();
}

inline double degrees(long double radians) { return double(radians * 180.0L / 3.141592653589793238L); }

// The difference of two angles in degrees, wrapped to -180 ... 180.
inline double angleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// The largest deviations of measured points from the long-double cascade.
struct Deviation {
    double magnitudeDb = 0.0;
    double phaseDegrees = 0.0;
};

inline Deviation deviationFrom(const std::vector<vthost::analyze::ResponsePoint>& points, const Bands& bands,
                               double sampleRate)
{
    Deviation worst;
    for (const vthost::analyze::ResponsePoint& p : points) {
        const std::complex<long double> h = audiotest::responseLongDouble(bands, sampleRate, p.frequency);
        const double db = double(20.0L * std::log10(std::abs(h)));
        worst.magnitudeDb = std::max(worst.magnitudeDb, std::fabs(p.magnitudeDb - db));
        worst.phaseDegrees =
            std::max(worst.phaseDegrees, std::fabs(angleDifference(p.phaseDegrees, degrees(std::arg(h)))));
    }
    return worst;
}

}  // namespace analyzetest
