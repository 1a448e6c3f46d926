// The frequency-response graph in the effect's control: the plot of
// GraphGeometry.h with a grid, the axis labels, one response curve per
// enabled band in that band's colour, and a frame, in that stacking order. Nothing is filled: all is stroked or painted over
// what the host drew in the control.
#pragma once

#include <cstdint>

#include "canvora/CanvoraTypes.h"
#include "host/HostInterface.h"
#include "host/SuiteAccess.h"
#include "params/ParamLayout.h"
#include "ui/BandColours.h"
#include "ui/ControlFrame.h"

namespace tonvane {

// Draws the graph for the bands' current values in params: grid, labels and
// frame in colour, every stroke of width. Drawing stops at the first
// non-zero code a drawing function answers, and that code is returned;
// objects already made are given back. A failed createPath or createPen
// raises CANVORA_Exception. A ParamList lacking a band's records draws
// nothing and answers ErrBadArgument.
int32_t drawResponseGraph(const InData* in, OutData* out, ParamList params, const ControlFrame& frame,
                          const CanvoraSuites& suites, CanvoraDrawingRef drawingRef,
                          const CanvasColour& colour, float width);

}  // namespace tonvane
