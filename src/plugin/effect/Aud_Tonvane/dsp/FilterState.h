// The memory of the three band filters for one run of renders (AudioSetup to
// AudioSetdown): each band's coefficients and, per channel, its last
// intermediate values. The record lives in a host handle, the run's frame data
// or a feedback-cache slot; its three state buffers live in handles of their
// own that belong to the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/BandDesign.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"

namespace tonvane {

// Doubles per channel in a band's state buffer: w (newest), w1, w2.
inline constexpr int kStateValuesPerChannel = 3;

struct FilterState {
    uint32_t magic;                          // kFilterStateMagic
    uint8_t initialised;                     // 1 once a render allocated the buffers
    uint8_t kernel;                          // FilterKernel the renders run, chosen with the buffers
    int32_t channelCount;                    // channels the buffers were sized for
    VtHandle stateHandles[kBandCount];       // band 1..3: channelCount * 3 doubles each
    double* stateBuffers[kBandCount];        // their contents, locked while the record lives
    BandCoefficients coefficients[kBandCount];
};
static_assert(offsetof(FilterState, magic) == 0);
static_assert(offsetof(FilterState, initialised) == 4);
static_assert(offsetof(FilterState, kernel) == 5);
static_assert(offsetof(FilterState, channelCount) == 8);
static_assert(offsetof(FilterState, stateHandles) == 16);
static_assert(offsetof(FilterState, stateBuffers) == 40);
static_assert(offsetof(FilterState, coefficients) == 64);
static_assert(sizeof(FilterState) == 184);

// Allocates, locks and zeroes the three state buffers for channelCount
// channels. On failure everything made so far is released, all six fields are
// null and the result is ErrOutOfMemory (ErrBadArgument for a negative
// count); nothing is reported, the caller does that. Leaves `initialised`
// alone.
int32_t initFilterState(const InData* in, int32_t channelCount, FilterState* state);

// Makes an independent copy of the FilterState in source: the record, and
// state buffers of its own, locked, holding the source's values. On failure
// *copy is null, everything made for it is released, and the failure is
// reported: ErrOutOfMemory with localized string 7, ErrInternalStructDamaged
// with "Bad audio feedback cache" for a record of another kind.
int32_t checkOutFilterState(const InData* in, OutData* out, VtHandle source, VtHandle* copy);

// Releases a FilterState with its state buffers (those of an initialised
// record) and its handle. Always ErrNone.
int32_t checkInFilterState(const InData* in, OutData* out, VtHandle state);

// A new handle of the source's size holding the source's bytes, into *copy.
// Without memory *copy is null and the result is the memory report with
// message.
int32_t copyHandle(const InData* in, OutData* out, const char* message, VtHandle source,
                   VtHandle* copy);

}  // namespace tonvane
