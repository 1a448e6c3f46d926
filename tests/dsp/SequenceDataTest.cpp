// The sequence commands: a fresh record, its failures for want of memory,
// and the release of every kept state exactly once.
#include <gtest/gtest.h>

#include <cstring>

#include "HostedFixture.h"
#include "dsp/SequenceData.h"

namespace tonvane {
namespace {

// Drives the sequence commands through the session and compares the host's handle counts and
// handle info with what each command must leave behind. record() reads through the session's
// current handle, so it needs a live record, and keep() fills that record's cache, so a sequence
// setup has to come first. A kept state counts as four handles, the FilterState and its three
// buffers, and the record as one more. The inherited TearDown fails a test that leaves any of them
// live.
class SequenceDataTest : public HostedTest {
protected:
    SequenceRecord* record() { return static_cast<SequenceRecord*>(*session.sequenceData()); }

    // Offers a state at sample to the instance's cache and drops the offered one.
    void keep(double rate, int32_t sample)
    {
        SoundDesc sound = hostsim::defaultSound();
        sound.sampleRate = rate;
        // The sample doubles as the seed, so states kept at different samples hold different
        // values.
        VtHandle state = makeState(sound.channelCount, sample);
        bool stored = false;
        ASSERT_EQ(storeFilterState(&in, &out, kFilterStateCallbacks, sound,
                                   StateAtSample{state, sample}, &record()->cache, &stored),
                  ErrNone);
        EXPECT_TRUE(stored);
        // The cache holds the state in handles of its own, so the offered one still belongs to
        // this helper and would show as four extra live handles.
        release(state);
    }
};

TEST_F(SequenceDataTest, SetupMakesAFreshLockedRecord)
{
    ASSERT_EQ(session.sequenceSetup(), ErrNone);
    VtHandle handle = session.sequenceData();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(session.lastIn().sequenceData, handle);
    const auto info = host.handles().info(handle);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size, sizeof(SequenceRecord));
    // The record stays locked between commands; record() relies on this when it dereferences the
    // handle.
    EXPECT_EQ(info->lockCount, 1);

    const SequenceRecord* r = record();
    EXPECT_EQ(r->magic, 0xbeeffeedu);
    EXPECT_EQ(r->header[0], 1u);
    EXPECT_EQ(r->header[1], 0u);
    EXPECT_EQ(r->header[2], 0x010900f5u);
    EXPECT_EQ(r->preparedEndSample, 0);
    const ParamStateToken zeroToken{};
    EXPECT_EQ(std::memcmp(&r->paramState, &zeroToken, sizeof zeroToken), 0);
    EXPECT_EQ(r->cache.magic, 0xabcdefabu);
    EXPECT_EQ(r->cache.lastEntry, 0);
    const CacheEntry zero{};
    for (const CacheEntry& entry : r->cache.entries)
        EXPECT_EQ(std::memcmp(&entry, &zero, sizeof entry), 0);
    EXPECT_EQ(session.lastOut().outFlags, 0u);

