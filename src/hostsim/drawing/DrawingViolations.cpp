/*
 * Turns a violation into one printable line: the spelling of its kind, a colon and the text stored
 * with it.
 */
#include "hostsim/drawing/DrawingViolations.h"

namespace hostsim::drawing {

const char* drawingViolationKindName(DrawingViolationKind kind)
{
    switch (kind) {
    case DrawingViolationKind::UnknownObject: return "UnknownObject";
    case DrawingViolationKind::UseAfterDispose: return "UseAfterDispose";
    case DrawingViolationKind::DoubleDispose: return "DoubleDispose";
    case DrawingViolationKind::NotDisposed: return "NotDisposed";
    case DrawingViolationKind::ReferencesKept: return "ReferencesKept";
    case DrawingViolationKind::ReferenceUnderflow: return "ReferenceUnderflow";
    case DrawingViolationKind::UseWithoutReference: return "UseWithoutReference";
    case DrawingViolationKind::BadArgument: return "BadArgument";
    case DrawingViolationKind::SuiteNotAcquired: return "SuiteNotAcquired";
    case DrawingViolationKind::UnknownOperation: return "UnknownOperation";
    }
    // Reached only by a value that matches no enumerator, such as a cast integer. The switch has
    // no default, so a compiler that warns about unhandled enumerators can point out a kind added
    // without a name.
    return "UnknownDrawingViolation";
}

std::string DrawingViolation::describe() const
{
    return std::string(drawingViolationKindName(kind)) + ": " + text;
}

}  // namespace hostsim::drawing
