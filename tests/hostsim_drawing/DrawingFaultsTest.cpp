/*
 * Makes the drawing service fail on request and checks what the effect would see and what the
 * recording keeps. A fault is injected before the pass begins, because beginPass itself makes
 * calls that are counted. The test then calls through the suite tables or objects until the fault
 * strikes, by function and call number or by place in the common sequence. It ends by comparing
 * results, recorded operations and, in many tests, whether every object came back. Failure codes,
 * null results and exceptions are covered, as are faults that inject has to refuse.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "DrawingTestSupport.h"
#include "wend/WendExceptionReport.h"

namespace {

using namespace drawing_test;

const CanvasColour kBlue{0.0f, 0.0f, 0.8281376f, 1.0f};

class DrawingFaultsTest : public DrawingFixture {
protected:
    // Four sub-paths of one move and one line each; stops at the first error.
    int32_t fourSegments(CanvoraPathRef path)
    {
        int32_t e = ErrNone;
        // The condition looks at e before each round, so a failing line ends the loop and its code
        // is returned. With the third pathLine failing, the round j = 2 is the last.
        for (int j = 0; j < 4 && e == ErrNone; ++j) e = line(path, float(j), 0, float(j + 1), 0);
        return e;
    }
};

TEST_F(DrawingFaultsTest, FunctionAnswersTheCodeAtItsNthCall)
{
    // Aims at the third call of pathLine alone. Calls of pathMove have their own count and don't
    // bring the fault nearer.
    service.inject(DrawFault::failCall(DrawCall::PathLine, 3, 7));
    beginPass();
    CanvoraPathRef path = newPath();
    EXPECT_EQ(fourSegments(path), 7);
    // Two full segments and the third's move; the failed line added nothing.
    const RecordedPath& recorded = service.recording().paths[0];
    ASSERT_EQ(recorded.segments.size(), 5u);
    EXPECT_EQ(recorded.segments[4].kind, PathSegment::Kind::Move);
    // The failed call is recorded like any other, with its number and the code it answered, though
    // it left no segment.
    const Operation& failed = service.recording().operations.back();
    EXPECT_EQ(failed.call, DrawCall::PathLine);
    EXPECT_EQ(failed.callNumber, 3u);
    EXPECT_EQ(failed.result, 7);
    // Only the third call fails.
    EXPECT_EQ(line(path, 9, 9, 10, 10), ErrNone);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
}

TEST_F(DrawingFaultsTest, SequenceFaultHitsTheNthDrawingSuiteCallWhateverItIs)
{
    // 1 obtainSupplier, 2 obtainSurface, 3 createPath, 4 createPen, 5 pathMove, 6 pathLine.
    service.inject(DrawFault::failSequence(6, 12));
    beginPass();
    CanvoraPathRef path = newPath();
    CanvoraPenRef pen = newPen(kBlue, 1.0f);
    EXPECT_EQ(line(path, 0, 0, 5, 5), 12);
    EXPECT_EQ(service.recording().operations.back().call, DrawCall::PathLine);
    EXPECT_EQ(service.recording().operations.back().sequence, 6u);
    // The fault has passed at place 6, so both disposals succeed and the service finds nothing
    // left over.
    EXPECT_EQ(supplierSuite->disposeObject(pen), ErrNone);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

TEST_F(DrawingFaultsTest, SequenceIgnoresObjectOperationsAndTheCustomUiSuites)
{
    // getDrawingRef and brushForColour take no place: the 3rd suite call is createPath.
    service.inject(DrawFault::failSequence(3, 5));
    beginPass();
    // The brush itself isn't needed. The call stands here to show that it doesn't move createPath
    // from third place.
    supplier->brushForColour(kBlue);
    CanvoraPathRef path = nullptr;
    EXPECT_EQ(supplierSuite->createPath(supplier, &path), 5);
    EXPECT_EQ(path, nullptr);
}

TEST_F(DrawingFaultsTest, EveryCallFailsWithNthZero)
{
    // A call number of 0 stands for every call of the function, where 1 or more picks out a single
    // one.
    service.inject(DrawFault::failCall(DrawCall::PathMove, 0, 9));
    beginPass();
    CanvoraPathRef path = newPath();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pathSuite->pathMove(path, 1, 1), 9);
    EXPECT_TRUE(service.recording().paths[0].segments.empty());
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
}

TEST_F(DrawingFaultsTest, CreatePenAndCreatePathFailWithoutMakingAnything)
{
    service.inject(DrawFault::failCall(DrawCall::CreatePen, 1, ErrOutOfMemory));
    // Both faults are active together and count separately: the first pen fails, the first path is
    // made and the second path fails.
    service.inject(DrawFault::failCall(DrawCall::CreatePath, 2, 11));
    beginPass();
    CanvoraPenRef pen = nullptr;
    const CanvasColour colour = kBlue;
    EXPECT_EQ(supplierSuite->createPen(supplier, &colour, 1.0f, &pen), ErrOutOfMemory);
    EXPECT_EQ(pen, nullptr);
    CanvoraPathRef first = newPath();
    CanvoraPathRef second = nullptr;
    EXPECT_EQ(supplierSuite->createPath(supplier, &second), 11);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(service.recording().pens.empty());
    // Only the successful path was recorded, so disposing of first is enough for the final check.
    // A failed create leaves nothing to give back.
    EXPECT_EQ(service.recording().paths.size(), 1u);
    EXPECT_EQ(supplierSuite->disposeObject(first), ErrNone);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

TEST_F(DrawingFaultsTest, NullResultsAnswerSuccess)
{
    service.inject(DrawFault::nullResult(DrawCall::CreatePen, 1));
    service.inject(DrawFault::nullResult(DrawCall::BrushForColour, 1));
    // Set to the second call because beginPass has already used the first to get the drawing
    // reference.
    service.inject(DrawFault::nullResult(DrawCall::GetDrawingRef, 2));
    beginPass();
    // A non-null address that is never followed. It shows that the service wrote null to the
    // output, which a pointer starting as null could not.
    CanvoraPenRef pen = reinterpret_cast<CanvoraPenRef>(&service);
    const CanvasColour colour = kBlue;
    EXPECT_EQ(supplierSuite->createPen(supplier, &colour, 1.0f, &pen), ErrNone);
    EXPECT_EQ(pen, nullptr);
    EXPECT_EQ(supplier->brushForColour(colour), nullptr);
    // The null result was for the first call; the second gets a real brush.
    EXPECT_NE(supplier->brushForColour(colour), nullptr);
    // Starts as the pass's own reference, so the null below must have been written by the call.
    CanvoraDrawingRef again = drawing;
    EXPECT_EQ(customUi->getDrawingRef(request->block().context, &again), ErrNone);
    EXPECT_EQ(again, nullptr);
}

TEST_F(DrawingFaultsTest, ThemeAndCustomUiFunctionsFail)
{
    service.inject(DrawFault::failCall(DrawCall::GetForegroundColour, 1, 21));
    // No pass is begun in this test, so its own getDrawingRef further down is the first call.
    service.inject(DrawFault::failCall(DrawCall::GetDrawingRef, 1, 22));
    // Impossible channel values as a marker: red still being -1 after the failure shows that the
    // output wasn't written.
    CanvasColour colour{-1, -1, -1, -1};
    EXPECT_EQ(theme->getForegroundColour(&colour), 21);
    EXPECT_EQ(colour.red, -1.0f);
    EXPECT_EQ(theme->getForegroundColour(&colour), ErrNone);
    EXPECT_EQ(colour.red, service.theme().foreground.red);
    CanvoraDrawingRef ref = nullptr;
    EXPECT_EQ(customUi->getDrawingRef(request->block().context, &ref), 22);
    EXPECT_EQ(ref, nullptr);
}

TEST_F(DrawingFaultsTest, DisposeAnswersTheCodeButTakesTheObjectBack)
{
    service.inject(DrawFault::failCall(DrawCall::DisposeObject, 1, 8));
    beginPass();
    CanvoraPathRef path = newPath();
    // The code is an error, yet the path counts as returned and must not be disposed of again.
    // This differs from a failed create, where no object exists at all.
    EXPECT_EQ(supplierSuite->disposeObject(path), 8);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

// Holds a brush and a font for the whole test, so that an exception from paintText is the one
// thing that can go wrong. TearDown gives both back and checks the service, which also shows that
// a throw leaves no reference behind.
class PaintTextFaults : public DrawingFaultsTest {
protected:
    BrushInterface* brush = nullptr;
    FontInterface* font = nullptr;

    void SetUp() override
    {
        // The base SetUp has to run first, and the pass has to begin before supplier is used.
        DrawingFaultsTest::SetUp();
        beginPass();
        brush = supplier->brushForColour(kBlue);
        font = supplier->fontForFace(u"Geneva", 0, 10.0f);
        // The service refuses to paint with a brush or font on which no reference is held.
        brush->addReference();
        font->addReference();
    }
    void TearDown() override
    {
        font->dropReference();
        brush->dropReference();
        EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
    }
    void paint(const char16_t* text)
    {
        // Place, alignment and font stay the same, so the tests differ in the text alone.
        surface->paintText(brush, font, text, CanvasPoint{kLeft + 265, kTop + 25},
                           quelmar::canvora::TextAlignRight, 0, 0.0f);
    }
};

TEST_F(PaintTextFaults, RaisesAnIntegerAtTheNthCall)
{
    service.inject(DrawFault::throwInteger(3, 7));
    paint(u"+12 dB");
    paint(u" +6 dB");
    try {
        paint(u"  0 dB");
        // Reached only if nothing was thrown. FAIL records the failure and leaves the test
        // function, so the lines below never run on a false assumption.
        FAIL() << "paintText did not raise";
    } catch (int value) {
        EXPECT_EQ(value, 7);
    }
    // The fourth call paints normally. With the third one lost, its text is the third in the
    // recording, at index 2.
    paint(u" -6 dB");
    const Recording& r = service.recording();
    ASSERT_EQ(r.texts.size(), 3u);
    EXPECT_EQ(r.texts[2].text, " -6 dB");
    // The last operation is the successful fourth paint, so the one that threw is second from the
    // end. Its index of -1 means that no recorded text belongs to it.
    const Operation& thrown = r.operations[r.operations.size() - 2];
    EXPECT_EQ(thrown.call, DrawCall::PaintText);
    EXPECT_TRUE(thrown.threw);
    EXPECT_EQ(thrown.index, -1);
}

TEST_F(PaintTextFaults, RaisesAStandardExceptionThatWendTranslates)
{
    service.inject(DrawFault::throwRuntimeError(1, "surface lost"));
    // Waits for the second paintText, so the two try blocks meet one fault each, in this order.
    service.inject(DrawFault::throwBadAlloc(2));
    OutData out{};
    try {
        paint(u"+12 dB");
        FAIL() << "paintText did not raise";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "surface lost");
        // A runtime error becomes ErrInternalStructDamaged and its text is copied to
        // returnMessage.
        EXPECT_EQ(Wend_TranslateAndReportException(e, nullptr, &out), ErrInternalStructDamaged);
        EXPECT_STREQ(out.returnMessage, "surface lost");
    }
    try {
        paint(u"+12 dB");
        FAIL() << "paintText did not raise";
    } catch (const std::exception& e) {
        // Caught as std::exception like the first, so the translation has to tell a failed
        // allocation from the exception object itself.
        EXPECT_EQ(Wend_TranslateAndReportException(e, nullptr, &out), ErrOutOfMemory);
    }
    EXPECT_TRUE(service.recording().texts.empty());
}

// inject checks a fault when it is handed over, so an impossible one throws at once and doesn't
// wait for a call. No fixture is needed because nothing is drawn.
TEST(DrawingFaultsInject, RejectsFaultsAnEntryPointCannotHave)
{
    DrawingService service;
    // paintText returns nothing and brushForColour returns a pointer, so neither can answer an
    // error code.
    EXPECT_THROW(service.inject(DrawFault::failCall(DrawCall::PaintText, 1, 3)), std::invalid_argument);
    EXPECT_THROW(service.inject(DrawFault::failCall(DrawCall::BrushForColour, 1, 3)),
                 std::invalid_argument);
    // pathMove answers a code and makes no object, so there is no result to turn into null.
    EXPECT_THROW(service.inject(DrawFault::nullResult(DrawCall::PathMove, 1)), std::invalid_argument);
    // A failure needs a nonzero code.
    EXPECT_THROW(service.inject(DrawFault::failCall(DrawCall::PathMove, 1, 0)), std::invalid_argument);
    DrawFault throwFromPath = DrawFault::throwInteger(1, 3);
    // throwInteger aims at paintText, so a throw from a path function has to be put together by
    // changing the fault afterwards.
    throwFromPath.call = DrawCall::PathLine;
    EXPECT_THROW(service.inject(throwFromPath), std::invalid_argument);
    DrawFault nullInSequence = DrawFault::failSequence(1, 3);
    // A place in the sequence can fall on any suite function, including those that have no object
    // to answer as null.
    nullInSequence.action = FaultAction::ReturnNull;
    EXPECT_THROW(service.inject(nullInSequence), std::invalid_argument);
    EXPECT_NO_THROW(service.inject(DrawFault::throwInteger(1, 3)));
}

}  // namespace
