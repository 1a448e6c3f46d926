// The feedback cache when things go wrong: a damaged record, an entry index
// out of range, a copy that fails for want of memory, a release that fails.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "FeedbackCacheFixture.h"

namespace tonvane {
namespace {

using namespace cachetest;

// A cache whose marker was overwritten: every operation that tests it
// reports the bad cache and touches neither the record nor any handle.
TEST_F(FeedbackCacheTest, DamagedMarkerTouchesNothing)
{
    const SoundDesc& sound = kFormats[F44];
    ASSERT_EQ(offer(sound, 441000, nullptr), ErrNone);
    ASSERT_EQ(offer(sound, 882000, nullptr), ErrNone);
    cache.magic = 0xdeadbeefu;
    FeedbackCache before{};
    std::memcpy(&before, &cache, sizeof cache);

    struct Operation {
        const char* name;
        int32_t (*run)(HostedTest&, InData*, OutData*, FeedbackCache*);
    };
    const Operation operations[] = {
        {"store",
         [](HostedTest&, InData* i, OutData* o, FeedbackCache* c) {
             bool stored = true;
             StateAtSample offered{c->entries[0].slots[0].state, 2000000};
             const int32_t err = storeFilterState(i, o, kFilterStateCallbacks, kFormats[F44],
                                                  offered, c, &stored);
             return stored ? -1 : err;
         }},
        {"restore",
         [](HostedTest&, InData* i, OutData* o, FeedbackCache* c) {
             bool found = true;
             StateAtSample got{};
             const int32_t err = restoreFilterState(i, o, kFilterStateCallbacks, kFormats[F44],
                                                    500000, c, &got, &found);
             return found || got.state != nullptr ? -1 : err;
         }},
        {"release entry",
         [](HostedTest&, InData* i, OutData* o, FeedbackCache* c) {
             return releaseCacheEntry(i, o, kFilterStateCallbacks, 0, c);
         }},
        {"release cache",
         [](HostedTest&, InData* i, OutData* o, FeedbackCache* c) {
             return releaseFeedbackCache(i, o, kFilterStateCallbacks, c);
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        newOut();
        const hostsim::HandleCallCounts calls = host.handles().calls();
        EXPECT_EQ(op.run(*this, &in, &out, &cache), ErrInternalStructDamaged);
        EXPECT_STREQ(out.returnMessage, kBadCacheText);
        EXPECT_EQ(out.outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
        EXPECT_EQ(std::memcmp(&before, &cache, sizeof cache), 0);
        EXPECT_EQ(host.handles().calls().newHandle, calls.newHandle);
        EXPECT_EQ(host.handles().calls().disposeHandle, calls.disposeHandle);
        EXPECT_EQ(host.handles().calls().lockHandle, calls.lockHandle);
    }
    cache.magic = kFeedbackCacheMagic;
}

TEST_F(FeedbackCacheTest, EntryIndexOutOfRangeIsABadCache)
{
    ASSERT_EQ(offer(kFormats[F44], 441000, nullptr), ErrNone);
    FeedbackCache before = cache;
    for (int32_t index : {-1, 2, INT32_MIN}) {
        SCOPED_TRACE(index);
        newOut();
        EXPECT_EQ(releaseCacheEntry(&in, &out, kFilterStateCallbacks, index, &cache),
                  ErrInternalStructDamaged);
        EXPECT_STREQ(out.returnMessage, kBadCacheText);
        EXPECT_EQ(std::memcmp(&before, &cache, sizeof cache), 0);
    }
}

// The copy for the cache fails for want of memory: the report of string 7,
// the chosen slot stays empty, and a state evicted for it stays released.
TEST_F(FeedbackCacheTest, CopyFailureLeavesTheChosenSlotEmpty)
{
    const SoundDesc& sound = kFormats[F44];
    ASSERT_EQ(offer(sound, 441000, nullptr), ErrNone);
    ASSERT_EQ(offer(sound, 882000, nullptr), ErrNone);

    VtHandle state = makeState(2, 1323000);
    host.handles().failNewHandle(1);
    bool stored = true;
    EXPECT_EQ(storeFilterState(&in, &out, kFilterStateCallbacks, sound,
                               StateAtSample{state, 1323000}, &cache, &stored),
              ErrOutOfMemory);
    host.handles().clearFaults();
    release(state);
    EXPECT_FALSE(stored);
    EXPECT_STREQ(out.returnMessage, kOutOfMemoryText);
    EXPECT_EQ(cache.entries[0].slots[0].state, nullptr);
    EXPECT_TRUE(holdsSeed(cache.entries[0].slots[1].state, 2, 882000));
    EXPECT_EQ(liveHandles(), 4u);

    newOut();
    host.handles().failLockHandle(2);
    StateAtSample got{};
    bool found = true;
    EXPECT_EQ(restoreFilterState(&in, &out, kFilterStateCallbacks, sound, 900000, &cache, &got,
                                 &found),
              ErrOutOfMemory);
    host.handles().clearFaults();
    EXPECT_FALSE(found);
    EXPECT_EQ(got.state, nullptr);
    EXPECT_STREQ(out.returnMessage, kOutOfMemoryText);
    EXPECT_EQ(liveHandles(), 4u);
}

// Release callbacks that can fail, to show what a failed release leaves.
int32_t gCheckIns = 0;
int32_t gFailAtCheckIn = 0;
int32_t failingCheckIn(const InData* in, OutData* out, VtHandle item)
{
    if (++gCheckIns == gFailAtCheckIn) return ErrInternalStructDamaged;
    return checkInFilterState(in, out, item);
}
constexpr CacheCallbacks kFailingCallbacks = {checkOutFilterState, failingCheckIn};

// When a state cannot be released the release stops there: the states after
// it stay, and so does the entry's format, so they are never taken for
// another format's states.
TEST_F(FeedbackCacheTest, FailedReleaseKeepsTheRemainingStatesWithTheirFormat)
{
    ASSERT_EQ(offer(kFormats[F44], 441000, nullptr), ErrNone);
    ASSERT_EQ(offer(kFormats[F44], 882000, nullptr), ErrNone);
    ASSERT_EQ(offer(kFormats[F48], 480000, nullptr), ErrNone);
    VtHandle failing = cache.entries[0].slots[0].state;

    gCheckIns = 0;
    gFailAtCheckIn = 1;
    int32_t index = 5;
    EXPECT_EQ(findCacheEntry(&in, &out, kFailingCallbacks, true, kFormats[F22], &cache, &index),
              ErrInternalStructDamaged);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(cache.entries[0].slots[0].state, nullptr);
    EXPECT_EQ(cache.entries[0].soundFormat.sampleRate, 44100.0);
    ASSERT_NE(cache.entries[0].slots[1].state, nullptr);
    EXPECT_TRUE(holdsSeed(cache.entries[0].slots[1].state, 2, 882000));
    EXPECT_EQ(cache.entries[1].soundFormat.sampleRate, 48000.0);

    // The 22050 Hz format finds no entry holding 44100 Hz states.
    StateAtSample got{};
    bool found = true;
    EXPECT_EQ(restoreFilterState(&in, &out, kFilterStateCallbacks, kFormats[F22], 900000, &cache,
                                 &got, &found),
              ErrNone);
    EXPECT_FALSE(found);
    release(failing);

    // The whole cache: the release stops at the failing state, and the later
    // entry keeps its state and its format.
    VtHandle second = cache.entries[0].slots[1].state;
    gCheckIns = 0;
    gFailAtCheckIn = 1;
    EXPECT_EQ(releaseFeedbackCache(&in, &out, kFailingCallbacks, &cache), ErrInternalStructDamaged);
    EXPECT_EQ(cache.entries[0].slots[1].state, nullptr);
    EXPECT_EQ(cache.entries[0].soundFormat.sampleRate, 44100.0);
    ASSERT_NE(cache.entries[1].slots[0].state, nullptr);
    EXPECT_TRUE(holdsSeed(cache.entries[1].slots[0].state, 2, 480000));
    EXPECT_EQ(cache.entries[1].soundFormat.sampleRate, 48000.0);
    EXPECT_EQ(liveHandles(), 8u);
    release(second);
    gFailAtCheckIn = 0;
}

}  // namespace
}  // namespace tonvane
