// The holders' life cycles, the exception they raise, and the suites scope,
// against the host's recording drawing service.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "UiTestSupport.h"
#include "ui/DrawingWrappers.h"
#include "wend/WendUTF16.h"

namespace {

using namespace ui_test;
using quelmar::canvora::BrushP;
using quelmar::canvora::FontP;
using tonvane::DrawingSuitesScope;

// Exercises the holders for paths, pens, brushes and fonts, and the scope that acquires the four
// drawing suites, by calling them directly instead of through a command. A typical case injects a
// fault, lets the holders end in an inner block, then reads the recording to see what was disposed
// or which references were dropped. The holder tests share one open suites scope and one supplier,
// both made in SetUp. SuitesScopeTest opens its own scopes and compares the host's acquire and
// release counts.
class DrawingWrappersTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        beginDirectCalls();
        suites.emplace(&in, &out);
        // The supplier comes from the suites just acquired. If this fails, the fatal assertion in
        // SetUp keeps the test body from running with a null supplier.
        ASSERT_EQ(suites->suites().draw->obtainSupplier(service.drawingRef(), &supplier), ErrNone);
    }

    void TearDown() override
    {
        // The scope must end before the base tear-down. Left to the member's destructor, it would
        // give its suites back only after TearDown, too late for the fixture's check for things
        // left behind.
        suites.reset();
        GraphTest::TearDown();
    }

    const CanvoraSupplierSuite1* supplierSuite() const { return suites->suites().supplier; }

    // The disposals, in order, as (kind, id).
    std::vector<std::pair<ObjectKind, int>> disposals() const
    {
        std::vector<std::pair<ObjectKind, int>> found;
        // Operations are recorded in call order, so the filtered list keeps that order. Ids count
        // separately for each kind, which is why the first pen and the first path are both 0.
        for (const Operation& op : recording().operations)
            if (op.call == DrawCall::DisposeObject) found.emplace_back(op.objectKind, op.object);
        return found;
    }

    // Optional, so that SetUp can build the scope after beginDirectCalls and TearDown can end it
    // at a chosen moment.
    std::optional<DrawingSuitesScope> suites;
    CanvoraSupplierRef supplier = nullptr;
};

TEST_F(DrawingWrappersTest, FailedCreatePathRaisesItsCodeAndDisposesNothing)
{
    service.inject(DrawFault::failCall(DrawCall::CreatePath, 1, 17));
    try {
        CANVORA_PathP path(supplierSuite(), supplier);
        // FAIL returns from the test, so the count after the handler is reached only when the
        // constructor raised.
        FAIL() << "no exception";
    } catch (const CANVORA_Exception& e) {
        EXPECT_EQ(e.code, 17);
        EXPECT_STREQ(e.what(), "Unknown exception");
    }
    // A constructor that raises never has its destructor run, and there was no object to give
    // back.
    EXPECT_EQ(recording().count(DrawCall::DisposeObject), 0u);
}

TEST_F(DrawingWrappersTest, FailedCreatePenRaisesItsCodeAndDisposesNothing)
{
    service.inject(DrawFault::failCall(DrawCall::CreatePen, 1, 23));
    try {
        CANVORA_PenP pen(supplierSuite(), supplier, kThemeColour, 2.0f);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // A handler of std::exception catches it too.
        const auto* canvora = dynamic_cast<const CANVORA_Exception*>(&e);
        // The cast gives null when the exception is of another type, so this has to stop the test
        // before the code is read.
        ASSERT_NE(canvora, nullptr);
        EXPECT_EQ(canvora->code, 23);
        EXPECT_STREQ(e.what(), "Unknown exception");
    }
    EXPECT_EQ(recording().count(DrawCall::DisposeObject), 0u);
}

TEST_F(DrawingWrappersTest, ExceptionCopiesKeepTheCode)
{
    const CANVORA_Exception original(-42);
    const CANVORA_Exception copy = original;
    EXPECT_EQ(copy.code, -42);
    EXPECT_STREQ(copy.what(), "Unknown exception");
}

TEST_F(DrawingWrappersTest, NullObjectsFromSuccessfulCallsAreNotDisposed)
{
    // Success with a null object differs from a failing code: the constructors must not raise, and
    // the holders end up holding null.
    service.inject(DrawFault::nullResult(DrawCall::CreatePen, 1));
    service.inject(DrawFault::nullResult(DrawCall::CreatePath, 1));
    {
        CANVORA_PenP pen(supplierSuite(), supplier, kThemeColour, 1.0f);
        CANVORA_PathP path(supplierSuite(), supplier);
        EXPECT_EQ(pen.get(), nullptr);
        EXPECT_EQ(path.get(), nullptr);
    }
    EXPECT_EQ(recording().count(DrawCall::DisposeObject), 0u);
}

