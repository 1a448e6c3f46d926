// What a compared response plot adds below the phase: ours minus the
// reference over the same log-frequency axis, the magnitude (dB) in one
// panel and the phase (degrees) in the next, each range holding its
// tolerance and its largest difference, which is marked.
#pragma once

#include "vthost/analyze/ResponseComparison.h"
#include "vthost/plots/PlotCanvas.h"

namespace vthost::analyze {

// The height the two panels take, their labels included.
inline constexpr double kComparisonPanelsHeight = 332.0;

// The panels over width from (left, top), frequencies fmin ... fmax.
void drawComparisonPanels(cairo_t* cr, const Comparison& comparison, const Tolerance& tolerance, double left,
                          double top, double width, double fmin, double fmax);

}  // namespace vthost::analyze
