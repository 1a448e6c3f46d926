// One render call's band settings, what moves in them, and the design of a
// band from its current values.
#pragma once

#include "dsp/BandDesign.h"
#include "host/HostInterface.h"

namespace tonvane {

// The switch of each band at the span's start, the current frequency (Hz),
// bandwidth and boost/cut, and what is added to each after every frame.
struct BandSettings {
    bool enabled[kBandCount];
    double frequency[kBandCount];
    double bandwidth[kBandCount];
    double boostCut[kBandCount];
    double frequencyStep[kBandCount];
    double bandwidthStep[kBandCount];
    double boostCutStep[kBandCount];
};

// Which settings of a band have a step that is not zero (a NaN included):
// kMovesFrequency, kMovesBandwidth, kMovesBoostCut.
inline unsigned movingSettings(const BandSettings& bands, int band)
{
    unsigned moves = 0;
    if (!(bands.frequencyStep[band] == 0.0)) moves |= kMovesFrequency;
    if (!(bands.bandwidthStep[band] == 0.0)) moves |= kMovesBandwidth;
    if (!(bands.boostCutStep[band] == 0.0)) moves |= kMovesBoostCut;
    return moves;
}

// A band is moving when it is on and one of its settings moves.
inline bool isMoving(const BandSettings& bands, int band)
{
    return bands.enabled[band] && movingSettings(bands, band) != 0;
}

inline void designCurrentBand(const InData* in, double topFrequency, const BandSettings& bands,
                              int band, BandCoefficients* out)
{
    designBand(in, normaliseFrequency(topFrequency, bands.frequency[band]), bands.bandwidth[band],
               bands.boostCut[band], out);
}

}  // namespace tonvane