    EXPECT_EQ(session.sequenceSetdown(), ErrNone);
}

TEST_F(SequenceDataTest, SetupWithoutMemoryLeavesNoSequenceData)
{
    for (bool failLock : {false, true}) {
        SCOPED_TRACE(failLock ? "lockHandle fails" : "newHandle fails");
        // With newHandle failing there is nothing to give back. With lockHandle failing the handle
        // already exists and setup has to dispose it, which the live count of 0 below shows.
        if (failLock)
            host.handles().failLockHandle(1);
        else
            host.handles().failNewHandle(1);
        EXPECT_EQ(session.sequenceSetup(), ErrNoSequenceMemory);
        host.handles().clearFaults();
        EXPECT_EQ(session.lastIn().sequenceData, nullptr);
        EXPECT_EQ(session.lastOut().sequenceData, nullptr);
        EXPECT_STREQ(session.lastOut().returnMessage, "Not enough memory to executeNAME");
        EXPECT_EQ(session.lastOut().outFlags & OutFlagDisplayErrorMessage,
                  OutFlagDisplayErrorMessage);
        EXPECT_EQ(liveHandles(), 0u);
    }
}

// Resetup over a live record disposes it unread: the states it names are not
// released, since another record could share them.
TEST_F(SequenceDataTest, ResetupDisposesTheEarlierRecordWithoutReleasingItsStates)
{
    ASSERT_EQ(session.sequenceSetup(), ErrNone);
    VtHandle earlier = session.sequenceData();
    keep(44100, 441000);
    keep(48000, 480000);
    // Read before the resetup, because record() reaches the new record afterwards. Each rate takes
    // an entry of its own, so both states sit in slot 0.
    const VtHandle kept[] = {record()->cache.entries[0].slots[0].state,
                             record()->cache.entries[1].slots[0].state};

    ASSERT_EQ(session.sequenceResetup(), ErrNone);
    EXPECT_FALSE(host.handles().info(earlier)->alive);
    EXPECT_NE(session.sequenceData(), nullptr);
    EXPECT_EQ(record()->cache.entries[0].slots[0].state, nullptr);
    EXPECT_EQ(record()->cache.entries[1].slots[0].state, nullptr);
    for (VtHandle state : kept) EXPECT_TRUE(host.handles().info(state)->alive);
    // The new record and two kept states of four handles each: 1 + 2 * 4 = 9.
    EXPECT_EQ(liveHandles(), 1u + 8u);

    // No record names these states any more, so the test releases them itself before TearDown
    // looks for leftovers.
    for (VtHandle state : kept) release(state);
    EXPECT_EQ(session.sequenceSetdown(), ErrNone);
}

TEST_F(SequenceDataTest, FlattenAndSetdownReleaseEveryKeptStateOnce)
{
    for (int32_t command : {CmdSequenceFlatten, CmdSequenceSetdown}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(session.sequenceSetup(), ErrNone);
        keep(44100, 441000);
        keep(44100, 882000);
        keep(48000, 480000);
        EXPECT_EQ(liveHandles(), 1u + 12u);

        // The live count alone cannot tell how many dispose calls were made. The difference here
        // must be 13: the record and three states of four handles.
        const uint64_t disposeBefore = host.handles().calls().disposeHandle;
        EXPECT_EQ(session.send(command), ErrNone);
        EXPECT_EQ(host.handles().calls().disposeHandle - disposeBefore, 13u);
        EXPECT_EQ(session.lastOut().sequenceData, nullptr);
        EXPECT_EQ(session.sequenceData(), nullptr);
        EXPECT_EQ(liveHandles(), 0u) << host.handles().describeLive();
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
    }
}

TEST_F(SequenceDataTest, SetdownWithoutSequenceDataDoesNothing)
{
    // Taken after the fixture's global setup, so the comparison covers the two commands alone.
    const hostsim::HandleCallCounts before = host.handles().calls();
    EXPECT_EQ(session.sequenceSetdown(), ErrNone);
    EXPECT_EQ(session.sequenceFlatten(), ErrNone);
    EXPECT_EQ(host.handles().calls().newHandle, before.newHandle);
    EXPECT_EQ(host.handles().calls().disposeHandle, before.disposeHandle);
    EXPECT_EQ(host.handles().calls().lockHandle, before.lockHandle);
    EXPECT_EQ(session.lastOut().outFlags, 0u);
}

// A damaged cache cannot be released, but the record's handle still goes.
TEST_F(SequenceDataTest, SetdownOfADamagedCacheStillDisposesTheRecord)
{
    ASSERT_EQ(session.sequenceSetup(), ErrNone);
    // No state was kept, so skipping the cache leaks nothing and the count of 0 depends on the
    // record's handle alone.
    record()->cache.magic = 0;
    EXPECT_EQ(session.sequenceSetdown(), ErrInternalStructDamaged);
    EXPECT_STREQ(session.lastOut().returnMessage, kBadCacheText);
    EXPECT_EQ(session.lastOut().sequenceData, nullptr);
    EXPECT_EQ(liveHandles(), 0u);
}

}  // namespace
}  // namespace tonvane
