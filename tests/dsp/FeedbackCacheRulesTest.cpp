// The feedback cache's rules: spacing, eviction, restore and format rules
// as one table of cases, then the independence of restored copies and the
// search for a format's entry.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <limits>
#include <vector>

#include "FeedbackCacheFixture.h"

namespace tonvane {
namespace {

using namespace cachetest;

// Runs a table of store and restore steps against a cache and compares the outcome with an
// expected layout, field by field. A case starts from a freshly initialised cache; its steps go
// through offer or restoreFilterState, then the entries, slots and lastEntry are checked and the
// cache is released, so the cases share the fixture's record but no states. A state is seeded with
// its own sample number, which lets the checks tell from its contents which state was kept or
// copied. Two further tests stand outside the table: one writes into a restored copy, the other
// calls findCacheEntry directly.
constexpr int32_t kEmptySlot = INT32_MIN;

enum class Op { Store, Restore };

// An aggregate: store() gives four values and leaves restored at its default, while restore()
// fills all five.
struct Step {
    Op op;
    Format format;
    int32_t sample;
    bool flag;                       // stored, or found
    int32_t restored = kEmptySlot;   // the sample a restore hands back
};

struct EntryLayout {
    Format format;                   // None: empty
    std::array<int32_t, 2> slots;    // kept samples, kEmptySlot for none
};

// The entries and lastEntry describe the cache after the last step; between steps only the flag,
// the handed-out state and the handle count are checked.
struct CacheCase {
    const char* name;
    std::vector<Step> steps;
    // Written with nested braces: the std::array, the plain array inside it, then one EntryLayout
    // per entry. The position matters, so a state in the right entry but the wrong slot fails.
    std::array<EntryLayout, 2> entries;
    int32_t lastEntry;
};

Step store(Format f, int32_t sample, bool stored) { return {Op::Store, f, sample, stored}; }
// The found flag is derived from the expected sample, so the two cannot disagree: kNone means a
// restore that finds nothing and hands back a null state.
Step restore(Format f, int32_t start, int32_t found)
{
    return {Op::Restore, f, start, found != kEmptySlot, found};
}
constexpr EntryLayout kEmpty{None, {kEmptySlot, kEmptySlot}};
// The same value as kEmptySlot, so it serves both as an empty slot in a layout and as the expected
// result of a restore that finds nothing.
constexpr int32_t kNone = kEmptySlot;

// At 44100 Hz one second is 44100 samples.
const CacheCase kCases[] = {
    {"offer inside the first second claims an entry only",
     {store(F44, 44099, false)}, {{{F44, {kNone, kNone}}, kEmpty}}, 0},
    {"offer before the layer's start claims an entry only",
     {store(F44, -44100, false)}, {{{F44, {kNone, kNone}}, kEmpty}}, 0},
    {"first offer at one second goes to entry 0, slot 0",
     {store(F44, 44100, true)}, {{{F44, {44100, kNone}}, kEmpty}}, 0},
    {"half a second after a kept state is refused",
     {store(F44, 44100, true), store(F44, 66150, false)}, {{{F44, {44100, kNone}}, kEmpty}}, 0},
    {"one second after a kept state goes to slot 1",
     {store(F44, 44100, true), store(F44, 88200, true)}, {{{F44, {44100, 88200}}, kEmpty}}, 0},
    {"a position already kept changes nothing",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 882000, false)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"exactly 4 s before the nearest later state is kept and evicts the smaller sample",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 264600, true)},
     {{{F44, {264600, 882000}}, kEmpty}}, 0},
    {"3.8 s before the nearest later state is refused",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 273420, false)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"half a second after the nearest earlier state is refused between two",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 463050, false)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"midway between two kept states evicts the smaller sample",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 661500, true)},
     {{{F44, {661500, 882000}}, kEmpty}}, 0},
    {"the smaller sample is evicted from slot 1 too",
     {store(F44, 441000, true), store(F44, 882000, true), store(F44, 1323000, true),
      store(F44, 1764000, true)},
     {{{F44, {1323000, 1764000}}, kEmpty}}, 0},
    {"restore at a kept position hands out that state",
     {store(F44, 441000, true), store(F44, 882000, true), restore(F44, 441000, 441000)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"restore between two states hands out the earlier",
     {store(F44, 441000, true), store(F44, 882000, true), restore(F44, 800000, 441000)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"restore after both states hands out the later",
     {store(F44, 441000, true), store(F44, 882000, true), restore(F44, 900000, 882000)},
     {{{F44, {441000, 882000}}, kEmpty}}, 0},
    {"restore before the only state finds nothing",
     {store(F44, 44100, true), restore(F44, 44099, kNone)}, {{{F44, {44100, kNone}}, kEmpty}}, 0},
    {"restore for a format without an entry finds nothing and claims none",
     {store(F44, 44100, true), restore(F48, 48000, kNone)}, {{{F44, {44100, kNone}}, kEmpty}}, 0},
    {"restore makes its entry the one used last",
     {store(F44, 44100, true), store(F48, 48000, true), restore(F44, 44100, 44100)},
     {{{F44, {44100, kNone}}, {F48, {48000, kNone}}}}, 0},
    {"a third format takes the entry not used last and releases its states",
     {store(F44, 441000, true), store(F48, 480000, true), store(F22, 220500, true)},
     {{{F22, {220500, kNone}}, {F48, {480000, kNone}}}}, 0},
    {"after a restore from the first format a third format takes the second's entry",
     {store(F44, 441000, true), store(F48, 480000, true), restore(F44, 500000, 441000),
      store(F22, 220500, true)},
     {{{F44, {441000, kNone}}, {F22, {220500, kNone}}}}, 1},
    {"a refused offer of a third format still takes an entry",
     {store(F44, 441000, true), store(F48, 480000, true), store(F22, 100, false)},
     {{{F22, {kNone, kNone}}, {F48, {480000, kNone}}}}, 1},
    {"formats differing only in the sample format use different entries",
     {store(F44, 44100, true), store(Int44x4, 44100, true), restore(F44, 50000, 44100)},
     {{{F44, {44100, kNone}}, {Int44x4, {44100, kNone}}}}, 0},
    {"formats differing only in bytes per sample use different entries",
     {store(Int44x2, 44100, true), store(Int44x1, 88200, true), restore(Int44x2, 88200, 44100)},
     {{{Int44x2, {44100, kNone}}, {Int44x1, {88200, kNone}}}}, 0},
    {"a zero sample rate names no format: nothing claimed, stored or found",
     {store(Zero, 44100, false), restore(Zero, 44100, kNone)}, {{kEmpty, kEmpty}}, 0},
    {"a zero sample rate leaves two kept formats alone",
     {store(F44, 441000, true), store(F48, 480000, true), store(Zero, 441000, false)},
     {{{F44, {441000, kNone}}, {F48, {480000, kNone}}}}, 1},
};

// The spacing cases sit on both sides of each limit: 44100 is one second after the start and is
// kept, 44099 is not; 264600 lies four seconds before 441000 and is kept, 273420 lies 3.8 seconds
// before it and is refused. An offer of 661500 between 441000 and 882000 is five seconds from
// both, so it is kept and replaces 441000, the smaller sample.
TEST_F(FeedbackCacheTest, SpacingEvictionRestoreAndFormatRules)
{
    for (const CacheCase& k : kCases) {
        SCOPED_TRACE(k.name);
        // The previous case has already released its states, so this reset does not overwrite
        // handles that are still owned.
        initFeedbackCache(&cache);
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
            const Step& step = k.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i);
            const SoundDesc& sound = kFormats[step.format];
            // Starts as the opposite of the expected value, so a call that never writes the flag
            // fails the comparison below.
            bool flag = !step.flag;
            if (step.op == Op::Store) {
                ASSERT_EQ(offer(sound, step.sample, &flag), ErrNone);
            } else {
                StateAtSample got{};
                // The step's sample is the position asked for, not the one expected back: asking
                // for 800000 with 441000 and 882000 kept returns the state of 441000.
                ASSERT_EQ(restoreFilterState(&in, &out, kFilterStateCallbacks, sound, step.sample,
                                             &cache, &got, &flag),
                          ErrNone);
                if (step.flag) {
                    ASSERT_NE(got.state, nullptr);
                    EXPECT_EQ(got.sample, step.restored);
                    EXPECT_TRUE(holdsSeed(got.state, sound.channelCount, step.restored));
                    // The restored copy belongs to the caller. It has to go before the handle
                    // count below, which would otherwise be four too high.
                    release(got.state);
                } else {
                    EXPECT_EQ(got.state, nullptr);
                }
            }
            EXPECT_EQ(flag, step.flag);
            // Every kept state is one record and three buffers; nothing else lives.
            EXPECT_EQ(liveHandles(), 4 * keptStates());
        }

        for (int e = 0; e < kCacheEntryCount; ++e) {
            SCOPED_TRACE(::testing::Message() << "entry " << e);
            const CacheEntry& entry = cache.entries[e];
            const EntryLayout& want = k.entries[e];
            // None is -1 and must not be used as an index into kFormats. An unclaimed entry is
            // expected to equal a value-initialised SoundDesc instead.
            const SoundDesc expected = want.format == None ? SoundDesc{} : kFormats[want.format];
            EXPECT_EQ(entry.soundFormat.sampleRate, expected.sampleRate);
            EXPECT_EQ(entry.soundFormat.channelCount, expected.channelCount);
            EXPECT_EQ(entry.soundFormat.format, expected.format);
            EXPECT_EQ(entry.soundFormat.bytesPerSample, expected.bytesPerSample);
            for (int s = 0; s < kCacheSlotCount; ++s) {
                SCOPED_TRACE(::testing::Message() << "slot " << s);
                if (want.slots[s] == kEmptySlot) {
                    EXPECT_EQ(entry.slots[s].state, nullptr);
                } else {
                    // Stops the test before the contents of a missing state are examined. An
                    // ASSERT leaves the whole test, so the cases after this one do not run either;
                    // TearDown still releases the cache.
                    ASSERT_NE(entry.slots[s].state, nullptr);
                    EXPECT_EQ(entry.slots[s].sample, want.slots[s]);
                    EXPECT_TRUE(holdsSeed(entry.slots[s].state, expected.channelCount, want.slots[s]));
                }
            }
        }
        // Claiming an entry does not by itself make it the one used last. After stores under F44
        // and F48 the refused F22 offer takes entry 0, yet lastEntry stays 1; had that offer been
        // kept, lastEntry would be 0.
        EXPECT_EQ(cache.lastEntry, k.lastEntry);
        // A refused offer and a restore that finds nothing are ordinary results, so neither may
        // raise a flag on the host's output record.
        EXPECT_EQ(out.outFlags, 0u);

        ASSERT_EQ(releaseFeedbackCache(&in, &out, kFilterStateCallbacks, &cache), ErrNone);
        EXPECT_EQ(liveHandles(), 0u);
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
        // Cleared so that a violation is reported under the case that caused it and not again
        // under the next.
        host.violations().clear();
    }
}

