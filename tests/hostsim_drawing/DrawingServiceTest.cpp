/*
 * Checks the simulated drawing service from both sides: what it records when it is used correctly
 * and which violations it reports when it isn't. Tests usually call beginPass to get the supplier
 * and the surface, make paths, pens, brushes and fonts, draw with them and give them back. They
 * then read the recording, the service's violations and at times the host's log. Suite objects end
 * with disposeObject, while brushes and fonts live by reference counts, and checkAllReturned looks
 * for leftovers of both kinds. The last tests break one rule at a time.
 */
#include <gtest/gtest.h>

#include "DrawingTestSupport.h"
#include "VtableEntry.h"

namespace {

using namespace drawing_test;

const CanvasColour kRed{0.8649271f, 0.0342107f, 0.0259098f, 1.0f};

class DrawingServiceTest : public DrawingFixture {};

TEST_F(DrawingServiceTest, RecordsPathsPensStrokesAndTheirOrder)
{
    beginPass();
    CanvoraPathRef path = newPath();
    CanvoraPenRef pen = newPen(kRed, 1.5f);
    // line takes coordinates relative to the control and adds a move and a line. The recording
    // shows them with the control's origin added, so 70 becomes kLeft + 70.
    ASSERT_EQ(line(path, 70, 20, 70, 199), ErrNone);
    // This rectangle goes to the suite directly, so the origin has to be added here.
    CanvasRect frame{kLeft + 20, kTop + 20, 200, 180};
    ASSERT_EQ(pathSuite->pathRectangle(path, &frame), ErrNone);
    // The stroke takes a copy of the path as it is now, with three segments: move, line and
    // rectangle. The path itself goes on to five.
    ASSERT_EQ(surfaceSuite->strokeWithPen(surface, pen, path), ErrNone);
    // A segment added after the stroke is not part of it.
    ASSERT_EQ(line(path, 0, 0, 1, 1), ErrNone);
    EXPECT_EQ(supplierSuite->disposeObject(pen), ErrNone);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);

