// The Event command: custom UI events for the graph control. A draw event
// for the control area of the effect-controls panel draws the response graph.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

// The Event command's handler. For an event of kind 2 or EventKindDraw it
// first makes the instance's sequence data when there is none, and answers
// that setup's code. A draw event of windowKind 2 and area 2 is then drawn
// and eventOutFlags set to 1; the drawing's own error codes are not answered.
// No exception leaves: one raised while drawing becomes the result instead
// (an int as its value, a std::exception as Wend_TranslateAndReportException
// codes it, anything else ErrInternalStructDamaged), and eventOutFlags stays
// as it was. A null event block answers ErrBadArgument.
int32_t handleEvent(InData* in, OutData* out, ParamList params, void* output, EventBlock* block);

// One draw pass: with sequence data, acquires the drawing suites, reads the
// drawing reference and the overlay theme's colour and stroke width, and
// draws the graph at the block's control frame. Returns the first non-zero
// code of those steps. Raises what the drawing raises.
int32_t drawEventEntry(InData* in, OutData* out, ParamList params, void* output, EventBlock* block);

}  // namespace tonvane
