// The drawing service behind a Session: a small effect that draws through
// the suites it acquires from the broker, as the real one does.
#include <gtest/gtest.h>

#include "canvora/CanvoraObjects.h"
#include "hostsim/Session.h"
#include "hostsim/drawing/DrawingService.h"

namespace {

using namespace hostsim::drawing;

// Whether the test effect leaves the Path suite acquired.
bool gKeepPathSuite = false;

// Fetches a suite's function table from the broker and gives it its type. The broker fills an
// untyped pointer, so the cast takes the caller's word: Suite has to match both name and version.
template <class Suite>
const Suite* acquire(const InData* in, const char* name, int32_t version)
{
    const void* table = nullptr;
    in->suiteBroker->acquire(name, version, &table);
    return static_cast<const Suite*>(table);
}

// Draws a frame and one label into the control of a draw event.
int32_t drawingEffect(int32_t command, InData* in, OutData*, ParamList, void*, void* extra)
{
    // Other commands are answered before extra is touched, because it is read as an EventBlock for
    // CmdEvent alone.
    if (command != CmdEvent) return ErrNone;
    auto* block = static_cast<EventBlock*>(extra);
    // Suite calls take panel positions, so the control's corner is added to each position drawn
    // below.
    const float left = float(block->controlFrame.left), top = float(block->controlFrame.top);

    auto* customUi = acquire<CustomUiSuite1>(in, VT_CUSTOM_UI_SUITE, 1);
    auto* theme = acquire<OverlayThemeSuite1>(in, VT_OVERLAY_THEME_SUITE, 1);
    auto* draw = acquire<CanvoraDrawSuite1>(in, CANVORA_DRAW_SUITE, 1);
    auto* supplierSuite = acquire<CanvoraSupplierSuite1>(in, CANVORA_SUPPLIER_SUITE, 1);
    auto* surfaceSuite = acquire<CanvoraSurfaceSuite2>(in, CANVORA_SURFACE_SUITE, 2);
    auto* pathSuite = acquire<CanvoraPathSuite1>(in, CANVORA_PATH_SUITE, 1);

    CanvoraDrawingRef drawing = nullptr;
    CanvasColour colour{};
    float width = 0.0f;
    CanvoraSupplierRef supplier = nullptr;
    CanvoraSurfaceRef surface = nullptr;
    // The context gives the drawing, and the drawing gives both supplier and surface, so these
    // calls must keep this order.
    customUi->getDrawingRef(block->context, &drawing);
    theme->getForegroundColour(&colour);
    theme->getStrokeWidth(&width);
    draw->obtainSupplier(drawing, &supplier);
    draw->obtainSurface(drawing, &surface);

    CanvoraPathRef path = nullptr;
    CanvoraPenRef pen = nullptr;
    supplierSuite->createPath(supplier, &path);
    supplierSuite->createPen(supplier, &colour, width, &pen);
    // The last two numbers are width and height, not a far corner, so they get no offset.
    const CanvasRect frame{left + 20, top + 20, 200, 180};
    pathSuite->pathRectangle(path, &frame);
    surfaceSuite->strokeWithPen(surface, pen, path);
    // The stroke is finished by now, so pen and path can go back. Both tests end by asking the
    // service whether everything was returned.
    supplierSuite->disposeObject(pen);
    supplierSuite->disposeObject(path);

    quelmar::canvora::BrushInterface* brush = supplier->brushForColour(colour);
    quelmar::canvora::FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
    // Brush and font come from the supplier object itself and are held by reference counts instead
    // of disposeObject. Each reference taken here is dropped after the text is painted.
    brush->addReference();
    font->addReference();
    surface->paintText(brush, font, u"+12 dB", CanvasPoint{left + 265, top + 25},
                       quelmar::canvora::TextAlignRight, 0, 0.0f);
    font->dropReference();
    brush->dropReference();

    in->suiteBroker->release(VT_CUSTOM_UI_SUITE, 1);
    in->suiteBroker->release(VT_OVERLAY_THEME_SUITE, 1);
    in->suiteBroker->release(CANVORA_DRAW_SUITE, 1);
    in->suiteBroker->release(CANVORA_SUPPLIER_SUITE, 1);
    in->suiteBroker->release(CANVORA_SURFACE_SUITE, 2);
    // With the flag set this one release is skipped, which leaves exactly one suite outstanding
    // for the second test.
    if (!gKeepPathSuite) in->suiteBroker->release(CANVORA_PATH_SUITE, 1);
    block->eventOutFlags = 1;
    return ErrNone;
}

class DrawingSessionTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the service goes before the host it was installed
    // in.
    hostsim::Host host;
    DrawingService service;
    void SetUp() override
    {
        service.install(host);
        // The flag is a global that outlives a fixture, so it is reset here to keep one test's
        // setting out of the next.
        gKeepPathSuite = false;
    }
};

TEST_F(DrawingSessionTest, DrawEventIsRecordedAndTheHostIsSatisfied)
{
    hostsim::Session session(host, drawingEffect);
    // Set before the event, since the effect reads the theme while it draws and makes its pen from
    // this width.
    service.theme().strokeWidth = 2.0f;
    PanelDrawRequest& request = service.newDrawRequest(12, 34);
    EXPECT_EQ(session.event(request.block()), ErrNone);
    EXPECT_EQ(request.block().eventOutFlags, 1u);

    const Recording& r = service.recording();
    // Fatal if it fails, because the checks after it index the first stroke.
    ASSERT_EQ(r.strokes.size(), 1u);
    EXPECT_EQ(r.strokes[0].width, 2.0f);
    // Recorded positions are panel positions: 12 + 20 = 32 across and 34 + 20 = 54 down.
    EXPECT_EQ(r.strokes[0].segments[0].rect.left, 32.0f);
    EXPECT_EQ(r.strokes[0].segments[0].rect.top, 54.0f);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].origin.x, 12.0f + 265.0f);
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

TEST_F(DrawingSessionTest, SuiteLeftAcquiredIsTheBrokersViolation)
{
    gKeepPathSuite = true;
    hostsim::Session session(host, drawingEffect);
    PanelDrawRequest& request = service.newDrawRequest(0, 0);
    session.event(request.block());
    // Checked while the session is still alive, so the violation must be recorded by the time the
    // event returns, not at teardown. It also guards the access to the first entry below.
    ASSERT_EQ(host.violations().count(hostsim::ViolationKind::SuiteStillAcquired), 1u)
        << host.violations().describeAll();
    EXPECT_NE(host.violations().entries()[0].text.find(CANVORA_PATH_SUITE), std::string::npos);
    // The pen, path and other drawing objects were still given back, so the lapse shows in the
    // host's list and not in the service's.
    EXPECT_TRUE(service.checkAllReturned()) << service.describeViolations();
}

}  // namespace
