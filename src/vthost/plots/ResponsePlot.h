// The picture of an analysis: magnitude over log frequency with a dB grid,
// each enabled band's own response in its panel colour and all bands
// together drawn prominently on top with its highest and lowest levels
// marked, the panel's own curves dashed when the analysis holds them, the phase or the group delay below, and a legend
// with every band's settings.
#pragma once

#include <string>

#include "vthost/analyze/Analysis.h"
#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/analyze/ResponseComparison.h"
#include "vthost/plots/PlotCanvas.h"

namespace vthost::analyze {

// What the lower panel shows.
enum class LowerPanel { Phase, GroupDelay };

// With comparison, the reference is drawn dashed beside the measured
// response and the differences below (ComparisonPanels.h), the picture
// taller by their height.
bool writeResponsePlot(const Analysis& analysis, const std::string& title, const std::string& path,
                       PictureKind kind, std::string& error, LowerPanel lower = LowerPanel::Phase,
                       const Comparison* comparison = nullptr, const Tolerance& tolerance = {});

}  // namespace vthost::analyze