TEST_F(DrawingWrappersTest, PenMadeAfterPathIsDisposedFirst)
{
    {
        // Locals end in reverse order of making, so the order of these two lines decides the order
        // expected below.
        CANVORA_PathP path(supplierSuite(), supplier);
        CANVORA_PenP pen(supplierSuite(), supplier, kThemeColour, 1.0f);
        EXPECT_NE(path.get(), nullptr);
        EXPECT_NE(pen.get(), nullptr);
        EXPECT_EQ(recording().count(DrawCall::DisposeObject), 0u);
    }
    const std::vector<std::pair<ObjectKind, int>> expected = {{ObjectKind::Pen, 0}, {ObjectKind::Path, 0}};
    EXPECT_EQ(disposals(), expected);
    EXPECT_EQ(recording().pens[0].disposals, 1);
    EXPECT_EQ(recording().paths[0].disposals, 1);
}

TEST_F(DrawingWrappersTest, HolderEndDropsAFailedDisposal)
{
    // The service answers a code but takes the object back; the end goes on
    // to the next holder without raising.
    service.inject(DrawFault::failCall(DrawCall::DisposeObject, 1, 99));
    {
        CANVORA_PathP path(supplierSuite(), supplier);
        CANVORA_PenP pen(supplierSuite(), supplier, kThemeColour, 1.0f);
    }
    // The pen ends first, so code 99 falls on its disposal; the path's is the second call and must
    // still be made. An exception leaving a destructor would normally end the program, which is
    // why the code is dropped.
    ASSERT_EQ(recording().count(DrawCall::DisposeObject), 2u);
    EXPECT_EQ(recording().operations.back().call, DrawCall::DisposeObject);
    EXPECT_EQ(recording().pens[0].disposals, 1);
    EXPECT_EQ(recording().paths[0].disposals, 1);
}

TEST_F(DrawingWrappersTest, HoldersEndWhenAnExceptionPasses)
{
    // The second createPen fails with 5. By then the path and the first pen are complete and the
    // second pen is not, so unwinding ends just two holders: pen 0, then path 0.
    service.inject(DrawFault::failCall(DrawCall::CreatePen, 2, 5));
    EXPECT_THROW(
        {
            CANVORA_PathP path(supplierSuite(), supplier);
            CANVORA_PenP first(supplierSuite(), supplier, kThemeColour, 1.0f);
            CANVORA_PenP second(supplierSuite(), supplier, kThemeColour, 1.0f);
        },
        CANVORA_Exception);
    const std::vector<std::pair<ObjectKind, int>> expected = {{ObjectKind::Pen, 0}, {ObjectKind::Path, 0}};
    EXPECT_EQ(disposals(), expected);
}

TEST_F(DrawingWrappersTest, BrushAndFontHoldOneReference)
{
    {
        BrushP brush;
        FontP font;
        EXPECT_FALSE(brush);
        EXPECT_FALSE(font);
        // hold adds the reference itself. The recording shows 1 after this single AddReference, so
        // the count is wholly the holder's own.
        brush.hold(supplier->brushForColour(kThemeColour));
        font.hold(supplier->fontForFace(u"Geneva", 0, 10.0f));
        EXPECT_TRUE(brush);
        EXPECT_TRUE(font);
        EXPECT_EQ(recording().brushes[0].references, 1);
        EXPECT_EQ(recording().fonts[0].references, 1);
    }
    EXPECT_EQ(recording().brushes[0].references, 0);
    EXPECT_EQ(recording().fonts[0].references, 0);
    // One add and one drop for each of the two holders; a further pair would mean a needless copy
    // of a reference.
    EXPECT_EQ(recording().count(DrawCall::AddReference), 2u);
    EXPECT_EQ(recording().count(DrawCall::DropReference), 2u);
}

TEST_F(DrawingWrappersTest, EmptyBrushAndFontTouchNoReference)
{
    // With null results, hold is called but has nothing to count, so neither it nor the holder's
    // end may reach the service.
    service.inject(DrawFault::nullResult(DrawCall::BrushForColour, 1));
    service.inject(DrawFault::nullResult(DrawCall::FontForFace, 1));
    {
        BrushP brush;
        FontP font;
        brush.hold(supplier->brushForColour(kThemeColour));
        font.hold(supplier->fontForFace(u"Geneva", 0, 10.0f));
        EXPECT_EQ(brush.get(), nullptr);
        EXPECT_EQ(font.get(), nullptr);
    }
    {
        // Never given anything.
        BrushP brush;
        FontP font;
    }
    EXPECT_EQ(recording().count(DrawCall::AddReference), 0u);
    EXPECT_EQ(recording().count(DrawCall::DropReference), 0u);
}

