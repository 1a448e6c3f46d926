// The suite broker: counting, the order of calls, unmatched releases, and
// the check that nothing stays acquired when a command returns.
#include <gtest/gtest.h>

#include "hostsim/Session.h"

namespace hostsim {
namespace {

// The tests compare the addresses of these two constants, not their values, to tell which
// registered table the broker handed out.
const int kTableA = 1;
const int kTableB = 2;

// Members are built in this order, so the scope is open before the broker is fetched. They are
// destroyed in reverse, which closes the scope while host still exists.
class BrokerTest : public ::testing::Test {
protected:
    Host host;
    HostScope scope{host};
    const SuiteBroker* broker = host.makeInData().suiteBroker;
    SuiteRegistry& suites = host.suites();
};

TEST_F(BrokerTest, CountsAndLogsAcquisitionsAndReleases)
{
    suites.registerSuite("A Suite", 1, &kTableA);
    // Name and version together identify a suite: this second registration stands beside version 1
    // and has its own table and counts.
    suites.registerSuite("A Suite", 2, &kTableB);
    const void* a = nullptr;
    const void* b = nullptr;
    EXPECT_EQ(broker->acquire("A Suite", 1, &a), ErrNone);
    EXPECT_EQ(broker->acquire("A Suite", 2, &b), ErrNone);
    EXPECT_EQ(broker->acquire("A Suite", 1, &a), ErrNone);
    EXPECT_EQ(a, &kTableA);
    EXPECT_EQ(b, &kTableB);
    EXPECT_EQ(broker->release("A Suite", 1), ErrNone);

    SuiteCounts counts = suites.counts("A Suite", 1);
    // Version 1 was acquired first and third and released once: 2 - 1 leaves 1 outstanding. The
    // acquisition of version 2 doesn't enter these counts.
    EXPECT_EQ(counts.acquired, 2u);
    EXPECT_EQ(counts.released, 1u);
    EXPECT_EQ(counts.outstanding, 1);
    EXPECT_EQ(suites.describeEvents(), "acquire A Suite 1, acquire A Suite 2, acquire A Suite 1, release A Suite 1");
    // One entry per suite still held, here versions 1 and 2. The number in brackets is how many
    // acquisitions are outstanding.
    ASSERT_EQ(suites.stillAcquired().size(), 2u);
    EXPECT_EQ(suites.stillAcquired()[0], "\"A Suite\" v1 (1)");

    // These two releases bring both versions back to zero, after which the list is empty and no
    // violation has been logged.
    broker->release("A Suite", 1);
    broker->release("A Suite", 2);
    EXPECT_TRUE(suites.stillAcquired().empty());
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(BrokerTest, UnavailableSuitesAnswerNull)
{
    suites.registerSuite("Failing", 1, &kTableA);
    suites.setFailing("Failing", 1, true);
    suites.registerSuite("Removed", 1, &kTableA);
    suites.removeSuite("Removed", 1);
    suites.registerSuite("Versioned", 2, &kTableA);
    // Four ways to be unavailable: set to fail, removed after registering, registered under
    // another version, and never registered.
    const struct {
        const char* name;
        int32_t version;
    } cases[] = {{"Failing", 1}, {"Removed", 1}, {"Versioned", 1}, {"Never", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a valid address, so the null check below proves that the broker cleared the
        // output and didn't just leave it alone.
        const void* suite = &kTableB;
        EXPECT_EQ(broker->acquire(c.name, c.version, &suite), ErrSuiteUnavailable);
        EXPECT_EQ(suite, nullptr);
        // Failed attempts are counted even for a name that was never registered. They leave
        // nothing outstanding, so the effect owes no release, and they aren't violations.
        EXPECT_EQ(suites.counts(c.name, c.version).failedAcquires, 1u);
        EXPECT_EQ(suites.counts(c.name, c.version).outstanding, 0);
    }
    // This suite is on offer although the test never registered it.
    EXPECT_TRUE(suites.offers(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION));
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();

    host.setBrokerPresent(false);
    EXPECT_EQ(host.makeInData().suiteBroker, nullptr);
}

TEST_F(BrokerTest, ReleasesWithoutAcquisitionAreViolations)
{
    suites.registerSuite("A Suite", 1, &kTableA);
    // The suite is registered but not held, which is a different violation from releasing a name
    // the registry doesn't know, as below.
    EXPECT_EQ(broker->release("A Suite", 1), ErrBadArgument);
    EXPECT_EQ(host.violations().count(ViolationKind::ReleaseWithoutAcquire), 1u);
    EXPECT_EQ(broker->release("Nobody's Suite", 1), ErrBadArgument);
    EXPECT_EQ(host.violations().count(ViolationKind::UnknownSuite), 1u);
    // Name and output address are both null, yet the call records a single BadArgument.
    EXPECT_EQ(broker->acquire(nullptr, 1, nullptr), ErrBadArgument);
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 1u);
    // An unmatched release isn't added to the released count. It shows in the event list instead,
    // where the refused acquire with null arguments leaves no trace.
    EXPECT_EQ(suites.counts("A Suite", 1).released, 0u);
    EXPECT_EQ(suites.describeEvents(), "unmatched release A Suite 1, unmatched release Nobody's Suite 1");
}

// Acquires "Kept Suite" at About and never releases it.
int32_t forgetfulEffect(int32_t command, InData* in, OutData*, ParamList, void*, void*)
{
    const void* suite = nullptr;
    // The pointer is lost on return, so one acquisition stays open when the command ends.
    if (command == CmdAbout) in->suiteBroker->acquire("Kept Suite", 1, &suite);
    // This branch pairs its calls, so it ends with nothing outstanding only if the acquisition
    // left over from About is no longer counted.
    if (command == CmdGlobalSetup) {
        in->suiteBroker->acquire("Kept Suite", 1, &suite);
        in->suiteBroker->release("Kept Suite", 1);
    }
    return ErrNone;
}

TEST(BrokerSession, SuiteStillAcquiredAfterACommandIsNamed)
{
    Host host;
    host.suites().registerSuite("Kept Suite", 1, &kTableA);
    Session session(host, forgetfulEffect);
    session.about();
    // Checked straight after the command: the session itself looks for held suites when About
    // returns, without being asked by the test.
    ASSERT_EQ(host.violations().size(), 1u) << host.violations().describeAll();
    const Violation& v = host.violations().entries()[0];
    EXPECT_EQ(v.kind, ViolationKind::SuiteStillAcquired);
    // The violation carries the command during which it arose, and describe() puts that command's
    // name into the text.
    EXPECT_EQ(v.command, CmdAbout);
    EXPECT_NE(v.text.find("\"Kept Suite\" v1"), std::string::npos) << v.text;
    EXPECT_NE(v.describe().find("during About"), std::string::npos) << v.describe();

    // The host took the suite back: a command that pairs its calls is clean.
    host.violations().clear();
    session.globalSetup();
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

}  // namespace
}  // namespace hostsim
