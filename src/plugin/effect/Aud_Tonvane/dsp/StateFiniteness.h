// Finiteness of the filter states: the render forgets non-finite states at
// every progress report, and offers only a finite state to the cache.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/FilterState.h"
#include "host/HostInterface.h"

namespace tonvane {

// Whether every state value of every band is finite.
inline bool isStateFinite(const FilterState& state)
{
    const int32_t values = state.channelCount * kStateValuesPerChannel;
    for (int band = 0; band < kBandCount; ++band) {
        const double* buffer = state.stateBuffers[band];
        for (int32_t i = 0; i < values; ++i) {
            if (!std::isfinite(buffer[i])) return false;
        }
    }
    return true;
}

// Zeroes the three values of each band and channel of which one is no longer
// finite, so that a NaN or an infinity in the input is forgotten instead of
// silencing the channel for the rest of the layer. Finite values, and with
// them every normal render, are left exactly as they are.
inline void resetNonFiniteStates(FilterState* state)
{
    for (int band = 0; band < kBandCount; ++band) {
        double* buffer = state->stateBuffers[band];
        for (int32_t c = 0; c < state->channelCount; ++c) {
            double* w = buffer + c * kStateValuesPerChannel;
            if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2]))
                w[0] = w[1] = w[2] = 0.0;
        }
    }
}

}  // namespace tonvane
