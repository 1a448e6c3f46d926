// The effect's parameters as the host stores them and hands them back: where
// each sits in the ParamList, the ranges and defaults they are declared with,
// the top frequency, the full scale of boost/cut, and the one reader of a
// band's values from a ParamList, for the render and the graph.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

// Indices of the ParamList (index 0 is the layer's input, added by the host).
inline constexpr int kParamGraph = 1;
inline constexpr int kBandCount = 3;
inline constexpr int kParamCount = 14;
constexpr int paramBandSwitch(int band) { return 2 + 4 * band; }
constexpr int paramBandFrequency(int band) { return 3 + 4 * band; }
constexpr int paramBandBandwidth(int band) { return 4 + 4 * band; }
constexpr int paramBandBoost(int band) { return 5 + 4 * band; }

// A render's ParamList has twice the entries: entry k + kParamEndOffset holds
// parameter k at the span's end.
inline constexpr int kParamEndOffset = kParamCount;

// Size of the graph control, in panel pixels.
inline constexpr uint16_t kGraphWidth = 265;
inline constexpr uint16_t kGraphHeight = 245;

// The highest centre frequency, in Hz: the top of the frequency slider, and
// the frequency the graph maps to the digital frequency pi.
inline constexpr double kTopFrequency = 21609.0;

struct SliderRange {
    float defaultValue;
    float min;
    float max;
    int16_t displayFlags;
};

// A band's frequency slider has its own default (kBandDefaultFrequency).
inline constexpr float kFrequencyMin = 1.0f;
inline constexpr float kBandDefaultFrequency[kBandCount] = {1000.0f, 5000.0f, 10000.0f};
inline constexpr SliderRange kBandwidthRange = {20.0f, 0.1f, 99.0f, ParamDisplayPlain};
inline constexpr SliderRange kBoostRange = {50.0f, -100.0f, 100.0f, ParamDisplayPercent};

constexpr SliderRange frequencyRange(int band)
{
    return {kBandDefaultFrequency[band], kFrequencyMin, float(kTopFrequency), ParamDisplayPlain};
}

// Band 1 is on by default, the others off.
constexpr bool bandDefaultOn(int band) { return band == 0; }

// The level of boost/cut 100 (percent), in dB: log10(4.0) * 20.0 through the
// host's log10, since the effect links no maths library.
inline double fullScaleDb(const InData* in) { return in->utils->log10(4.0) * 20.0; }

// A band at the span's start: its switch, frequency (Hz), bandwidth and
// boost/cut.
struct BandValues {
    bool enabled;
    double frequency;
    double bandwidth;
    double boostCut;
};

// A band's sliders at the span's end; the switch is read at the start only.
struct BandEndValues {
    double frequency;
    double bandwidth;
    double boostCut;
};

// Reads band's values at the span's start into *start and, when end is not
// null, its sliders at the span's end (entries k + kParamEndOffset, which only
// a render's list carries) into *end. False, with nothing written, when
// params or one of the records read is null.
inline bool readBand(ParamList params, int band, BandValues* start, BandEndValues* end)
{
    if (params == nullptr) return false;
    const ParamRecord* on = params[paramBandSwitch(band)];
    const ParamRecord* frequency = params[paramBandFrequency(band)];
    const ParamRecord* bandwidth = params[paramBandBandwidth(band)];
    const ParamRecord* boostCut = params[paramBandBoost(band)];
    if (on == nullptr || frequency == nullptr || bandwidth == nullptr || boostCut == nullptr) return false;
    if (end != nullptr) {
        const ParamRecord* frequencyEnd = params[paramBandFrequency(band) + kParamEndOffset];
        const ParamRecord* bandwidthEnd = params[paramBandBandwidth(band) + kParamEndOffset];
        const ParamRecord* boostCutEnd = params[paramBandBoost(band) + kParamEndOffset];
        if (frequencyEnd == nullptr || bandwidthEnd == nullptr || boostCutEnd == nullptr) return false;
        *end = {frequencyEnd->u.floatSlider.value, bandwidthEnd->u.floatSlider.value,
                boostCutEnd->u.floatSlider.value};
    }
    *start = {on->u.checkBox.value != 0, frequency->u.floatSlider.value, bandwidth->u.floatSlider.value,
              boostCut->u.floatSlider.value};
    return true;
}

}  // namespace tonvane