    const Recording& r = service.recording();
    EXPECT_EQ(r.controlOrigin.x, kLeft);
    EXPECT_EQ(r.controlOrigin.y, kTop);
    ASSERT_EQ(r.pens.size(), 1u);
    EXPECT_EQ(r.pens[0].colour.red, kRed.red);
    EXPECT_EQ(r.pens[0].width, 1.5f);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0].segments.size(), 5u);

    ASSERT_EQ(r.strokes.size(), 1u);
    const RecordedStroke& s = r.strokes[0];
    // pen and path are positions in the recording's own lists, not the references the effect held,
    // so they still make sense after disposal.
    EXPECT_EQ(s.pen, 0);
    EXPECT_EQ(s.path, 0);
    // Colour and width are kept with the stroke too, so it can be read without looking up its pen.
    EXPECT_EQ(s.colour.green, kRed.green);
    EXPECT_EQ(s.width, 1.5f);
    ASSERT_EQ(s.segments.size(), 3u);
    EXPECT_EQ(s.segments[0].kind, PathSegment::Kind::Move);
    EXPECT_EQ(s.segments[0].point.x, kLeft + 70);
    EXPECT_EQ(s.segments[0].point.y, kTop + 20);
    EXPECT_EQ(s.segments[1].kind, PathSegment::Kind::Line);
    EXPECT_EQ(s.segments[1].point.y, kTop + 199);
    EXPECT_EQ(s.segments[2].kind, PathSegment::Kind::Rectangle);
    EXPECT_EQ(s.segments[2].rect.width, 200.0f);
    EXPECT_EQ(s.segments[2].rect.height, 180.0f);

    // Every call in order; the drawing-suite calls numbered together.
    std::vector<DrawCall> calls;
    // Collected in step with calls, so that position i in both lists describes the same operation.
    std::vector<uint64_t> sequence;
    for (const Operation& op : r.operations) {
        calls.push_back(op.call);
        sequence.push_back(op.sequence);
    }
    EXPECT_EQ(calls, (std::vector<DrawCall>{
                         DrawCall::GetDrawingRef, DrawCall::ObtainSupplier, DrawCall::ObtainSurface,
                         DrawCall::CreatePath, DrawCall::CreatePen, DrawCall::PathMove,
                         DrawCall::PathLine, DrawCall::PathRectangle, DrawCall::StrokeWithPen,
                         DrawCall::PathMove, DrawCall::PathLine, DrawCall::DisposeObject,
                         DrawCall::DisposeObject}));
    // getDrawingRef belongs to the custom UI suite and takes no place, hence the 0. The other
    // twelve calls run from 1 to 12 across all the drawing suites.
    EXPECT_EQ(sequence, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The pen was disposed of before the path, and the recording keeps that order and the kind of
    // each object.
    EXPECT_EQ(r.operations[11].objectKind, ObjectKind::Pen);
    EXPECT_EQ(r.operations[12].objectKind, ObjectKind::Path);
    // Operation 9 is the pathMove made after the stroke. callNumber counts per function, so it is
    // 2 here although the sequence number is 9.
    EXPECT_EQ(r.operations[9].callNumber, 2u);

    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(DrawingServiceTest, RecordsTextWithItsBrushAndFont)
{
    beginPass();
    const CanvasColour grey{0.8f, 0.8f, 0.8f, 1.0f};
    BrushInterface* brush = supplier->brushForColour(grey);
    FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(font, nullptr);
    // The supplier hands out brush and font without a held reference; the caller has to add one
    // before painting.
    brush->addReference();
    font->addReference();
    surface->paintText(brush, font, u" +6 dB", CanvasPoint{kLeft + 265, kTop + 70},
                       quelmar::canvora::TextAlignRight, 0, 0.0f);
    // The second character lies outside the basic plane: two UTF-16 units in the call, four UTF-8
    // bytes in the recording. Converting unit by unit would give wrong bytes.
    surface->paintText(brush, font, u"\u00b1 \U0001D11E", CanvasPoint{kLeft + 15, kTop + 220},
                       quelmar::canvora::TextAlignLeft, 0, 0.0f);
    font->dropReference();
    brush->dropReference();

    const Recording& r = service.recording();
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0].text, " +6 dB");
    EXPECT_EQ(r.texts[0].face, "Geneva");
    EXPECT_EQ(r.texts[0].size, 10.0f);
    EXPECT_EQ(r.texts[0].colour.red, 0.8f);
    EXPECT_EQ(r.texts[0].origin.x, kLeft + 265);
    EXPECT_EQ(r.texts[0].origin.y, kTop + 70);
    // The recording keeps the alignment as a number, 2 for right and 0 for left.
    EXPECT_EQ(r.texts[0].alignment, 2);
    EXPECT_EQ(r.texts[1].text, "\xC2\xB1 \xF0\x9D\x84\x9E");
    EXPECT_EQ(r.texts[1].alignment, 0);
    // One added and one dropped brings the count back to 0. The objects stay in the recording
    // after that.
    EXPECT_EQ(r.brushes[0].references, 0);
    EXPECT_EQ(r.fonts[0].references, 0);
    // Brush and font share this count, one call from each.
    EXPECT_EQ(r.count(DrawCall::AddReference), 2u);
    EXPECT_EQ(r.count(DrawCall::DropReference), 2u);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

TEST_F(DrawingServiceTest, ThemeAnswersItsSettings)
{
    // Changed after the fixture has fetched the suite: the answers are read from these settings at
    // the time of the call.
    service.theme().foreground = CanvasColour{0.1f, 0.2f, 0.3f, 0.4f};
    service.theme().strokeWidth = 2.5f;
    CanvasColour colour{};
    float width = 0.0f;
    EXPECT_EQ(theme->getForegroundColour(&colour), ErrNone);
    EXPECT_EQ(theme->getStrokeWidth(&width), ErrNone);
    EXPECT_EQ(colour.green, 0.2f);
    EXPECT_EQ(colour.alpha, 0.4f);
    EXPECT_EQ(width, 2.5f);
    EXPECT_EQ(theme, DrawingService::overlayThemeSuite());
    // The fixture's own acquisition is the one outstanding.
    EXPECT_EQ(host.suites().counts(VT_OVERLAY_THEME_SUITE, 1).outstanding, 1);
}

