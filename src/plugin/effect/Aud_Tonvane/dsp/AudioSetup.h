// The AudioSetup and AudioSetdown commands that bracket every run of renders.
// Setup empties the feedback cache when the parameters changed, chooses the
// input span the render needs for the requested output span and makes the
// run's FilterState (the frame data); setdown releases it.
//
// The input span always ends where the requested span ends. It begins
//   quality -1: nowhere (no span is chosen, no frame data made);
//   quality 1:  at the latest kept state at or before the requested start,
//               whose copy becomes the frame data, else at sample 0;
//   otherwise:  warmUpSamples before the requested start, not before 0.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

// Selector 20. ErrBadArgument, with nothing changed, for a negative requested
// duration or a span that ends beyond the 32-bit range. Without sequence data
// there is no cache: the parameter check is skipped and quality 1 starts from
// sample 0.
int32_t audioSetup(InData* in, OutData* out);

// Selector 21. Releases the run's FilterState and clears InData frameData;
// kept states stay in the cache. Always ErrNone.
int32_t audioSetdown(InData* in, OutData* out);

// Empties the cache and remembers the current parameter state when the
// parameters changed since the stored state was taken.
int32_t validateFeedbackCache(const InData* in, OutData* out);

// *changed becomes false exactly when the host says the current parameter
// state equals *stored; left alone when the check fails.
int32_t paramStateChanged(const InData* in, OutData* out, const ParamStateToken* stored,
                          bool* changed);

// Writes the current parameter state into *stored.
int32_t rememberParamState(const InData* in, OutData* out, ParamStateToken* stored);

// ceil(sampleRate * 0.05) through the host's ceil, truncated to 32 bits: the
// frames filtered before the output span when the cache is not used. A rate
// whose warm-up is negative or does not fit 32 bits (a NaN included) gives 0.
int32_t warmUpSamples(const InData* in);

}  // namespace tonvane
