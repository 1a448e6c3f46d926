// The effect-controls panel's own response curves, read back from what the
// drawing service recorded of the plug-in's draw request: each band's
// stroke, its points turned back from panel pixels into Hz and dB by the
// graph's documented scales (the frequency axis runs linearly over the curve's
// points from 0 Hz to the graph's top frequency; the plot frame's top and bottom
// edges are plus and minus the largest boost, its middle 0 dB).
#pragma once

#include <vector>

#include "canvora/CanvoraTypes.h"
#include "hostsim/drawing/DrawingRecording.h"

namespace vthost::analyze {

struct PanelCurve {
    int band = 0;  // 1 ... 3, told by its colour
    CanvasColour colour{};
    std::vector<double> frequency;  // Hz
    std::vector<double> levelDb;
};

// The strokes in a band's colour, in the order drawn; none when the
// recording holds no plot frame.
std::vector<PanelCurve> panelCurves(const hostsim::drawing::Recording& recording);

}  // namespace vthost::analyze