TEST_F(DrawingServiceTest, DrawRequestIsADrawEventInTheControlArea)
{
    const EventBlock& block = request->block();
    // Written as plain numbers, not as named constants, so that a changed constant in a header
    // makes this test fail.
    EXPECT_EQ(block.kind, 4u);
    EXPECT_EQ(block.area, 2u);
    // The block points at the request's own context, so the request has to outlive the use of the
    // block.
    EXPECT_EQ(block.context, &request->context());
    EXPECT_EQ(block.context->windowKind, 2u);
    EXPECT_EQ(block.controlFrame.left, 30);
    EXPECT_EQ(block.controlFrame.top, 50);
    // Left plus width, 30 + 265 = 295. The bottom works the same way, 50 + 245 = 295.
    EXPECT_EQ(block.controlFrame.right, 30 + 265);
    EXPECT_EQ(block.controlFrame.bottom, 50 + 245);
    EXPECT_EQ(block.eventOutFlags, 0u);
}

// The host's objects answer at the places the effect calls them by.
TEST_F(DrawingServiceTest, ObjectsAnswerAtTheirPlaces)
{
    // Calls the objects by entry number, with the object passed as an explicit first argument,
    // instead of through their C++ declarations. Adding, removing or moving a virtual function
    // would shift the numbers and break this test, even where the ordinary calls still compile.
    beginPass();
    using BrushFn = BrushInterface* (*)(SupplierObject*, const CanvasColour*);
    using FontFn = FontInterface* (*)(SupplierObject*, const char16_t*, int32_t, float);
    using CountFn = void (*)(quelmar::canvora::CountedInterface*);
    using PaintFn = void (*)(SurfaceObject*, BrushInterface*, FontInterface*, const char16_t*,
                             const CanvasPoint*, int32_t, int32_t, float);
    // Entry 6 makes a brush and entry 12 a font. The colour is passed by address, which is what a
    // reference comes down to in the call.
    BrushInterface* brush = entryAt<BrushFn>(supplier, 6)(supplier, &kRed);
    FontInterface* font = entryAt<FontFn>(supplier, 12)(supplier, u"Geneva", 0, 11.0f);
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(font, nullptr);
    // Entries 0 and 1 add and drop a reference on brush and font alike, so one function type
    // serves both.
    entryAt<CountFn>(brush, 0)(brush);
    entryAt<CountFn>(font, 0)(font);
    const CanvasPoint origin{kLeft + 200, kTop + 222};
    // Entry 25 paints text. The origin goes by address here, where the C++ call is written with a
    // CanvasPoint value.
    entryAt<PaintFn>(surface, 25)(surface, brush, font, u"21609 Hz", &origin, 0, 0, 0.0f);
    entryAt<CountFn>(font, 1)(font);
    entryAt<CountFn>(brush, 1)(brush);

    const Recording& r = service.recording();
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].text, "21609 Hz");
    EXPECT_EQ(r.texts[0].size, 11.0f);
    EXPECT_EQ(r.texts[0].colour.red, kRed.red);
    EXPECT_EQ(r.texts[0].origin.y, kTop + 222);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

// ---- What the service catches ----

TEST_F(DrawingServiceTest, ReservedEntriesAndOperationsAreReported)
{
    beginPass();
    // Three reserved entries in the suite tables and two on the objects. All five can be called
    // without a crash, and each call adds one violation.
    supplierSuite->reserved1[2]();
    surfaceSuite->reserved0[3]();
    pathSuite->reserved2();
    supplier->reserved7();
    surface->reserved24();
    EXPECT_EQ(service.violationCount(DrawingViolationKind::UnknownOperation), 5u)
        << service.describeViolations();
}

