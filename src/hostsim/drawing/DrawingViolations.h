// What the drawing service caught the effect doing wrong.
#pragma once

#include <string>

namespace hostsim::drawing {

enum class DrawingViolationKind {
    UnknownObject,        // a reference or pointer the service never handed out (or null)
    UseAfterDispose,      // a pen or path used after disposeObject
    DoubleDispose,        // disposeObject of a pen or path already disposed
    NotDisposed,          // a pen or path never disposed
    ReferencesKept,       // a brush or font whose references were not all dropped
    ReferenceUnderflow,   // dropReference without a reference to drop
    UseWithoutReference,  // a brush or font painted with while the effect held no reference
    BadArgument,          // a null output address, a bad alignment code, an unterminated text
    SuiteNotAcquired,     // a suite function called while its suite is not acquired
    UnknownOperation,     // a reserved suite entry or object operation called
};

// The enumerator's name, e.g. "DoubleDispose".
const char* drawingViolationKindName(DrawingViolationKind kind);

struct DrawingViolation {
    DrawingViolationKind kind;
    std::string text;

    // "DoubleDispose: disposeObject of pen #2, already disposed".
    std::string describe() const;
};

}  // namespace hostsim::drawing
