// The sequence data of one instance of the effect: a SequenceRecord in a
// host handle, locked from its creation until it is disposed, holding the
// values that audio setup and the render share and the feedback cache.
// Nothing of it is ever flattened or saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/FeedbackCache.h"
#include "dsp/FilterState.h"
#include "host/HostInterface.h"

namespace tonvane {

struct SequenceRecord {
    uint32_t magic;               // kSequenceRecordMagic, written at creation; the effect never checks it
    uint32_t header[3];           // written at creation, read by nobody
    int32_t preparedEndSample;    // end of the span the latest audio setup prepared
    ParamStateToken paramState;   // the parameter state the kept states belong to
    FeedbackCache cache;
};
static_assert(offsetof(SequenceRecord, header) == 4);
static_assert(offsetof(SequenceRecord, preparedEndSample) == 16);
static_assert(offsetof(SequenceRecord, paramState) == 20);
static_assert(offsetof(SequenceRecord, cache) == 40);
static_assert(sizeof(SequenceRecord) == 144);

// The pair every caller of the cache passes: the cache keeps FilterStates.
inline constexpr CacheCallbacks kFilterStateCallbacks = {checkOutFilterState, checkInFilterState};

// The instance's record, or null when it has no sequence data.
SequenceRecord* sequenceRecord(const InData* in);

// SequenceSetup and SequenceResetup: a fresh record with an empty cache, in
// both InData and OutData sequenceData. An earlier handle in InData is
// disposed without releasing the states it may name. Without memory both
// members are null and the result is ErrNoSequenceMemory, reported.
int32_t setupSequenceData(InData* in, OutData* out);

// SequenceFlatten and SequenceSetdown: releases every kept state, disposes the
// handle (also when the release failed) and clears OutData sequenceData.
// Hands back no flattened data. ErrNone without sequence data.
int32_t releaseSequenceData(const InData* in, OutData* out);

}  // namespace tonvane