TEST_F(DrawingServiceTest, LeakedPenIsReported)
{
    beginPass();
    CanvoraPathRef path = newPath();
    // The returned reference is dropped, so nothing can dispose of this pen later.
    newPen(kRed, 1.0f);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
    EXPECT_FALSE(service.checkAllReturned());
    EXPECT_EQ(service.violationCount(DrawingViolationKind::NotDisposed), 1u);
    // The path went back properly, so the leak is the only violation. Its text names the pen by
    // its position in the recording.
    EXPECT_EQ(service.violations().size(), 1u) << service.describeViolations();
    EXPECT_NE(service.violations()[0].text.find("pen #0"), std::string::npos);
    // The host's own log carries it too.
    EXPECT_EQ(host.violations().size(), 1u);
}

TEST_F(DrawingServiceTest, DoubleDisposeIsReportedAndRefused)
{
    beginPass();
    CanvoraPathRef path = newPath();
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrBadArgument);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::DoubleDispose), 1u);
    // Counts attempts, so the refused second one is included.
    EXPECT_EQ(service.recording().paths[0].disposals, 2);
    EXPECT_EQ(host.violations().count(hostsim::ViolationKind::DoubleDispose), 1u);
    // Disposed, so nothing is left over.
    service.checkAllReturned();
    // The second dispose doesn't make the path count as left over.
    EXPECT_EQ(service.violationCount(DrawingViolationKind::NotDisposed), 0u);
}

TEST_F(DrawingServiceTest, UseAfterDisposeIsReportedAndRefused)
{
    beginPass();
    CanvoraPathRef path = newPath();
    CanvoraPenRef pen = newPen(kRed, 1.0f);
    ASSERT_EQ(line(path, 0, 0, 10, 10), ErrNone);
    // Disposed of before the stroke that names it, while the path is still good, so the refusal
    // can only be due to the pen.
    EXPECT_EQ(supplierSuite->disposeObject(pen), ErrNone);
    EXPECT_EQ(surfaceSuite->strokeWithPen(surface, pen, path), ErrBadArgument);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
    // The service still recognises the old reference and reports use after disposal, not an
    // unknown object.
    EXPECT_EQ(pathSuite->pathMove(path, 1, 1), ErrBadArgument);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::UseAfterDispose), 2u);
    EXPECT_TRUE(service.recording().strokes.empty());
    // The move and the line from before the disposal. The refused pathMove added nothing, just as
    // the refused stroke wasn't recorded.
    EXPECT_EQ(service.recording().paths[0].segments.size(), 2u);
}

TEST_F(DrawingServiceTest, ForeignReferencesAreReported)
{
    beginPass();
    // Its address serves as a reference the service never gave out.
    int notAnObject = 0;
    CanvoraSupplierRef otherSupplier = nullptr;
    EXPECT_EQ(supplierSuite->disposeObject(&notAnObject), ErrBadArgument);
    // A null reference is reported as an unknown object, not as a bad argument.
    EXPECT_EQ(supplierSuite->disposeObject(nullptr), ErrBadArgument);
    EXPECT_EQ(pathSuite->pathLine(reinterpret_cast<CanvoraPathRef>(&notAnObject), 1, 1),
              ErrBadArgument);
    EXPECT_EQ(draw->obtainSupplier(reinterpret_cast<CanvoraDrawingRef>(&notAnObject), &otherSupplier),
              ErrBadArgument);
    // The window kind is a plausible one, but the context isn't the one from the request, and that
    // alone is enough for a refusal.
    UiContext foreign{0, WindowKindEffectControls, {0, 0}};
    CanvoraDrawingRef other = nullptr;
    EXPECT_EQ(customUi->getDrawingRef(&foreign, &other), ErrBadArgument);
    // Two disposals, one pathLine, one obtainSupplier and one getDrawingRef. The two outputs keep
    // their null.
    EXPECT_EQ(service.violationCount(DrawingViolationKind::UnknownObject), 5u);
    EXPECT_EQ(otherSupplier, nullptr);
    EXPECT_EQ(other, nullptr);
}

