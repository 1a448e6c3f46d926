// The seven text labels of the response graph: five level labels at the
// right of the plot, level with its top and bottom edges and its three
// horizontal grid lines, and the two ends of the frequency axis under it.
// Text is painted through the supplier's and surface's object operations.
#pragma once

#include <cstdint>

#include "canvora/CanvoraTypes.h"
#include "host/HostInterface.h"
#include "host/SuiteAccess.h"
#include "ui/ControlFrame.h"

namespace tonvane {

// Paints the labels in colour, in the face and size of localized strings 9
// and 10. Each label is painted under its own guard: an int raised while
// painting becomes the result, a std::exception the code
// Wend_TranslateAndReportException gives for it (its report goes to out),
// and the remaining labels are skipped. Any other exception, and one raised
// while converting the face name, passes to the caller. Returns the first
// non-zero code of obtainSupplier, obtainSurface or a label, else 0.
int32_t drawAxisLabels(const InData* in, OutData* out, const ControlFrame& frame,
                       const CanvoraSuites& suites, CanvoraDrawingRef drawingRef,
                       const CanvasColour& colour);

}  // namespace tonvane
