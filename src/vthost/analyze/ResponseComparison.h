// A measured response against a reference: a response vthost analyze wrote
// earlier as JSON (a saved golden response) or that of another plug-in
// measured the same way. Both are compared at every frequency either has
// (the log-spaced ones, each one's band centres and extremes), each taken
// from its own impulse response where the other lacks that frequency, so no
// value is interpolated: the largest differences of magnitude (dB) and of
// phase (degrees, wrapped to -180 ... 180) and where they lie.
#pragma once

#include <string>
#include <vector>

#include "vthost/analyze/Analysis.h"

namespace vthost::analyze {

struct ReferenceResponse {
    std::string name;  // the file, as given
    double sampleRate = 0.0;
    EffectSettings settings{};
    std::vector<double> impulse;       // all bands together; empty when the file holds none
    std::vector<ResponsePoint> points;  // ascending
};

// Ours minus the reference at one frequency.
struct Difference {
    double frequency = 0.0;
    double magnitudeDb = 0.0;
    double phaseDegrees = 0.0;
};

struct Comparison {
    std::string name;                      // the reference's
    std::vector<ResponsePoint> reference;  // at the compared frequencies
    std::vector<Difference> differences;   // the same frequencies, ascending
    Difference largestMagnitude;           // the largest |magnitudeDb| of them
    Difference largestPhase;               // the largest |phaseDegrees| of them
};

// The reference of another analysis (another plug-in's, or one read back).
ReferenceResponse referenceOf(const Analysis& analysis, const std::string& name);

// ours (sampled at sampleRate, as the reference must be) against reference.
Comparison compareResponses(const Measured& ours, double sampleRate, const ReferenceResponse& reference);

// The bands whose settings differ, as one line ("band 2: 5000 Hz,
// bandwidth 20 %, boost +50 % in the reference"); "" when none does.
std::string settingsDifference(const EffectSettings& ours, const EffectSettings& reference);

struct Tolerance {
    double magnitudeDb = 0.01;
    double phaseDegrees = 0.5;
};

bool withinTolerance(const Comparison& comparison, const Tolerance& tolerance);

}  // namespace vthost::analyze
