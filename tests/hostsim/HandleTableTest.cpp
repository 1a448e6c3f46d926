// Handle tracking, violations on misuse, fault injection and moving contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hostsim/Host.h"

#if HOSTSIM_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace hostsim {
namespace {

// Drives a HandleTable directly and judges it by two kinds of evidence: what its calls return, and
// the violations it enters in the ViolationLog it was built over. The fixture gives each test a
// fresh log and table, so serials start at 1 and log counts are absolute within a test. A derived
// fixture turns moving on before its test bodies, and tests that need another table or a whole
// Host build it locally. Misuse is counted by kind and in places also in total, so that a surplus
// entry fails too.
class HandleTableTest : public ::testing::Test {
protected:
    ViolationLog log;
    // The table writes to the log for as long as it lives, so log has to be declared first:
    // members are built in declaration order and destroyed in reverse.
    HandleTable table{log};
};

TEST_F(HandleTableTest, NewHandleIsZeroedTrackedAndLocksNest)
{
    VtHandle first = table.newHandle(48);
    // A size of zero still gives a real handle, told apart from a failed call by being non-null.
    VtHandle second = table.newHandle(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(*first, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(*first);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(bytes[i], 0) << i;

    EXPECT_EQ(table.size(first), 48u);
    EXPECT_EQ(table.size(second), 0u);
    EXPECT_EQ(table.info(first)->serial, 1u);
    EXPECT_EQ(table.info(second)->serial, 2u);

    // Locks are counted, not flagged: two locks hand out the same address, and one unlock leaves
    // the other in force.
    EXPECT_EQ(table.lock(first), *first);
    EXPECT_EQ(table.lock(first), *first);
    EXPECT_EQ(table.info(first)->lockCount, 2);
    table.unlock(first);
    EXPECT_EQ(table.info(first)->lockCount, 1);

    table.dispose(first);  // a locked handle may be disposed
    ASSERT_EQ(table.live().size(), 1u);
    EXPECT_EQ(table.live()[0].handle, second);
    // The record outlives the disposal. info still answers for first, with alive false, whereas it
    // comes back empty for a handle the table never made.
    EXPECT_FALSE(table.info(first)->alive);
    EXPECT_NE(table.describeLive().find("handle #2 (0 bytes)"), std::string::npos);
    table.dispose(second);
    EXPECT_TRUE(table.live().empty());
    EXPECT_EQ(table.describeLive(), "");
    EXPECT_TRUE(log.empty()) << log.describeAll();
}

// Every misuse gets a neutral answer, null for a lock and 0 for a size, and one log entry. They
// add up to 3 uses of a disposed handle, 1 second disposal, 1 surplus unlock and 5 calls on
// unknown handles, the 10 checked at the end.
TEST_F(HandleTableTest, MisuseIsRecordedNotFollowed)
{
    void* foreignContent = nullptr;
    // A handle is a pointer to a content pointer, so the address of a local one has the right
    // shape without having come from the table.
    VtHandle foreign = &foreignContent;

    VtHandle disposed = table.newHandle(8);
    table.dispose(disposed);
    VtHandle unlocked = table.newHandle(8);

    EXPECT_EQ(table.lock(disposed), nullptr);
    table.unlock(disposed);
    EXPECT_EQ(table.size(disposed), 0u);
    EXPECT_EQ(log.count(ViolationKind::DisposedHandle), 3u);

    table.dispose(disposed);
    EXPECT_EQ(log.count(ViolationKind::DoubleDispose), 1u);

    table.unlock(unlocked);
    EXPECT_EQ(log.count(ViolationKind::UnlockUnlocked), 1u);
    // The surplus unlock must not take the count to -1, or the next lock would bring it to 0 and
    // the content would count as unlocked while in use.
    EXPECT_EQ(table.info(unlocked)->lockCount, 0);

    EXPECT_EQ(table.lock(foreign), nullptr);
    table.unlock(foreign);
    table.dispose(foreign);
    EXPECT_EQ(table.size(foreign), 0u);
    // Null counts as an unknown handle too, the fifth after the four calls on foreign.
    table.dispose(nullptr);
    EXPECT_EQ(log.count(ViolationKind::UnknownHandle), 5u);
    EXPECT_FALSE(table.info(foreign).has_value());

    EXPECT_EQ(log.size(), 10u) << log.describeAll();
    // The disposed handle is still known, by its serial.
    EXPECT_NE(log.entries()[0].text.find("handle #1"), std::string::npos) << log.entries()[0].text;
    EXPECT_EQ(log.entries()[0].command, kNoCommand);
}

TEST_F(HandleTableTest, WritesOutsideTheContentAreCaught)
{
    VtHandle after = table.newHandle(24);
    VtHandle before = table.newHandle(24);
    VtHandle clean = table.newHandle(24);
    // The content is bytes 0 to 23, so index 24 is the first byte behind it and -1 the last one in
    // front. Both lie in guard bytes that checkGuards compares.
    static_cast<unsigned char*>(*after)[24] = 1;
    static_cast<unsigned char*>(*before)[-1] = 1;
    // Filling exactly the 24 bytes must add no entry, which the counts of 2 and 3 below confirm.
    std::memset(*clean, 0x55, 24);

    EXPECT_FALSE(table.checkGuards());
    EXPECT_EQ(log.count(ViolationKind::HandleOverrun), 2u);
    // Reported once, then the guards are whole again.
    EXPECT_TRUE(table.checkGuards());

    // Disposal checks the guards as well, so this third overrun is logged without another
    // checkGuards. Offset 30 shows that more than the first guard byte is watched.
    static_cast<unsigned char*>(*after)[30] = 1;
    table.dispose(after);
    EXPECT_EQ(log.count(ViolationKind::HandleOverrun), 3u);
    EXPECT_EQ(log.size(), 3u) << log.describeAll();
}

TEST_F(HandleTableTest, DisposedHandlesStayKnownForTheQuarantineThenTheirRecordsServeAgain)
{
    VtHandle kept = table.newHandle(8);
    const VtHandle disposed = table.newHandle(8);
    table.dispose(disposed);
    std::vector<VtHandle> seen = {kept, disposed};
    // A long render's worth of handles made and disposed one by one.
    for (std::size_t i = 0; i < HandleTable::kQuarantine; ++i) {
        VtHandle h = table.newHandle(16);
        seen.push_back(h);
        table.dispose(h);
    }
    // Leaves the lock of disposed as the only possible source of the one entry expected next. By
    // now kQuarantine handles have been disposed after it, so its record is next in line for reuse
    // but not yet taken.
    log.clear();
    EXPECT_EQ(table.lock(disposed), nullptr);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].kind, ViolationKind::DisposedHandle);

    for (int i = 0; i < 1000; ++i) {
        VtHandle h = table.newHandle(16);
        seen.push_back(h);
        table.dispose(h);
    }
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    std::sort(seen.begin(), seen.end());
    const std::size_t distinct = std::size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
    // kept, disposed and the first loop account for kQuarantine + 2 records, and the 1000 later
    // handles should be served from those. The bound leaves one to spare; without reuse there
    // would be kQuarantine + 1002.
    EXPECT_LE(distinct, HandleTable::kQuarantine + 3) << "records of disposed handles are never reused";
    // The live handle is untouched throughout and its serial counts every handle made.
    EXPECT_EQ(table.lock(kept), *kept);
    EXPECT_EQ(table.live().size(), 1u);
    // Made before this one: 2 handles, then kQuarantine, then 1000. A reused record therefore
    // takes a new serial and does not keep its old one.
    EXPECT_EQ(table.info(table.newHandle(1))->serial, HandleTable::kQuarantine + 1003);
}

// Exactly kQuarantine disposals after it, a disposed handle's record is
// still its own; the next new handle takes it.
TEST_F(HandleTableTest, TheQuarantineEndsAtItsCountExactly)
{
    const VtHandle first = table.newHandle(8);
    table.dispose(first);
    // Reuse shows as the same address coming back from newHandle. Coming back inside the loop is
    // too early, and not coming back right after it is too late.
    for (std::size_t i = 0; i < HandleTable::kQuarantine; ++i) {
        VtHandle h = table.newHandle(8);
        if (h == first) FAIL() << "the record served again after " << i << " disposals";
        table.dispose(h);
    }
    EXPECT_EQ(table.newHandle(8), first);
}

// n counts calls from the moment of arming. With 3 and Once only the third call fails, with 2 and
// FromThen the second and all later ones do, and 0 fails none even with FromThen.
TEST_F(HandleTableTest, FaultsFailTheChosenCalls)
{
    struct Case {
        uint64_t n;
        FaultMode mode;
        const char* pattern;  // one letter per call: o succeeds, x fails
    };
    const Case cases[] = {
        {1, FaultMode::Once, "xooo"},
        {3, FaultMode::Once, "ooxo"},
        {2, FaultMode::FromThen, "oxxx"},
        {0, FaultMode::FromThen, "oooo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ViolationLog faults;
        HandleTable t(faults);
        VtHandle keep = t.newHandle(4);  // calls before arming do not count
        t.failNewHandle(c.n, c.mode);
        t.failLockHandle(c.n, c.mode);
        // Each round makes one call of either kind, so the two faults must count separately; a
        // shared counter would fail the wrong rounds.
        for (int i = 0; i < 4; ++i) {
            bool fails = c.pattern[i] == 'x';
            VtHandle h = t.newHandle(4);
            EXPECT_EQ(h == nullptr, fails) << "newHandle " << i + 1;
            EXPECT_EQ(t.lock(keep) == nullptr, fails) << "lockHandle " << i + 1;
        }
        const HandleCallCounts& calls = t.calls();
        // One handle from before the arming and four from the loop: a failed call is still counted
        // as a call.
        EXPECT_EQ(calls.newHandle, 5u);
        EXPECT_EQ(calls.lockHandle, 4u);
        auto failures = uint64_t(std::count(c.pattern, c.pattern + 4, 'x'));
        EXPECT_EQ(calls.failedNewHandle, failures);
        EXPECT_EQ(calls.failedLockHandle, failures);
        // A failed lock adds no lock.
        EXPECT_EQ(uint64_t(t.info(keep)->lockCount), 4 - failures);
        // FromThen has no end of its own, so the table has to be told to stop failing. Injected
        // failures are not misuse, hence the empty log.
        t.clearFaults();
        EXPECT_NE(t.newHandle(4), nullptr);
        EXPECT_TRUE(faults.empty()) << faults.describeAll();
    }
}

// The utils pointer is not tied to the host that made the InData: the same in reaches inner while
// innerScope lives and outer again after the brace. The disposal of a inside that scope is logged
// by inner and not carried out, so a is still there to be locked afterwards.
TEST(HostHandles, UtilsTableReachesTheInnermostScope)
{
    Host outer;
    Host inner;
    HostScope outerScope(outer);
    InData in = outer.makeInData();
    VtHandle a = in.utils->newHandle(16);
    {
        HostScope innerScope(inner);
        VtHandle b = in.utils->newHandle(32);
        EXPECT_EQ(in.utils->getHandleSize(b), 32u);
        // A handle of the other host is foreign here.
        in.utils->disposeHandle(a);
        EXPECT_EQ(inner.violations().count(ViolationKind::UnknownHandle), 1u);
        in.utils->disposeHandle(b);
    }
    EXPECT_EQ(in.utils->lockHandle(a), *a);
    in.utils->unlockHandle(a);
    in.utils->disposeHandle(a);
    EXPECT_TRUE(outer.violations().empty()) << outer.violations().describeAll();
    EXPECT_TRUE(outer.handles().live().empty());
    EXPECT_TRUE(inner.handles().live().empty());
}


// The moving table: which calls move which contents, what the old place
// holds afterwards, and what a write through a stale address leaves.
class MovingHandleTest : public HandleTableTest {
protected:
    void SetUp() override { table.setMoving(true); }

    // A handle of 64 bytes counting up from seed.
    VtHandle filled(unsigned char seed)
    {
        VtHandle handle = table.newHandle(64);
        // Read through the handle and used before any further table call, since such a call may
        // move an unlocked content.
        auto* bytes = static_cast<unsigned char*>(*handle);
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
        return handle;
    }
    // Goes through *handle, not a remembered address, and so follows the content wherever it was
    // moved. The cast wraps past 255 just as in filled.
    static bool holds(VtHandle handle, unsigned char seed)
    {
        const auto* bytes = static_cast<const unsigned char*>(*handle);
        for (int i = 0; i < 64; ++i)
            if (bytes[i] != static_cast<unsigned char>(seed + i)) return false;
        return true;
    }
};

// One way of making the table move contents. other is a handle apart from the two being watched,
// so that a trigger may lock or dispose it.
struct MoveTrigger {
    const char* name;
    void (*call)(HandleTable& table, VtHandle other);
};

const MoveTrigger kTriggers[] = {
    {"newHandle", [](HandleTable& t, VtHandle) { t.newHandle(8); }},
    {"lockHandle of another", [](HandleTable& t, VtHandle other) { t.lock(other); }},
    {"disposeHandle of another", [](HandleTable& t, VtHandle other) { t.dispose(other); }},
    {"betweenCommands", [](HandleTable& t, VtHandle) { t.betweenCommands(); }},
    // A manager short of memory compacts before it gives up.
    {"newHandle that fails",
     [](HandleTable& t, VtHandle) {
         // Spent by the very next call: the following trigger begins with filled, which writes
         // through its new handle at once.
         t.failNewHandle(1);
         EXPECT_EQ(t.newHandle(8), nullptr);
     }},
    {"lockHandle of another that fails",
     [](HandleTable& t, VtHandle other) {
         t.failLockHandle(1);
         EXPECT_EQ(t.lock(other), nullptr);
     }},
};

TEST_F(MovingHandleTest, EveryTriggerMovesUnlockedContentsAndKeepsLockedOnesInPlace)
{
    for (const MoveTrigger& trigger : kTriggers) {
        SCOPED_TRACE(trigger.name);
        VtHandle unlocked = filled(1);
        VtHandle locked = filled(100);
        void* pinned = table.lock(locked);
        VtHandle other = table.newHandle(8);
        // Taken after the last set-up call, since making locked and other may already have moved
        // unlocked. The counter is read here for the same reason.
        const void* before = *unlocked;
        const uint64_t movedBefore = table.calls().moved;

        trigger.call(table, other);

        EXPECT_NE(*unlocked, before);
        EXPECT_TRUE(holds(unlocked, 1));
        EXPECT_EQ(*locked, pinned);
        EXPECT_TRUE(holds(locked, 100));
        // At least one, not exactly one, because other may be moved in the same pass while it is
        // unlocked.
        EXPECT_GE(table.calls().moved, movedBefore + 1);
        EXPECT_TRUE(table.checkGuards());
        // Clears the round, including the handle that the newHandle trigger leaves behind, so that
        // no trigger meets contents from an earlier one.
        for (const HandleInfo& info : table.live()) table.dispose(info.handle);
    }
    EXPECT_TRUE(log.empty()) << log.describeAll();
}

TEST_F(MovingHandleTest, LockingAHandleHandsOutItsCurrentContent)
{
    VtHandle handle = filled(7);
    // Moves the unlocked content first, so the lock has to hand out the new address and not the
    // one filled wrote to.
    table.newHandle(8);
    void* content = table.lock(handle);
    EXPECT_EQ(content, *handle);
    EXPECT_TRUE(holds(handle, 7));
    // Locked now: further calls leave it in place.
    table.newHandle(8);
    table.betweenCommands();
    EXPECT_EQ(*handle, content);
}

TEST_F(MovingHandleTest, OffByDefaultNothingMoves)
{
    // A table of its own, as SetUp has already turned moving on in the fixture's.
    ViolationLog quietLog;
    HandleTable still(quietLog);
    VtHandle handle = still.newHandle(16);
    const void* before = *handle;
    VtHandle other = still.newHandle(16);
    still.lock(other);
    still.dispose(other);
    still.betweenCommands();
    EXPECT_EQ(*handle, before);
    EXPECT_EQ(still.calls().moved, 0u);
}

#if HOSTSIM_ADDRESS_SANITIZER
TEST_F(MovingHandleTest, TheOldPlaceIsPoisonedUntilTheCommandEnds)
{
    VtHandle handle = filled(3);
    const void* stale = *handle;
    table.newHandle(8);
    EXPECT_TRUE(__asan_address_is_poisoned(stale));
    // The write runs in a child process, so the sanitizer's abort does not end the test run.
    // volatile keeps the compiler from dropping a store that nothing reads.
    EXPECT_DEATH(static_cast<volatile unsigned char*>(const_cast<void*>(stale))[5] = 1, "use-after-poison");
}
#else
TEST_F(MovingHandleTest, TheOldPlaceReadsAsRetiredBytesAndAStaleWriteIsCaught)
{
    VtHandle handle = filled(3);
    auto* stale = static_cast<unsigned char*>(*handle);
    table.newHandle(8);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(stale[i], HandleTable::kRetiredByte) << i;
    EXPECT_TRUE(holds(handle, 3));

    // A single byte that no longer equals kRetiredByte is enough for the check to find, and the
    // entry names the handle whose content used to lie there.
    stale[5] = 1;
    EXPECT_FALSE(table.checkGuards());
    ASSERT_EQ(log.count(ViolationKind::StaleWrite), 1u) << log.describeAll();
    EXPECT_NE(log.entries()[0].text.find("handle #1"), std::string::npos) << log.entries()[0].text;
    // The old places are given back at the check: a second check finds nothing.
    EXPECT_TRUE(table.checkGuards());
}
#endif

TEST_F(HandleTableTest, RecordedCallsNameHandlesByCreationOrder)
{
    table.recordCalls(true);
    VtHandle first = table.newHandle(24);
    table.lock(first);
    table.unlock(first);
    table.size(first);
    table.dispose(first);
    using K = HandleCall::Kind;
    // New is entered with serial 0 and the size asked for, the other calls with the handle's
    // serial and size 0. Even Size records 0, not the 24 it returns.
    const std::vector<HandleCall> expected = {
        {K::New, 0, 24}, {K::Lock, 1, 0}, {K::Unlock, 1, 0}, {K::Size, 1, 0}, {K::Dispose, 1, 0}};
    EXPECT_EQ(table.callSequence(), expected);
}

}  // namespace
}  // namespace hostsim
