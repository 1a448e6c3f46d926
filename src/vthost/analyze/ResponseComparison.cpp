/*
 * Subtracts a reference response from a measured one, frequency by frequency, and keeps the
 * largest magnitude and phase differences for a verdict. Both sides are first extended to each
 * other's frequencies through their impulse responses, then paired by exact frequency. A NaN
 * difference is carried through to the verdict and fails it, as does a comparison with no pairs.
 * Band settings are compared separately, as text for a message, and do not affect the verdict.
 */
#include "vthost/analyze/ResponseComparison.h"

#include <algorithm>
#include <cmath>

namespace vthost::analyze {

namespace {

std::vector<double> frequenciesOf(const std::vector<ResponsePoint>& points)
{
    std::vector<double> frequencies;
    frequencies.reserve(points.size());
    for (const ResponsePoint& p : points) frequencies.push_back(p.frequency);
    return frequencies;
}

// Brings an angle into the range above -180 up to and including 180: 350 becomes -10, -190 becomes
// 170, and both 180 and -180 give 180. fmod keeps the sign of its argument, hence a correction on
// either side.
double wrappedDegrees(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// NaN compares as larger than any number: a difference that cannot be told is never within a tolerance.
bool larger(double a, double b) { return std::isnan(a) ? !std::isnan(b) : std::fabs(a) > std::fabs(b); }

}  // namespace

ReferenceResponse referenceOf(const Analysis& analysis, const std::string& name)
{
    ReferenceResponse reference;
    reference.name = name;
    reference.sampleRate = analysis.sampleRate;
    reference.settings = analysis.settings;
    reference.impulse = analysis.combined.impulse.samples;
    reference.points = analysis.combined.points;
    return reference;
}

// sampleRate is applied to both impulse responses and reference.sampleRate is not looked at here,
// so the caller has to make sure that the two agree.
Comparison compareResponses(const Measured& ours, double sampleRate, const ReferenceResponse& reference)
{
    Comparison comparison;
    comparison.name = reference.name;
    const std::vector<ResponsePoint> mine =
        withFrequencies(ours.impulse.samples, sampleRate, ours.points, frequenciesOf(reference.points));
    // Without its impulse response, the reference is known at its own frequencies only.
    comparison.reference = reference.impulse.empty()
                               ? reference.points
                               : withFrequencies(reference.impulse, sampleRate, reference.points, frequenciesOf(ours.points));
    for (const ResponsePoint& theirs : comparison.reference) {
        // The binary search relies on mine being in ascending frequency. It finds the first point
        // not below the wanted frequency, which may be a higher one, so equality is tested before
        // the two are paired.
        const auto at = std::lower_bound(mine.begin(), mine.end(), theirs.frequency,
                                         [](const ResponsePoint& p, double f) { return p.frequency < f; });
        if (at == mine.end() || at->frequency != theirs.frequency) continue;
        Difference d;
        d.frequency = theirs.frequency;
        d.magnitudeDb = at->magnitudeDb - theirs.magnitudeDb;
        d.phaseDegrees = wrappedDegrees(at->phaseDegrees - theirs.phaseDegrees);
        // The first pair seeds both maxima, whatever its size, which is why d is appended only
        // after these tests. Once a maximum is NaN, larger() lets nothing replace it.
        if (comparison.differences.empty() || larger(d.magnitudeDb, comparison.largestMagnitude.magnitudeDb))
            comparison.largestMagnitude = d;
        if (comparison.differences.empty() || larger(d.phaseDegrees, comparison.largestPhase.phaseDegrees))
            comparison.largestPhase = d;
        comparison.differences.push_back(d);
    }
    return comparison;
}

// Values are compared exactly, also for bands that are off on both sides, and a NaN setting counts
// as differing even from NaN. The text gives the reference's values, with bands numbered from 1:
// index 0 is "band 1".
std::string settingsDifference(const EffectSettings& ours, const EffectSettings& reference)
{
    std::string differing;
    for (std::size_t b = 0; b < ours.size(); ++b) {
        const BandValues& a = ours[b];
        const BandValues& r = reference[b];
        if (a.enabled == r.enabled && a.frequency == r.frequency && a.bandwidth == r.bandwidth &&
            a.boostCut == r.boostCut)
            continue;
        differing += (differing.empty() ? "band " : "; band ") + std::to_string(b + 1) + ": " +
                     (r.enabled ? "" : "off; ") + describeBand(r);
    }
    return differing.empty() ? "" : differing + " in the reference";
}

bool withinTolerance(const Comparison& comparison, const Tolerance& tolerance)
{
    // The limits are inclusive. A NaN maximum fails its <= test, and without any compared
    // frequency the answer is false rather than a vacuous pass.
    return !comparison.differences.empty() &&
           std::fabs(comparison.largestMagnitude.magnitudeDb) <= tolerance.magnitudeDb &&
           std::fabs(comparison.largestPhase.phaseDegrees) <= tolerance.phaseDegrees;
}

}  // namespace vthost::analyze
