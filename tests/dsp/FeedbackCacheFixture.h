// The feedback cache on its own record, in an effect instance with its
// global data set up: the sound formats the tests store under, and offers of
// states whose values derive from their sample. The cache is released at
// the end of every test.
#pragma once

#include <gtest/gtest.h>

#include "HostedFixture.h"
#include "dsp/FeedbackCache.h"
#include "dsp/SequenceData.h"

namespace tonvane::cachetest {

inline SoundDesc soundOf(double rate, int16_t format, int16_t bytesPerSample)
{
    SoundDesc sound{};
    sound.sampleRate = rate;
    sound.channelCount = 2;
    sound.format = format;
    sound.bytesPerSample = bytesPerSample;
    return sound;
}

enum Format { F44, F48, F22, Int44x4, Int44x2, Int44x1, Zero, kFormatCount, None = -1 };

inline const SoundDesc kFormats[kFormatCount] = {
    soundOf(44100, SoundFormatFloat, 4),     soundOf(48000, SoundFormatFloat, 4),
    soundOf(22050, SoundFormatFloat, 4),     soundOf(44100, SoundFormatSignedInt, 4),
    soundOf(44100, SoundFormatSignedInt, 2), soundOf(44100, SoundFormatSignedInt, 1),
    soundOf(0.0, SoundFormatFloat, 4),
};

class FeedbackCacheTest : public HostedTest {
protected:
    void SetUp() override
    {
        HostedTest::SetUp();
        initFeedbackCache(&cache);
    }
    void TearDown() override
    {
        EXPECT_EQ(releaseFeedbackCache(&in, &out, kFilterStateCallbacks, &cache), ErrNone);
        HostedTest::TearDown();
    }

    // Offers a new state whose values derive from the sample, then releases
    // the offered state: the cache must have kept a copy of its own.
    int32_t offer(const SoundDesc& sound, int32_t sample, bool* stored)
    {
        VtHandle state = makeState(sound.channelCount, sample);
        const int32_t err = storeFilterState(&in, &out, kFilterStateCallbacks, sound,
                                             StateAtSample{state, sample}, &cache, stored);
        release(state);
        return err;
    }

    std::size_t keptStates() const
    {
        std::size_t n = 0;
        for (const CacheEntry& entry : cache.entries)
            for (const StateAtSample& slot : entry.slots) n += slot.state != nullptr;
        return n;
    }

    FeedbackCache cache{};
};

}  // namespace tonvane::cachetest
