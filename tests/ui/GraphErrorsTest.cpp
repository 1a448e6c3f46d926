// What a failing drawing service does to the graph: codes stop the drawing
// and are not the command's; exceptions become the command's code; nothing
// is left behind either way (the fixture checks that after every test).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/ResponseGraph.h"

namespace {

using namespace ui_test;

class GraphErrorsTest : public UntouchedFlagsTest {
protected:
    void enableAllBands()
    {
        setBand(0, true, 1000, 20, 50);
        setBand(1, true, 5000, 20, -50);
        setBand(2, true, 10000, 20, 100);
    }

    // Every band drawn with fault injected: a fault that is a code or a null
    // object stops or skips drawing, and the request is still answered.
    void drawAllBandsAnswering(const DrawFault& fault)
    {
        enableAllBands();
        service.inject(fault);
        EXPECT_EQ(draw(), ErrNone);
        EXPECT_EQ(block().eventOutFlags, 1u);
    }

    std::size_t emptyPaths() const
    {
        std::size_t n = 0;
        for (const RecordedPath& p : recording().paths) n += p.segments.empty();
        return n;
    }
};

struct CodeCase {
    const char* name;
    DrawFault fault;
    std::size_t strokes;  // strokes that drew
    std::size_t texts;
    std::size_t paths;    // paths made (each with its pen)
};
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class DrawingCodeTest : public GraphErrorsTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(DrawingCodeTest, StopsTheDrawingButNotTheRequest)
{
    const CodeCase& c = GetParam();
    drawAllBandsAnswering(c.fault);
    EXPECT_EQ(recording().strokes.size(), c.strokes);
    EXPECT_EQ(recording().texts.size(), c.texts);
    EXPECT_EQ(recording().paths.size(), c.paths);
    EXPECT_EQ(recording().pens.size(), c.paths);
    EXPECT_EQ(session.lastOut().outFlags & OutFlagDisplayErrorMessage, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, DrawingCodeTest,
    ::testing::Values(
        // Band 1's first line: bands 2 and 3 and the frame make their objects and draw nothing.
        CodeCase{"pathLine in band 1", DrawFault::failCall(DrawCall::PathLine, 7, 31), 1, 7, 5},
        CodeCase{"pathMove in the grid", DrawFault::failCall(DrawCall::PathMove, 1, 32), 0, 0, 1},
        CodeCase{"grid stroke", DrawFault::failCall(DrawCall::StrokeWithPen, 1, 33), 0, 0, 1},
        CodeCase{"band 2 stroke", DrawFault::failCall(DrawCall::StrokeWithPen, 3, 34), 2, 7, 5},
        CodeCase{"frame rectangle", DrawFault::failCall(DrawCall::PathRectangle, 1, 35), 4, 7, 5},
        CodeCase{"frame stroke", DrawFault::failCall(DrawCall::StrokeWithPen, 5, 36), 4, 7, 5},
        CodeCase{"obtainSupplier", DrawFault::failCall(DrawCall::ObtainSupplier, 1, 37), 0, 0, 0},
        CodeCase{"obtainSurface", DrawFault::failCall(DrawCall::ObtainSurface, 1, 38), 0, 0, 0},
        CodeCase{"labels' obtainSurface", DrawFault::failCall(DrawCall::ObtainSurface, 2, 38), 1, 0, 1},
        CodeCase{"getDrawingRef", DrawFault::failCall(DrawCall::GetDrawingRef, 1, 39), 0, 0, 0},
        CodeCase{"drawing reference null", DrawFault::nullResult(DrawCall::GetDrawingRef, 1), 0, 0, 0},
        CodeCase{"theme colour", DrawFault::failCall(DrawCall::GetForegroundColour, 1, 40), 0, 0, 0},
        CodeCase{"stroke width", DrawFault::failCall(DrawCall::GetStrokeWidth, 1, 41), 0, 0, 0}));

class NullObjectTest : public GraphErrorsTest, public ::testing::WithParamInterface<CodeCase> {};

// An object the service answers as null on success is never handed back to
// it: only the element it belongs to goes undrawn (the host's log, checked
// by the fixture, would show a null reaching the service).
TEST_P(NullObjectTest, SkipsOnlyItsElement)
{
    const CodeCase& c = GetParam();
    drawAllBandsAnswering(c.fault);
    EXPECT_EQ(recording().strokes.size(), c.strokes);
    EXPECT_EQ(recording().texts.size(), c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    EveryObject, NullObjectTest,
    ::testing::Values(CodeCase{"grid path", DrawFault::nullResult(DrawCall::CreatePath, 1), 4, 7, 0},
                      CodeCase{"band 1 pen", DrawFault::nullResult(DrawCall::CreatePen, 2), 4, 7, 0},
                      CodeCase{"band 3 path", DrawFault::nullResult(DrawCall::CreatePath, 4), 4, 7, 0},
                      CodeCase{"frame pen", DrawFault::nullResult(DrawCall::CreatePen, 5), 4, 7, 0},
                      CodeCase{"supplier", DrawFault::nullResult(DrawCall::ObtainSupplier, 1), 0, 0, 0},
                      CodeCase{"surface", DrawFault::nullResult(DrawCall::ObtainSurface, 1), 0, 0, 0}));

TEST_F(GraphErrorsTest, PathLineErrorInBandOneLeavesTheRestUndrawn)
{
    drawAllBandsAnswering(DrawFault::failCall(DrawCall::PathLine, 7, 31));
    ASSERT_EQ(recording().paths.size(), 5u);
    EXPECT_EQ(recording().paths[1].segments.size(), 1u);  // band 1's first move
    EXPECT_EQ(emptyPaths(), 3u);                          // bands 2 and 3, frame
    EXPECT_EQ(recording().count(DrawCall::StrokeWithPen), 1u);
    EXPECT_EQ(recording().count(DrawCall::PathRectangle), 0u);
    // The failed call was the last drawing call: nothing added after it.
    std::size_t after = 0, failed = 0;
    for (std::size_t i = 0; i < recording().operations.size(); ++i)
        if (recording().operations[i].result == 31) failed = i;
    for (std::size_t i = failed + 1; i < recording().operations.size(); ++i) {
        const DrawCall call = recording().operations[i].call;
        after += call == DrawCall::PathMove || call == DrawCall::PathLine || call == DrawCall::StrokeWithPen ||
                 call == DrawCall::PathRectangle;
    }
    EXPECT_EQ(after, 0u);
}

struct ExceptionCase {
    const char* name;
    DrawFault fault;
    std::size_t strokes;
};
void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

class FailedCreateTest : public GraphErrorsTest, public ::testing::WithParamInterface<ExceptionCase> {};

// Passes: grid, bands 1 to 3, frame. A failed createPath or createPen raises;
// the maker's library codes it ErrInternalStructDamaged and shows
// "Unknown exception". What was made so far is given back.
TEST_P(FailedCreateTest, BecomesTheCommandsCode)
{
    const ExceptionCase& c = GetParam();
    enableAllBands();
    service.inject(c.fault);
    EXPECT_EQ(draw(), ErrInternalStructDamaged);
    EXPECT_EQ(block().eventOutFlags, kUntouchedFlags);
    EXPECT_EQ(recording().strokes.size(), c.strokes);
    EXPECT_STREQ(session.lastOut().returnMessage, "Unknown exception");
    EXPECT_NE(session.lastOut().outFlags & OutFlagDisplayErrorMessage, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPass, FailedCreateTest,
    ::testing::Values(ExceptionCase{"grid path", DrawFault::failCall(DrawCall::CreatePath, 1, 51), 0},
                      ExceptionCase{"grid pen", DrawFault::failCall(DrawCall::CreatePen, 1, 52), 0},
                      ExceptionCase{"band 2 path", DrawFault::failCall(DrawCall::CreatePath, 3, 53), 2},
                      ExceptionCase{"band 3 pen", DrawFault::failCall(DrawCall::CreatePen, 4, 54), 3},
                      ExceptionCase{"frame pen", DrawFault::failCall(DrawCall::CreatePen, 5, 55), 4}));

TEST_F(GraphErrorsTest, MissingDrawingSuiteBecomesTheCommandsCode)
{
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(kCanvoraSuiteNames[missing]);
        host.suites().setFailing(kCanvoraSuiteNames[missing], kCanvoraSuiteVersions[missing], true);
        block().eventOutFlags = kUntouchedFlags;
        EXPECT_EQ(draw(), ErrSuiteUnavailable);
        EXPECT_EQ(block().eventOutFlags, kUntouchedFlags);
        EXPECT_STREQ(session.lastOut().returnMessage, "Not able to acquire VTFX Suite.");
        EXPECT_NE(session.lastOut().outFlags & OutFlagDisplayErrorMessage, 0u);
        host.suites().setFailing(kCanvoraSuiteNames[missing], kCanvoraSuiteVersions[missing], false);
    }
    EXPECT_TRUE(recording().operations.empty());
}

TEST_F(GraphErrorsTest, MissingCustomUiSuiteDrawsNothing)
{
    // Its failure is the draw entry's code, which the handler does not answer;
    // the report stays in returnMessage.
    const char* suites[] = {VT_CUSTOM_UI_SUITE, VT_OVERLAY_THEME_SUITE};
    for (const char* name : suites) {
        SCOPED_TRACE(name);
        host.suites().setFailing(name, 1, true);
        EXPECT_EQ(draw(), ErrNone);
        EXPECT_EQ(block().eventOutFlags, 1u);
        EXPECT_STREQ(session.lastOut().returnMessage, "Not able to acquire VTFX Suite.");
        host.suites().setFailing(name, 1, false);
    }
    EXPECT_TRUE(recording().strokes.empty());
    EXPECT_TRUE(recording().texts.empty());
}

TEST_F(GraphErrorsTest, LabelExceptionsAreCodesOfTheGraph)
{
    // Caught inside the labelling: the request is served, the report shows.
    service.inject(DrawFault::throwRuntimeError(4, "font cache lost"));
    EXPECT_EQ(draw(), ErrNone);
    EXPECT_EQ(block().eventOutFlags, 1u);
    EXPECT_EQ(recording().texts.size(), 3u);
    EXPECT_EQ(recording().strokes.size(), 1u);
    EXPECT_STREQ(session.lastOut().returnMessage, "font cache lost");
}

TEST_F(GraphErrorsTest, ParamListWithoutABandDrawsNothing)
{
    hostsim::ParamListBuffer params = session.params().listAt(0.0);
    params.list()[tonvane::paramBandBoost(2)] = nullptr;
    hostsim::Request request;
    request.params = params.list();
    request.extra = &block();
    EXPECT_EQ(session.send(CmdEvent, request), ErrNone);
    EXPECT_EQ(block().eventOutFlags, 1u);
    EXPECT_EQ(recording().count(DrawCall::CreatePath), 0u);
    EXPECT_EQ(recording().count(DrawCall::ObtainSupplier), 0u);
}

}  // namespace