TEST_F(DrawingWrappersTest, Utf16StringsGiveTheirBuffersBack)
{
    // Short texts live inside the string, longer ones in a block of the
    // maker's allocator, given back with (capacity + 1) * 2 bytes.
    const std::size_t live = SmallBlockAllocator::LiveBlockCount();
    {
        const Wend_UTF16String shortText = Wend_MBToUTF16String("0 Hz");
        const Wend_UTF16String longText = Wend_MBToUTF16String("21609 Hz and then some");
        EXPECT_EQ(longText, std::u16string_view(u"21609 Hz and then some"));
        // The 4 characters of "0 Hz" fit inside the string; the 22 of the longer text need a
        // block, so the count rises by exactly one.
        EXPECT_EQ(SmallBlockAllocator::LiveBlockCount(), live + 1);
        // Each UTF-16 unit takes 2 bytes and the terminator adds one unit: a capacity of 31 would
        // give 64 bytes. The size follows the capacity, not the length.
        EXPECT_EQ(SmallBlockAllocator::RecordedSize(longText.data()), (longText.capacity() + 1) * 2);
    }
    EXPECT_EQ(SmallBlockAllocator::LiveBlockCount(), live);
}

// Built on GraphTest because the scope DrawingWrappersTest keeps open would already hold the
// suites and upset the counts.
class SuitesScopeTest : public GraphTest {};

TEST_F(SuitesScopeTest, ReleasesAllFourAlsoWhenTheDrawingRaised)
{
    beginDirectCalls();
    try {
        DrawingSuitesScope suites(&in, &out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]).outstanding, 1);
        // Each member must point at the host's own table for that suite, so two members filled the
        // wrong way round would show here.
        EXPECT_EQ(suites.suites().draw, DrawingService::drawSuite());
        EXPECT_EQ(suites.suites().supplier, DrawingService::supplierSuite());
        EXPECT_EQ(suites.suites().surface, DrawingService::surfaceSuite());
        EXPECT_EQ(suites.suites().path, DrawingService::pathSuite());
        // Leaving the try block by exception ends the scope during unwinding; the handler has
        // nothing to do but let the test go on to the counts.
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    for (int i = 0; i < 4; ++i) {
        const hostsim::SuiteCounts counts = host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]);
        EXPECT_EQ(counts.acquired, 1u) << kCanvoraSuiteNames[i];
        EXPECT_EQ(counts.released, 1u) << kCanvoraSuiteNames[i];
    }
}

TEST_F(SuitesScopeTest, FailedAcquisitionRaisesItsCodeAndLeavesNothingAcquired)
{
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(kCanvoraSuiteNames[missing]);
        beginDirectCalls();
        // The counts run on through all four turns, so each turn is judged by its difference from
        // these.
        hostsim::SuiteCounts before[4];
        for (int i = 0; i < 4; ++i) before[i] = host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]);
        host.suites().setFailing(kCanvoraSuiteNames[missing], kCanvoraSuiteVersions[missing], true);
        bool raised = false;
        try {
            // The scope raises a plain int, not a CANVORA_Exception, so a handler of
            // std::exception would miss it.
            DrawingSuitesScope suites(&in, &out);
        } catch (int code) {
            raised = true;
            EXPECT_EQ(code, ErrSuiteUnavailable);
        }
        // Without this, a scope that was built despite the missing suite would skip the handler
        // and its check of the code.
        EXPECT_TRUE(raised);
        EXPECT_STREQ(out.returnMessage, "Not able to acquire VTFX Suite.");
        EXPECT_NE(out.outFlags & OutFlagDisplayErrorMessage, 0u);
        // Those before the missing one were acquired and given back at once;
        // those after it were never tried.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(kCanvoraSuiteNames[i]);
            const hostsim::SuiteCounts now = host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]);
            EXPECT_EQ(now.outstanding, 0);
            // With missing at 2, suites 0 and 1 each rise by one acquisition and one release,
            // suite 2 by one failed attempt, and suite 3 by nothing.
            EXPECT_EQ(now.acquired - before[i].acquired, i < missing ? 1u : 0u);
            EXPECT_EQ(now.released - before[i].released, i < missing ? 1u : 0u);
            EXPECT_EQ(now.failedAcquires - before[i].failedAcquires, i == missing ? 1u : 0u);
        }
        // Made available again so that the next turn has only its own suite missing.
        host.suites().setFailing(kCanvoraSuiteNames[missing], kCanvoraSuiteVersions[missing], false);
    }
}

TEST_F(SuitesScopeTest, WithoutABrokerNothingIsAcquiredOrReleased)
{
    host.setBrokerPresent(false);
    beginDirectCalls();
    // A missing broker is reported just like a missing suite: an int is raised and the same
    // message is left.
    EXPECT_THROW(DrawingSuitesScope suites(&in, &out), int);
    EXPECT_STREQ(out.returnMessage, "Not able to acquire VTFX Suite.");
    host.setBrokerPresent(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.suites().counts(kCanvoraSuiteNames[i], kCanvoraSuiteVersions[i]).acquired, 0u);
}

}  // namespace
