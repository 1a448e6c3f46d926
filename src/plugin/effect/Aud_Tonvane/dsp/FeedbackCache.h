// The feedback cache: a few copies of filter states, each taken where a
// render span ended, so that a later run can continue from the nearest one
// instead of filtering from the layer's first sample. At most two states for
// each of at most two sound formats, spaced by fixed rules in seconds.
//
// The cache never looks inside what it keeps: it copies and releases items
// only through the CacheCallbacks its caller passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

inline constexpr int kCacheEntryCount = 2;
inline constexpr int kCacheSlotCount = 2;

struct CacheCallbacks {
    // Makes an independent copy of the item in source, into *copy.
    int32_t (*checkOut)(const InData* in, OutData* out, VtHandle source, VtHandle* copy);
    // Releases an item together with its handle.
    int32_t (*checkIn)(const InData* in, OutData* out, VtHandle item);
};

// The part of a sound description that keys an entry; sampleRate 0.0 marks
// an empty entry.
struct CacheSoundFormat {
    double sampleRate;
    int16_t channelCount;
    int16_t format;
    int16_t bytesPerSample;
};
static_assert(sizeof(CacheSoundFormat) == 16);

// A kept state and the sample at which rendering continues with it: the
// state is what the filters held after the sample before. A null state marks
// an empty slot.
struct StateAtSample {
    VtHandle state;
    int32_t sample;
};
static_assert(offsetof(StateAtSample, sample) == 8);
static_assert(sizeof(StateAtSample) == 16);

struct CacheEntry {
    CacheSoundFormat soundFormat;
    StateAtSample slots[kCacheSlotCount];
};
static_assert(offsetof(CacheEntry, slots) == 16);
static_assert(sizeof(CacheEntry) == 48);

struct FeedbackCache {
    uint32_t magic;       // kFeedbackCacheMagic
    int32_t lastEntry;    // entry last stored into or restored from
    CacheEntry entries[kCacheEntryCount];
};
static_assert(offsetof(FeedbackCache, lastEntry) == 4);
static_assert(offsetof(FeedbackCache, entries) == 8);
static_assert(sizeof(FeedbackCache) == 104);

// Empties every field and writes the kind marker. Always ErrNone.
int32_t initFeedbackCache(FeedbackCache* cache);

// The entry of sound's format into *index, -1 when there is none. With claim,
// a format without an entry takes an empty one, or else the entry not used
// last, whose states are released first.
int32_t findCacheEntry(const InData* in, OutData* out, const CacheCallbacks& callbacks, bool claim,
                       const SoundDesc& sound, FeedbackCache* cache, int32_t* index);

// Releases the states of entry index through checkIn and marks it empty.
int32_t releaseCacheEntry(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                          int32_t index, FeedbackCache* cache);

// Releases every kept state; lastEntry keeps its value.
int32_t releaseFeedbackCache(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                             FeedbackCache* cache);

// Offers a state for sound's format. A copy is kept when the position lies at
// least 1 second into the layer, at least 1 second after the nearest earlier
// kept state and at least 4 seconds before the nearest later one, evicting
// the earlier of two kept states. The offered state stays the caller's.
// *stored, when given, tells whether a copy was kept.
int32_t storeFilterState(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                         const SoundDesc& sound, StateAtSample offered, FeedbackCache* cache,
                         bool* stored = nullptr);

// Hands out, in *restored, a fresh copy of the latest state kept for sound's
// format at or before startSample, which the caller then owns; {null, 0} when
// there is none. *found, when given, tells whether one was handed out.
int32_t restoreFilterState(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                           const SoundDesc& sound, int32_t startSample, FeedbackCache* cache,
                           StateAtSample* restored, bool* found = nullptr);

}  // namespace tonvane
