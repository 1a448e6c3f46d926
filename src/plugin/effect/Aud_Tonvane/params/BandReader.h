// The one reader of a band's settings from a ParamList, for the render and
// the graph.
#pragma once

#include "params/ParamLayout.h"

namespace tonvane {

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
