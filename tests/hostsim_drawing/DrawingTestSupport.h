// A host with the drawing service installed and its suites acquired, and the
// calls an effect makes in a drawing pass, for the drawing-side tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "canvora/CanvoraObjects.h"
#include "canvora/CanvoraSuites.h"
#include "hostsim/Host.h"
#include "hostsim/drawing/DrawingService.h"

namespace drawing_test {

using namespace hostsim::drawing;
using quelmar::canvora::BrushInterface;
using quelmar::canvora::FontInterface;
using quelmar::canvora::SupplierObject;
using quelmar::canvora::SurfaceObject;

// A control at (left, top) = (30, 50): recorded positions are panel
// positions, exported ones relative to that corner.
inline constexpr float kLeft = 30.0f;
inline constexpr float kTop = 50.0f;

class DrawingFixture : public ::testing::Test {
protected:
    hostsim::Host host;
    DrawingService service;
    PanelDrawRequest* request = nullptr;
    const CanvoraDrawSuite1* draw = nullptr;
    const CanvoraSupplierSuite1* supplierSuite = nullptr;
    const CanvoraSurfaceSuite2* surfaceSuite = nullptr;
    const CanvoraPathSuite1* pathSuite = nullptr;
    const CustomUiSuite1* customUi = nullptr;
    const OverlayThemeSuite1* theme = nullptr;
    CanvoraDrawingRef drawing = nullptr;
    CanvoraSupplierRef supplier = nullptr;
    CanvoraSurfaceRef surface = nullptr;

    void SetUp() override
    {
        service.install(host);
        request = &service.newDrawRequest(int32_t(kLeft), int32_t(kTop));
        acquire(CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION, draw);
        acquire(CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION, supplierSuite);
        acquire(CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION, surfaceSuite);
        acquire(CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION, pathSuite);
        acquire(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, customUi);
        acquire(VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION, theme);
    }

    template <class Suite>
    void acquire(const char* name, int32_t version, const Suite*& suite)
    {
        const void* table = nullptr;
        ASSERT_EQ(host.suites().acquire(name, version, &table), ErrNone) << name;
        suite = static_cast<const Suite*>(table);
    }

    // getDrawingRef, obtainSupplier and obtainSurface, as a pass begins.
    void beginPass()
    {
        ASSERT_EQ(customUi->getDrawingRef(request->block().context, &drawing), ErrNone);
        ASSERT_EQ(draw->obtainSupplier(drawing, &supplier), ErrNone);
        ASSERT_EQ(draw->obtainSurface(drawing, &surface), ErrNone);
        ASSERT_NE(supplier, nullptr);
        ASSERT_NE(surface, nullptr);
    }

    CanvoraPathRef newPath()
    {
        CanvoraPathRef path = nullptr;
        EXPECT_EQ(supplierSuite->createPath(supplier, &path), ErrNone);
        return path;
    }

    CanvoraPenRef newPen(CanvasColour colour, float width)
    {
        CanvoraPenRef pen = nullptr;
        EXPECT_EQ(supplierSuite->createPen(supplier, &colour, width, &pen), ErrNone);
        return pen;
    }

    int32_t line(CanvoraPathRef path, float x0, float y0, float x1, float y1)
    {
        int32_t e = pathSuite->pathMove(path, kLeft + x0, kTop + y0);
        if (e == ErrNone) e = pathSuite->pathLine(path, kLeft + x1, kTop + y1);
        return e;
    }

    // One element as a pass strokes it: a new path, shaped by shape(path)
    // (which answers a code), stroked with a new pen; then pen and path
    // given back.
    template <class Shape>
    void strokeElement(CanvasColour colour, float width, Shape shape)
    {
        CanvoraPathRef path = newPath();
        CanvoraPenRef pen = newPen(colour, width);
        ASSERT_EQ(shape(path), ErrNone);
        ASSERT_EQ(surfaceSuite->strokeWithPen(surface, pen, path), ErrNone);
        supplierSuite->disposeObject(pen);
        supplierSuite->disposeObject(path);
    }

    // A text at a position relative to the control, aligned by a TextAlign code.
    struct Label {
        const char16_t* text;
        float x;
        float y;
        int32_t alignment;
    };

    // Labels painted as a pass paints them: one brush of colour and one
    // 10-point Geneva font, referenced while they paint.
    void paintLabels(CanvasColour colour, std::initializer_list<Label> labels)
    {
        BrushInterface* brush = supplier->brushForColour(colour);
        FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
        brush->addReference();
        font->addReference();
        for (const Label& label : labels)
            surface->paintText(brush, font, label.text, {kLeft + label.x, kTop + label.y}, label.alignment, 0, 0.0f);
        font->dropReference();
        brush->dropReference();
    }
};

}  // namespace drawing_test