TEST_F(DrawingServiceTest, NullOutputAddressesAreReported)
{
    beginPass();
    // The inputs of this call and the next are valid, so the missing output address is the only
    // fault. It counts the same in all three suites.
    EXPECT_EQ(draw->obtainSurface(drawing, nullptr), ErrBadArgument);
    EXPECT_EQ(supplierSuite->createPath(supplier, nullptr), ErrBadArgument);
    EXPECT_EQ(theme->getStrokeWidth(nullptr), ErrBadArgument);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::BadArgument), 3u);
}

TEST_F(DrawingServiceTest, ReferenceCountsMustComeBackToZero)
{
    beginPass();
    BrushInterface* brush = supplier->brushForColour(kRed);
    FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
    brush->addReference();
    brush->addReference();
    brush->dropReference();
    // The count stays at 0 and doesn't go to -1, so the font isn't reported a second time at the
    // end.
    font->dropReference();  // never added
    EXPECT_EQ(service.violationCount(DrawingViolationKind::ReferenceUnderflow), 1u);
    EXPECT_FALSE(service.checkAllReturned());
    // The brush has two added and one dropped, which leaves 1. The font is at 0, so a single
    // object is still held.
    EXPECT_EQ(service.violationCount(DrawingViolationKind::ReferencesKept), 1u);
    EXPECT_EQ(service.recording().brushes[0].references, 1);
    EXPECT_EQ(service.recording().fonts[0].references, 0);
}

TEST_F(DrawingServiceTest, PaintingNeedsHeldReferencesAndAKnownAlignment)
{
    beginPass();
    BrushInterface* brush = supplier->brushForColour(kRed);
    FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
    const CanvasPoint origin{kLeft, kTop};
    surface->paintText(brush, font, u"0 Hz", origin, 0, 0, 0.0f);
    // One call, two violations: brush and font are checked separately and neither is held yet.
    EXPECT_EQ(service.violationCount(DrawingViolationKind::UseWithoutReference), 2u);
    brush->addReference();
    font->addReference();
    // Alignment 1 is refused; the values painted with elsewhere are 0 and 2. The references are
    // held by now, so nothing else is wrong with the call.
    surface->paintText(brush, font, u"0 Hz", origin, 1, 0, 0.0f);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::BadArgument), 1u);
    // A live, held object of the wrong kind: the font isn't known as a brush, so it is treated
    // like a foreign reference.
    surface->paintText(reinterpret_cast<BrushInterface*>(font), font, u"0 Hz", origin, 0, 0, 0.0f);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::UnknownObject), 1u);
    // None of the three refused calls left a text.
    EXPECT_TRUE(service.recording().texts.empty());
    font->dropReference();
    brush->dropReference();
}

TEST_F(DrawingServiceTest, FontForFaceChecksItsArguments)
{
    beginPass();
    EXPECT_EQ(supplier->fontForFace(nullptr, 0, 10.0f), nullptr);
    // A nonzero second argument is reported, but the font is still made. A null face name, by
    // contrast, gives no font at all.
    FontInterface* font = supplier->fontForFace(u"Geneva", 1, 10.0f);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::BadArgument), 2u);
    ASSERT_NE(font, nullptr);
}

TEST_F(DrawingServiceTest, CallsThroughAReleasedSuiteAreReported)
{
    beginPass();
    CanvoraPathRef path = newPath();
    // Gives up the suite while pathSuite still points at its table, as an effect does when it
    // keeps the pointer for too long.
    ASSERT_EQ(host.suites().release(CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION), ErrNone);
    // The call still works and answers success, so the violation is the only sign of the mistake.
    EXPECT_EQ(pathSuite->pathMove(path, 1, 2), ErrNone);
    EXPECT_EQ(service.violationCount(DrawingViolationKind::SuiteNotAcquired), 1u);
    EXPECT_EQ(supplierSuite->disposeObject(path), ErrNone);
    // disposeObject belongs to the supplier suite, which is still held, so the count stays at 1.
    EXPECT_EQ(service.violationCount(DrawingViolationKind::SuiteNotAcquired), 1u);
}

}  // namespace
