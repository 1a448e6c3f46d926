// One analysis: the settings at the chosen time, the impulse response of
// all bands together and its frequency response, the same for each enabled
// band alone, and optionally the panel's own curves for the same settings.
//
// Every response is evaluated at the same frequencies: the log-spaced ones
// of the request, each enabled band's centre, and where all bands together
// reach their highest and lowest levels. A band's centre is where its own
// measured response deviates most from 0 dB, and the extremes of all bands
// together are sought around the best of those frequencies, so that a band
// narrower than the spacing of the log-spaced frequencies (a cut of 0.1 %
// under a wide boost) is shown and reported to its depth.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vthost/analyze/EffectSessions.h"
#include "vthost/analyze/FrequencyResponse.h"
#include "vthost/analyze/ImpulseMeasurement.h"
#include "vthost/analyze/PanelCurves.h"

namespace vthost::analyze {

struct AnalysisRequest {
    double sampleRate = 48000.0;
    std::size_t points = 512;
    double fmin = 10.0;
    double fmax = 0.0;  // 0: half the rate
    double atSeconds = 0.0;
    ParamOptions params;
    bool panelCurves = false;
    int32_t maxFrames = kMaxFrames;  // the longest impulse render
};

struct Measured {
    ImpulseResponse impulse;
    std::vector<ResponsePoint> points;  // at the analysis's frequencies, ascending
    ResponsePoint extreme;  // the largest deviation from 0 dB, between the points too
};

struct BandAnalysis {
    int band = 0;  // 1 ... 3
    BandValues values;
    Measured measured;  // this band on, the others off
};

struct Analysis {
    double sampleRate = 48000.0;
    double atSeconds = 0.0;
    EffectSettings settings{};
    Measured combined;
    // The highest and lowest levels of all bands together, between the
    // points too; combined.extreme is the one farther from 0 dB.
    ResponsePoint highest;
    ResponsePoint lowest;
    std::vector<BandAnalysis> bands;  // the enabled ones, in order
    std::vector<PanelCurve> panel;    // when asked for
    std::vector<std::string> warnings;
};

// fmax resolved: the request's, or half the rate.
double upperFrequency(const AnalysisRequest& request);

// progress, when set, is told the share done, 0 ... 1: each measurement's
// render and then the evaluation of each response at the frequencies.
SessionOutcome analyse(EffectSessions& effect, const AnalysisRequest& request, Analysis& analysis,
                       const std::function<void(double)>& progress = {});

// A measured level: "+6.02 dB at 1020 Hz".
std::string describeLevel(const ResponsePoint& point);

// "1000 Hz, bandwidth 20 %, boost +50 %".
std::string describeBand(const BandValues& band);

}  // namespace vthost::analyze
