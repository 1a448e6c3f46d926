// A drawing service built by another compiler raises an exception the
// effect cannot name (under wine: the structured exception of a Microsoft
// C++ throw, raised with RaiseException). The draw answers 3, with nothing
// left acquired or held and no exception across the entry point, and the
// next draw is whole.
#include <gtest/gtest.h>

#include "hostsim/drawing/DrawingService.h"
#include "hostsim/drawing/ForeignException.h"
#include "testkit/EffectInstance.h"
#include "ui/ForeignExceptions.h"

namespace {

using hostsim::drawing::DrawCall;
using hostsim::drawing::DrawFault;

bool gSeen = false;

class ForeignException : public ::testing::TestWithParam<uint64_t>, protected testkit::EffectInstance {
protected:
    void SetUp() override
    {
        drawing.install(host);
        ASSERT_EQ(setUp(), ErrNone);
    }

    hostsim::drawing::DrawingService drawing;
};

TEST_P(ForeignException, FromPaintTextEndsTheDrawWithCode3AndLeavesNothingBehind)
{
    // A whole draw first, to know what the second one must repeat.
    hostsim::drawing::PanelDrawRequest& whole = drawing.newDrawRequest(10, 10);
    ASSERT_EQ(session.event(whole.block()), ErrNone);
    const std::size_t wholeTexts = drawing.recording().texts.size();
    const std::size_t wholeStrokes = drawing.recording().strokes.size();
    ASSERT_GE(wholeTexts, GetParam());

    drawing.inject(DrawFault::raiseForeign(wholeTexts + GetParam()));
    hostsim::drawing::PanelDrawRequest& failing = drawing.newDrawRequest(10, 10);
    EXPECT_EQ(session.event(failing.block()), ErrInternalStructDamaged);
    EXPECT_EQ(failing.block().eventOutFlags, 0);
    EXPECT_EQ(drawing.recording().count(DrawCall::PaintText), wholeTexts + GetParam());
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
    EXPECT_TRUE(host.suites().stillAcquired().empty());

    drawing.clearFaults();
    const std::size_t textsBefore = drawing.recording().texts.size();
    const std::size_t strokesBefore = drawing.recording().strokes.size();
    hostsim::drawing::PanelDrawRequest& next = drawing.newDrawRequest(10, 10);
    EXPECT_EQ(session.event(next.block()), ErrNone);
    EXPECT_EQ(drawing.recording().texts.size() - textsBefore, wholeTexts);
    EXPECT_EQ(drawing.recording().strokes.size() - strokesBefore, wholeStrokes);

    EXPECT_EQ(session.sequenceSetdown(), ErrNone);
    EXPECT_EQ(session.globalSetdown(), ErrNone);
    EXPECT_TRUE(drawing.checkAllReturned()) << drawing.describeViolations();
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
    EXPECT_TRUE(host.handles().live().empty()) << host.handles().describeLive();
}

// The first label, one in the middle, the last.
INSTANTIATE_TEST_SUITE_P(Labels, ForeignException, ::testing::Values(1u, 4u, 7u));

// The guard itself: a call that returns, one that raises this compiler's
// exception (which passes through), and one that raises what another
// compiler's code raises (stopped under wine; elsewhere it passes too).
TEST(ForeignExceptionGuard, StopsOnlyWhatThisCompilerCannotCatch)
{
    EXPECT_TRUE(tonvane::callStoppingForeignExceptions([](void* seen) { *static_cast<bool*>(seen) = true; },
                                                       &gSeen));
    EXPECT_TRUE(gSeen);
    EXPECT_THROW(tonvane::callStoppingForeignExceptions([](void*) { throw 7; }, nullptr), int);
#if defined(_WIN32)
    EXPECT_FALSE(
        tonvane::callStoppingForeignExceptions([](void*) { hostsim::drawing::raiseForeignException(); }, nullptr));
#else
    bool stopped = false;
    try {
        stopped = !tonvane::callStoppingForeignExceptions([](void*) { hostsim::drawing::raiseForeignException(); },
                                                          nullptr);
    } catch (...) {
    }
    EXPECT_FALSE(stopped);
#endif
}

}  // namespace
