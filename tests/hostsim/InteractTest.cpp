// reportProgress answers and registerUi's record, through the interact table.
#include <gtest/gtest.h>

#include "hostsim/Host.h"

namespace hostsim {
namespace {

class InteractTest : public ::testing::Test {
protected:
    // The host comes first because the scope, the input data and the reference to its interact
    // calls all draw on it, and members are built in this order.
    Host host;
    HostScope scope{host};
    InData in = host.makeInData();
    InteractCalls& calls = host.interactCalls();
};

TEST_F(InteractTest, ProgressIsRecordedAndAnsweredAsArranged)
{
    EXPECT_EQ(in.interact.reportProgress(in.effectRef, 0, 4096), 0);
    // Number 2 means the second call from now, so the loop gets 9 only at i = 1, although that is
    // the third call overall.
    calls.answerProgressAt(2, 9);  // counted from here on
    const int32_t expected[] = {0, 9, 0};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(in.interact.reportProgress(in.effectRef, 1024 * (i + 1), 4096), expected[i]) << i;
    ASSERT_EQ(calls.progressCalls().size(), 4u);
    // Index 2 is the call at i = 1, since the call before arming holds index 0. Its done value is
    // 1024 * 2 = 2048.
    EXPECT_EQ(calls.progressCalls()[2].done, 2048);
    EXPECT_EQ(calls.progressCalls()[2].total, 4096);
    EXPECT_EQ(calls.progressCalls()[2].answer, 9);

    // The responder's number counts from the host's first progress call, not from when it was set.
    // Four calls came before, so the finished call gets 5.
    calls.setProgressResponder([](int32_t done, int32_t total, uint64_t number) {
        return done == total ? int32_t(number) : 0;
    });
    EXPECT_EQ(in.interact.reportProgress(in.effectRef, 10, 10), 5);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();

    // Progress past the total and negative progress are each logged as a bad argument.
    in.interact.reportProgress(in.effectRef, 11, 10);
    in.interact.reportProgress(in.effectRef, -1, 10);
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 2u);
    int stranger = 0;
    in.interact.reportProgress(reinterpret_cast<VtEffectRef>(&stranger), 0, 10);
    EXPECT_EQ(host.violations().count(ViolationKind::UnknownEffectRef), 1u);
}

TEST_F(InteractTest, CustomUiIsRegisteredOnce)
{
    CustomUiInfo info{0, CustomUiEventsEffectControls, {}};
    // The arranged result goes back to the effect unchanged and is not a violation, even when it
    // is not zero.
    calls.setRegisterUiResult(12);
    EXPECT_EQ(in.interact.registerUi(in.effectRef, &info), 12);
    ASSERT_EQ(calls.registerUiCalls().size(), 1u);
    EXPECT_EQ(calls.registerUiCalls()[0].eventFlags, CustomUiEventsEffectControls);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();

    // A second registration within the same setup breaks the protocol, even with identical data.
    in.interact.registerUi(in.effectRef, &info);
    EXPECT_EQ(host.violations().count(ViolationKind::ProtocolError), 1u);
    EXPECT_EQ(in.interact.registerUi(in.effectRef, nullptr), ErrBadArgument);
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 1u);

    // A new ParamsSetup may register again.
    host.violations().clear();
    // Starting a new setup resets the once-only rule. The log was cleared first, so it shows only
    // what the next call adds.
    host.beginParamsSetup();
    in.interact.registerUi(in.effectRef, &info);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

}  // namespace
}  // namespace hostsim
