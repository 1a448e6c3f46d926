/*
 * Names the drawing entry points, tells the drawing suites' functions from the others and counts a
 * recording's calls. The counts come from the list of operations, so failed calls are included.
 */
#include "hostsim/drawing/DrawingRecording.h"

#include <algorithm>

namespace hostsim::drawing {

const char* drawCallName(DrawCall call)
{
    switch (call) {
    case DrawCall::ObtainSupplier: return "obtainSupplier";
    case DrawCall::ObtainSurface: return "obtainSurface";
    case DrawCall::CreatePen: return "createPen";
    case DrawCall::CreatePath: return "createPath";
    case DrawCall::DisposeObject: return "disposeObject";
    case DrawCall::StrokeWithPen: return "strokeWithPen";
    case DrawCall::PathMove: return "pathMove";
    case DrawCall::PathLine: return "pathLine";
    case DrawCall::PathRectangle: return "pathRectangle";
    case DrawCall::BrushForColour: return "brushForColour";
    case DrawCall::FontForFace: return "fontForFace";
    case DrawCall::PaintText: return "paintText";
    case DrawCall::AddReference: return "addReference";
    case DrawCall::DropReference: return "dropReference";
    case DrawCall::GetDrawingRef: return "getDrawingRef";
    case DrawCall::GetForegroundColour: return "getForegroundColour";
    case DrawCall::GetShadowColour: return "getShadowColour";
    case DrawCall::GetStrokeWidth: return "getStrokeWidth";
    }
    // Only a value outside the enumeration gets this far.
    return "unknown";
}

bool isDrawingSuiteCall(DrawCall call)
{
    // Depends on the order of DrawCall: ObtainSupplier (0) to PathRectangle (8) are the suite
    // functions, and BrushForColour (9) is the first that is not. A new suite function must be
    // declared before PathRectangle, or this bound must move.
    return std::size_t(call) <= std::size_t(DrawCall::PathRectangle);
}

std::size_t Recording::count(DrawCall call) const
{
    // Scans all operations on each call; an entry point that was not called gives 0.
    return std::size_t(std::count_if(operations.begin(), operations.end(),
                                     [call](const Operation& op) { return op.call == call; }));
}

}  // namespace hostsim::drawing
