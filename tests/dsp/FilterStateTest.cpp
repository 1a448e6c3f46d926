// FilterState: allocation of the state buffers, independent copies, release,
// and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HostedFixture.h"
#include "dsp/FilterState.h"

namespace tonvane {
namespace {

// Checks how a filter state is set up, copied and released, against a simulated host that counts
// handle calls and can be told to fail a chosen one. A complete state from makeState is four
// handles, one for the record and one for each of three bands, and the live handle counts rest on
// that number. The initFilterState tests use a record on the stack, so they own three buffers and
// give them back through releaseBuffers; the copy and check-in tests own whole handles. Faults are
// armed just before the call under test and cleared right after it, before the retries and
// clean-up.
class FilterStateTest : public HostedTest {
protected:
    // Gives back the buffers initFilterState made for a record outside a handle.
    void releaseBuffers(const FilterState& state)
    {
        for (VtHandle h : state.stateHandles) {
            in.utils->unlockHandle(h);
            in.utils->disposeHandle(h);
        }
    }
};

// Looks at the handle and the pointer of a band, because a pointer left behind after its handle
// was disposed would refer to freed memory.
bool noBuffers(const FilterState& state)
{
    for (int band = 0; band < kBandCount; ++band)
        if (state.stateHandles[band] != nullptr || state.stateBuffers[band] != nullptr) return false;
    return true;
}

TEST_F(FilterStateTest, InitAllocatesThreeLockedZeroedBuffers)
{
    FilterState state{};
    state.magic = kFilterStateMagic;
    ASSERT_EQ(initFilterState(&in, 2, &state), ErrNone);
    EXPECT_EQ(state.channelCount, 2);
    EXPECT_EQ(state.initialised, 0);  // the render sets it
    for (int band = 0; band < kBandCount; ++band) {
        SCOPED_TRACE(band);
        ASSERT_NE(state.stateHandles[band], nullptr);
        const auto info = host.handles().info(state.stateHandles[band]);
        ASSERT_TRUE(info.has_value());
        // Six values of eight bytes each for two channels, the same six that are read back below.
        EXPECT_EQ(info->size, 48u);
        // The buffer stays locked after the call, which keeps the stored pointer valid for as long
        // as the state lives.
        EXPECT_EQ(info->lockCount, 1);
        EXPECT_EQ(static_cast<void*>(state.stateBuffers[band]), *state.stateHandles[band]);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(state.stateBuffers[band][i], 0.0);
    }
    // Three and not four, because the record itself is a local variable and not a handle.
    EXPECT_EQ(liveHandles(), 3u);
    releaseBuffers(state);
}

// The channel count is tested before anything is allocated: the newHandle counter does not move,
// so there is nothing to undo.
TEST_F(FilterStateTest, InitRefusesANegativeChannelCount)
{
    FilterState state{};
    const uint64_t newBefore = host.handles().calls().newHandle;
    EXPECT_EQ(initFilterState(&in, -1, &state), ErrBadArgument);
    EXPECT_TRUE(noBuffers(state));
    EXPECT_EQ(host.handles().calls().newHandle, newBefore);
}

// Each of the three newHandle and three lockHandle calls fails in turn: the
// result is ErrOutOfMemory, no message, the record stays new with all six
// fields null, nothing is left allocated, and a later call succeeds afresh.
TEST_F(FilterStateTest, InitOutOfMemoryAtEachAllocation)
{
    for (bool failLock : {false, true}) {
        // The number counts calls from the moment the fault is armed, not from the start of the
        // test, so it can begin at 1 again in each round.
        for (uint64_t n = 1; n <= 3; ++n) {
            SCOPED_TRACE(::testing::Message() << (failLock ? "lockHandle " : "newHandle ") << n);
            FilterState state{};
            state.magic = kFilterStateMagic;
            if (failLock)
                host.handles().failLockHandle(n);
            else
                host.handles().failNewHandle(n);
            EXPECT_EQ(initFilterState(&in, 2, &state), ErrOutOfMemory);
            // A fault still armed here could hit the retry below, which has to succeed.
            host.handles().clearFaults();
            EXPECT_TRUE(noBuffers(state));
            EXPECT_EQ(state.initialised, 0);
            // When the third newHandle call fails, two buffers already exist; both have to be
            // released by the failing call itself, since the record no longer refers to them.
            EXPECT_EQ(liveHandles(), 0u);
            // initFilterState is not given the output record, so telling the user about the
            // failure is left to its caller.
            EXPECT_EQ(out.outFlags, 0u);
            EXPECT_STREQ(out.returnMessage, "");

            ASSERT_EQ(initFilterState(&in, 2, &state), ErrNone);
            EXPECT_EQ(liveHandles(), 3u);
            releaseBuffers(state);
        }
    }
    // Exactly three allocations and three locks: the loop above covered them all.
    const uint64_t newBefore = host.handles().calls().newHandle;
    const uint64_t lockBefore = host.handles().calls().lockHandle;
    FilterState state{};
    // This record has one channel instead of two and no marker set. Neither matters to the number
    // of calls, which depends on the bands.
    ASSERT_EQ(initFilterState(&in, 1, &state), ErrNone);
    EXPECT_EQ(host.handles().calls().newHandle - newBefore, 3u);
    EXPECT_EQ(host.handles().calls().lockHandle - lockBefore, 3u);
    releaseBuffers(state);
}

TEST_F(FilterStateTest, CopyOfATwoChannelStateIsIndependent)
{
    VtHandle source = makeState(2, 7.0);
    VtHandle copy = nullptr;
    ASSERT_EQ(checkOutFilterState(&in, &out, source, &copy), ErrNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    // Four handles for the source and four for the copy.
    EXPECT_EQ(liveHandles(), 8u);

    const FilterState* c = stateIn(copy);
    const FilterState* s = stateIn(source);
    EXPECT_TRUE(holdsSeed(copy, 2, 7.0));
    // The coefficients are stored inside the record, so they are compared as bytes; the buffers
    // have handles of their own and are checked band by band.
    EXPECT_EQ(std::memcmp(c->coefficients, s->coefficients, sizeof c->coefficients), 0);
    for (int band = 0; band < kBandCount; ++band) {
        SCOPED_TRACE(band);
        EXPECT_NE(c->stateHandles[band], s->stateHandles[band]);
        const auto info = host.handles().info(c->stateHandles[band]);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->size, 48u);
        EXPECT_EQ(info->lockCount, 1);
        // The pointers must be derived anew from the copy's own handles. Carried over with the
        // record's bytes, they would still point into the source's buffers.
        EXPECT_EQ(static_cast<void*>(c->stateBuffers[band]), *c->stateHandles[band]);
    }

    for (int band = 0; band < kBandCount; ++band)
        for (int i = 0; i < 6; ++i) c->stateBuffers[band][i] = -1.0;
    EXPECT_TRUE(holdsSeed(source, 2, 7.0));
    EXPECT_EQ(out.outFlags, 0u);

    // The copy goes first, so that the source can be checked afterwards: a buffer shared by
    // mistake would be gone by then.
    release(copy);
    EXPECT_TRUE(holdsSeed(source, 2, 7.0));
    release(source);
}

// The copy makes four handles (the record, then one per band) and locks
// three; each fails in turn. The result is the memory report with string 7,
// no copy is handed back, everything made for it is released, and the source
// is untouched.
TEST_F(FilterStateTest, CopyOutOfMemoryAtEachAllocation)
{
    VtHandle source = makeState(2, 3.0);
    struct Fault {
        bool lock;
        uint64_t n;
    };
    // The first newHandle call makes the record and calls two to four the band buffers; the locks
    // concern the buffers alone, which is why that list ends at three.
    const Fault faults[] = {{false, 1}, {false, 2}, {false, 3}, {false, 4},
                            {true, 1},  {true, 2},  {true, 3}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(::testing::Message() << (f.lock ? "lockHandle " : "newHandle ") << f.n);
        // A fresh output record for each fault, so that the message of the previous round cannot
        // satisfy the checks below.
        newOut();
        if (f.lock)
            host.handles().failLockHandle(f.n);
        else
            host.handles().failNewHandle(f.n);
        // Starts as a handle that is not null, so the null expected after the failure must have
        // been written by the call.
        VtHandle copy = source;
        EXPECT_EQ(checkOutFilterState(&in, &out, source, &copy), ErrOutOfMemory);
        host.handles().clearFaults();
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(out.outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
        EXPECT_STREQ(out.returnMessage, kOutOfMemoryText);
        // The four are the source's own. If the fourth newHandle call fails, the copy's record and
        // two of its buffers exist already and have to be released before the return.
        EXPECT_EQ(liveHandles(), 4u) << host.handles().describeLive();
        EXPECT_TRUE(holdsSeed(source, 2, 3.0));
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
    }

    // Measures a copy that succeeds: four allocations and three locks, which matches the seven
    // faults in the table. A copy that needed another call would fail here and call for a longer
    // table.
    const uint64_t newBefore = host.handles().calls().newHandle;
    const uint64_t lockBefore = host.handles().calls().lockHandle;
    VtHandle copy = nullptr;
    ASSERT_EQ(checkOutFilterState(&in, &out, source, &copy), ErrNone);
    EXPECT_EQ(host.handles().calls().newHandle - newBefore, 4u);
    EXPECT_EQ(host.handles().calls().lockHandle - lockBefore, 3u);
    release(copy);
    release(source);
}

// The marker is examined before the first allocation, so a refused source costs no newHandle call
// and leaves only its own four handles alive.
TEST_F(FilterStateTest, CopyOfARecordOfAnotherKindIsRefused)
{
    VtHandle source = makeState(2, 1.0);
    stateIn(source)->magic = 0x12345678u;
    const uint64_t newBefore = host.handles().calls().newHandle;
    VtHandle copy = source;
    EXPECT_EQ(checkOutFilterState(&in, &out, source, &copy), ErrInternalStructDamaged);
    EXPECT_EQ(copy, nullptr);
    EXPECT_STREQ(out.returnMessage, kBadCacheText);
    EXPECT_EQ(out.outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
    EXPECT_EQ(host.handles().calls().newHandle, newBefore);
    EXPECT_EQ(liveHandles(), 4u);
    // The marker is put back so that the release works on the record as makeState built it.
    stateIn(source)->magic = kFilterStateMagic;
    release(source);
}

// A null source gives the same code and text as a failed allocation, unlike a wrong marker, which
// is reported as a bad cache. A caller cannot tell from the result which of the two memory cases
// it met.
TEST_F(FilterStateTest, CopyOfAnEmptyHandleIsTheMemoryReport)
{
    VtHandle copy = nullptr;
    EXPECT_EQ(checkOutFilterState(&in, &out, nullptr, &copy), ErrOutOfMemory);
    EXPECT_EQ(copy, nullptr);
    EXPECT_STREQ(out.returnMessage, kOutOfMemoryText);
    EXPECT_EQ(liveHandles(), 0u);
}

// A record that no render has initialised has no buffers: its copy has none
// either, and releasing either disposes only the record's own handle.
TEST_F(FilterStateTest, NewRecordCopiesAndReleasesWithoutBuffers)
{
    // Only the marker is written here; the test counts on the new handle's memory being zero for
    // the other fields, the buffer handles among them.
    VtHandle fresh = in.utils->newHandle(sizeof(FilterState));
    stateIn(fresh)->magic = kFilterStateMagic;
    VtHandle copy = nullptr;
    ASSERT_EQ(checkOutFilterState(&in, &out, fresh, &copy), ErrNone);
    EXPECT_TRUE(noBuffers(*stateIn(copy)));
    EXPECT_EQ(liveHandles(), 2u);

    const uint64_t disposeBefore = host.handles().calls().disposeHandle;
    release(copy);
    release(fresh);
    EXPECT_EQ(host.handles().calls().disposeHandle - disposeBefore, 2u);
    EXPECT_EQ(liveHandles(), 0u);
}

// The counters are compared as differences because makeState has already used the host. Three
// unlocks belong to the buffers; the four disposals are those buffers and the record, which is not
// unlocked.
TEST_F(FilterStateTest, CheckInReleasesTheBuffersOfAnInitialisedRecordOnly)
{
    VtHandle state = makeState(1, 0.0);
    const uint64_t unlockBefore = host.handles().calls().unlockHandle;
    const uint64_t disposeBefore = host.handles().calls().disposeHandle;
    release(state);
    EXPECT_EQ(host.handles().calls().unlockHandle - unlockBefore, 3u);
    EXPECT_EQ(host.handles().calls().disposeHandle - disposeBefore, 4u);
    EXPECT_EQ(liveHandles(), 0u);

    // A null handle holds nothing to release.
    EXPECT_EQ(checkInFilterState(&in, &out, nullptr), ErrNone);
}

// copyHandle works on plain bytes and knows nothing of filter states. The five bytes have no
// terminating zero, so size and contents are compared by length.
TEST_F(FilterStateTest, CopyHandleCopiesSizeAndBytes)
{
    VtHandle source = in.utils->newHandle(5);
    std::memcpy(*source, "abcde", 5);
    VtHandle copy = nullptr;
    ASSERT_EQ(copyHandle(&in, &out, "no room", source, &copy), ErrNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(in.utils->getHandleSize(copy), 5u);
    EXPECT_EQ(std::memcmp(*copy, "abcde", 5), 0);
    // Has to come before the variable is reused below, or the first copy's handle would be lost.
    in.utils->disposeHandle(copy);

    host.handles().failNewHandle(1);
    copy = source;
    EXPECT_EQ(copyHandle(&in, &out, "no room", source, &copy), ErrOutOfMemory);
    EXPECT_EQ(copy, nullptr);
    // The text shown is the one the caller passed in, so each user of copyHandle can choose its
    // own message.
    EXPECT_STREQ(out.returnMessage, "no room");
    EXPECT_EQ(out.outFlags & OutFlagDisplayErrorMessage, OutFlagDisplayErrorMessage);
    in.utils->disposeHandle(source);
}

}  // namespace
}  // namespace tonvane