// A state is a record plus separately allocated buffers, so copying the record's bytes alone would
// leave both records pointing at the same buffers. The test writes through one copy, releases it,
// and checks the kept state after each step.
TEST_F(FeedbackCacheTest, RestoredCopiesAreIndependentOfTheKeptState)
{
    const SoundDesc& sound = kFormats[F44];
    ASSERT_EQ(offer(sound, 441000, nullptr), ErrNone);
    VtHandle kept = cache.entries[0].slots[0].state;

    StateAtSample first{};
    ASSERT_EQ(restoreFilterState(&in, &out, kFilterStateCallbacks, sound, 441000, &cache, &first),
              ErrNone);
    ASSERT_NE(first.state, nullptr);
    EXPECT_NE(first.state, kept);
    EXPECT_EQ(first.sample, 441000);
    // One write goes to a buffer and the next to the record itself, so sharing either part with
    // the kept state would show.
    stateIn(first.state)->stateBuffers[1][2] = -5.0;
    stateIn(first.state)->coefficients[0].b0 = -5.0;
    EXPECT_TRUE(holdsSeed(kept, 2, 441000));

    release(first.state);
    EXPECT_TRUE(holdsSeed(kept, 2, 441000));

    StateAtSample second{};
    ASSERT_EQ(restoreFilterState(&in, &out, kFilterStateCallbacks, sound, 441000, &cache, &second),
              ErrNone);
    ASSERT_NE(second.state, nullptr);
    EXPECT_TRUE(holdsSeed(second.state, 2, 441000));
    // The slot still holds the same handle: a restore copies the kept state and does not hand it
    // over or replace it.
    EXPECT_EQ(cache.entries[0].slots[0].state, kept);
    release(second.state);
    // One record and three buffers remain, those of the kept state, so both restored copies were
    // released completely.
    EXPECT_EQ(liveHandles(), 4u);
}

