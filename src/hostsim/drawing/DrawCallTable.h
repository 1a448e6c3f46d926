// What the drawing service knows of each entry point beyond its name: the
// suite it is reached through and what an injected fault may make it answer.
#pragma once

#include <cstdint>

#include "hostsim/drawing/DrawingRecording.h"

namespace hostsim::drawing {

struct SuiteId {
    const char* name;  // null for the supplier's, surface's, brushes' and fonts' operations
    int32_t version;
};

// The suite through which the effect reaches call.
SuiteId suiteOf(DrawCall call);
// Whether call answers an error code (every suite function does).
bool answersCode(DrawCall call);
// Whether call hands out an object, which a fault can make null.
bool answersObject(DrawCall call);

}  // namespace hostsim::drawing
