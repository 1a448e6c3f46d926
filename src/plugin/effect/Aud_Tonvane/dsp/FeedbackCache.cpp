#include "dsp/FeedbackCache.h"

#include "host/Messages.h"

namespace tonvane {

namespace {

bool isSameFormat(const CacheSoundFormat& kept, const SoundDesc& sound)
{
    return kept.sampleRate == sound.sampleRate && kept.channelCount == sound.channelCount &&
           kept.format == sound.format && kept.bytesPerSample == sound.bytesPerSample;
}

void claimEntry(CacheEntry* entry, const SoundDesc& sound)
{
    entry->soundFormat.sampleRate = sound.sampleRate;
    entry->soundFormat.channelCount = sound.channelCount;
    entry->soundFormat.format = sound.format;
    entry->soundFormat.bytesPerSample = sound.bytesPerSample;
}

// A slot's position in seconds, in its entry's sample rate.
double slotTime(const CacheEntry& entry, const StateAtSample& slot)
{
    return double(slot.sample) / entry.soundFormat.sampleRate;
}

}  // namespace

int32_t initFeedbackCache(FeedbackCache* cache)
{
    *cache = FeedbackCache{};
    cache->magic = kFeedbackCacheMagic;
    return ErrNone;
}

int32_t findCacheEntry(const InData* in, OutData* out, const CacheCallbacks& callbacks, bool claim,
                       const SoundDesc& sound, FeedbackCache* cache, int32_t* index)
{
    *index = -1;
    // A rate of 0.0 is the empty marker: an entry claimed for it would read as
    // empty while holding states, and be taken over by another format with them.
    if (sound.sampleRate == 0.0) return ErrNone;

    for (int32_t e = 0; e < kCacheEntryCount; ++e) {
        if (isSameFormat(cache->entries[e].soundFormat, sound)) {
            *index = e;
            return ErrNone;
        }
    }
    if (!claim) return ErrNone;

    for (int32_t e = 0; e < kCacheEntryCount; ++e) {
        if (cache->entries[e].soundFormat.sampleRate == 0.0) {
            claimEntry(&cache->entries[e], sound);
            *index = e;
            return ErrNone;
        }
    }

    // Both entries hold other formats: the one not used last gives way. If its
    // states cannot all be released it keeps its format, so that the states
    // left in it are never taken for another format's.
    const int32_t victim = cache->lastEntry == 0 ? 1 : 0;
    const int32_t err = releaseCacheEntry(in, out, callbacks, victim, cache);
    if (err != ErrNone) return err;
    claimEntry(&cache->entries[victim], sound);
    *index = victim;
    return ErrNone;
}

int32_t releaseCacheEntry(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                          int32_t index, FeedbackCache* cache)
{
    if (cache->magic != kFeedbackCacheMagic || (index != 0 && index != 1))
        return reportBadCache(in, out);

    CacheEntry& entry = cache->entries[index];
    for (StateAtSample& slot : entry.slots) {
        slot.sample = 0;
        if (slot.state == nullptr) continue;
        VtHandle state = slot.state;
        slot.state = nullptr;
        const int32_t err = callbacks.checkIn(in, out, state);
        if (err != ErrNone) return err;
    }
    // Marked empty only once it holds nothing.
    entry.soundFormat = CacheSoundFormat{};
    return ErrNone;
}

int32_t releaseFeedbackCache(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                             FeedbackCache* cache)
{
    if (cache->magic != kFeedbackCacheMagic) return reportBadCache(in, out);
    for (int32_t e = 0; e < kCacheEntryCount; ++e) {
        const int32_t err = releaseCacheEntry(in, out, callbacks, e, cache);
        if (err != ErrNone) return err;
    }
    return ErrNone;
}

int32_t storeFilterState(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                         const SoundDesc& sound, StateAtSample offered, FeedbackCache* cache,
                         bool* stored)
{
    if (stored != nullptr) *stored = false;
    if (cache->magic != kFeedbackCacheMagic) return reportBadCache(in, out);

    // The format's entry is claimed even for an offer the rules then refuse.
    int32_t index = -1;
    int32_t err = findCacheEntry(in, out, callbacks, true, sound, cache, &index);
    if (err != ErrNone || index < 0) return err;
    CacheEntry& entry = cache->entries[index];

    // Nothing from the layer's first second; a NaN fails the test too.
    const double t = double(offered.sample) / sound.sampleRate;
    if (!(t >= 1.0)) return ErrNone;

    // Gaps to the nearest kept state on either side. A position already kept
    // has a gap of 0 to an earlier state and is refused below.
    bool hasEarlier = false;
    bool hasLater = false;
    double earlierGap = 0.0;
    double laterGap = 0.0;
    for (const StateAtSample& slot : entry.slots) {
        if (slot.state == nullptr) continue;
        const double ts = slotTime(entry, slot);
        const double sinceEarlier = t - ts;
        if (sinceEarlier >= 0.0 && (!hasEarlier || sinceEarlier < earlierGap)) {
            hasEarlier = true;
            earlierGap = sinceEarlier;
        }
        const double untilLater = ts - t;
        if (untilLater >= 0.0 && (!hasLater || untilLater < laterGap)) {
            hasLater = true;
            laterGap = untilLater;
        }
    }
    if (hasEarlier && earlierGap < 1.0) return ErrNone;
    if (hasLater && laterGap < 4.0) return ErrNone;

    int chosen = -1;
    for (int s = 0; s < kCacheSlotCount && chosen < 0; ++s) {
        if (entry.slots[s].state == nullptr) chosen = s;
    }
    if (chosen < 0) {
        chosen = entry.slots[1].sample < entry.slots[0].sample ? 1 : 0;
        VtHandle evicted = entry.slots[chosen].state;
        entry.slots[chosen] = StateAtSample{nullptr, 0};
        err = callbacks.checkIn(in, out, evicted);
        if (err != ErrNone) return err;
    }

    VtHandle copy = nullptr;
    err = callbacks.checkOut(in, out, offered.state, &copy);
    if (err != ErrNone) return err;

    cache->lastEntry = index;
    entry.slots[chosen] = StateAtSample{copy, offered.sample};
    if (stored != nullptr) *stored = true;
    return ErrNone;
}

int32_t restoreFilterState(const InData* in, OutData* out, const CacheCallbacks& callbacks,
                           const SoundDesc& sound, int32_t startSample, FeedbackCache* cache,
                           StateAtSample* restored, bool* found)
{
    if (found != nullptr) *found = false;
    *restored = StateAtSample{nullptr, 0};
    if (cache->magic != kFeedbackCacheMagic) return reportBadCache(in, out);

    int32_t index = -1;
    int32_t err = findCacheEntry(in, out, callbacks, false, sound, cache, &index);
    if (err != ErrNone || index < 0) return err;
    const CacheEntry& entry = cache->entries[index];

    // The latest kept state at or before the start; the earlier slot wins a tie.
    const double tr = double(startSample) / sound.sampleRate;
    int chosen = -1;
    double bestDistance = 0.0;
    for (int s = 0; s < kCacheSlotCount; ++s) {
        if (entry.slots[s].state == nullptr) continue;
        const double d = tr - slotTime(entry, entry.slots[s]);
        if (d >= 0.0 && (chosen < 0 || d < bestDistance)) {
            chosen = s;
            bestDistance = d;
        }
    }
    if (chosen < 0) return ErrNone;

    VtHandle copy = nullptr;
    err = callbacks.checkOut(in, out, entry.slots[chosen].state, &copy);
    if (err != ErrNone) return err;

    cache->lastEntry = index;
    *restored = StateAtSample{copy, entry.slots[chosen].sample};
    if (found != nullptr) *found = true;
    return ErrNone;
}

}  // namespace tonvane