// The fourth argument of findCacheEntry decides whether a format without an entry may claim one.
// Without it the search reports -1 and leaves the formats as they were.
TEST_F(FeedbackCacheTest, FindWithoutClaimLeavesTheCacheAlone)
{
    // Starts at a value the search cannot return, so the -1 below must have been written by the
    // call.
    int32_t index = 7;
    ASSERT_EQ(findCacheEntry(&in, &out, kFilterStateCallbacks, false, kFormats[F44], &cache, &index),
              ErrNone);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(cache.entries[0].soundFormat.sampleRate, 0.0);
    ASSERT_EQ(findCacheEntry(&in, &out, kFilterStateCallbacks, true, kFormats[F48], &cache, &index),
              ErrNone);
    EXPECT_EQ(index, 0);
    // An entry is matched by its format alone: this one was claimed a moment ago and holds no
    // states, yet it is found.
    ASSERT_EQ(findCacheEntry(&in, &out, kFilterStateCallbacks, false, kFormats[F48], &cache, &index),
              ErrNone);
    EXPECT_EQ(index, 0);
    // A NaN rate matches nothing, not even another NaN.
    SoundDesc nan = kFormats[F44];
    // NaN compares unequal to itself, so a claim under this rate takes the free entry 1, and the
    // same description looked up afterwards still gives -1.
    nan.sampleRate = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(findCacheEntry(&in, &out, kFilterStateCallbacks, true, nan, &cache, &index), ErrNone);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(findCacheEntry(&in, &out, kFilterStateCallbacks, false, nan, &cache, &index), ErrNone);
    EXPECT_EQ(index, -1);
}

}  // namespace
}  // namespace tonvane
