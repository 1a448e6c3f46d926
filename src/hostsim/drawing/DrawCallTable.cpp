/*
 * Classifies the drawing service's entry points by the suite that offers them and by what they can
 * answer. DrawingService::inject relies on these answers to refuse faults that an entry point
 * cannot have.
 */
#include "hostsim/drawing/DrawCallTable.h"

#include "canvora/CanvoraSuites.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim::drawing {

SuiteId suiteOf(DrawCall call)
{
    switch (call) {
    case DrawCall::ObtainSupplier:
    case DrawCall::ObtainSurface: return {CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION};
    case DrawCall::CreatePen:
    case DrawCall::CreatePath:
    case DrawCall::DisposeObject: return {CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION};
    case DrawCall::StrokeWithPen: return {CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION};
    case DrawCall::PathMove:
    case DrawCall::PathLine:
    case DrawCall::PathRectangle: return {CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION};
    case DrawCall::GetDrawingRef: return {VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION};
    case DrawCall::GetForegroundColour:
    case DrawCall::GetShadowColour:
    case DrawCall::GetStrokeWidth: return {VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION};
    // The object and reference operations, such as PaintText, land here, and so does an enumerator
    // added without a case of its own.
    default: return {nullptr, 0};
    }
}

bool answersCode(DrawCall call)
{
    // Follows from suiteOf, so the two cannot disagree: PathMove has a suite and answers a code,
    // BrushForColour has none and does not.
    return suiteOf(call).name != nullptr;
}

bool answersObject(DrawCall call)
{
    // Independent of answersCode: CreatePen answers both a code and an object, FontForFace only an
    // object.
    switch (call) {
    case DrawCall::ObtainSupplier:
    case DrawCall::ObtainSurface:
    case DrawCall::CreatePen:
    case DrawCall::CreatePath:
    case DrawCall::BrushForColour:
    case DrawCall::FontForFace:
    case DrawCall::GetDrawingRef: return true;
    default: return false;
    }
}

}  // namespace hostsim::drawing
