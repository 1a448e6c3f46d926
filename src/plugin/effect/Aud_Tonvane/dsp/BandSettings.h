// One render call's band settings as read from its ParamList, what moves in
// them, and the design of a band from its current values.
#pragma once

#include <cstdint>

#include "dsp/BandDesign.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"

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

// The band settings of a render from its 28-entry ParamList: the switches and
// the values at the span's start, and the steps (end - start) * (1 / duration).
// False when the list or one of the entries read is missing.
inline bool readBandSettings(ParamList params, int32_t durationSamples, BandSettings* bands)
{
    if (params == nullptr) return false;  // with no arithmetic done
    const double reciprocal = 1.0 / double(durationSamples);
    for (int band = 0; band < kBandCount; ++band) {
        BandValues start;
        BandEndValues end;
        if (!readBand(params, band, &start, &end)) return false;
        bands->enabled[band] = start.enabled;
        bands->frequency[band] = start.frequency;
        bands->bandwidth[band] = start.bandwidth;
        bands->boostCut[band] = start.boostCut;
        bands->frequencyStep[band] = (end.frequency - bands->frequency[band]) * reciprocal;
        bands->bandwidthStep[band] = (end.bandwidth - bands->bandwidth[band]) * reciprocal;
        bands->boostCutStep[band] = (end.boostCut - bands->boostCut[band]) * reciprocal;
    }
    return true;
}

// Whether a setting moves: its step is not zero (a NaN included).
inline bool settingMoves(double step) { return !(step == 0.0); }

// Which settings of a band move: kMovesFrequency, kMovesBandwidth,
// kMovesBoostCut.
inline unsigned movingSettings(const BandSettings& bands, int band)
{
    unsigned moves = 0;
    if (settingMoves(bands.frequencyStep[band])) moves |= kMovesFrequency;
    if (settingMoves(bands.bandwidthStep[band])) moves |= kMovesBandwidth;
    if (settingMoves(bands.boostCutStep[band])) moves |= kMovesBoostCut;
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
