// Where the response graph draws, in pixels relative to the control's
// top-left corner (x to the right, y downwards), and how it maps levels and
// frequencies to positions.
#pragma once

#include <cstdint>

#include "params/ParamLayout.h"

namespace tonvane {

// The plot's frame: right edge 220, bottom edge 200.
inline constexpr int32_t kPlotLeft = 20;
inline constexpr int32_t kPlotTop = 20;
inline constexpr int32_t kPlotWidth = 200;
inline constexpr int32_t kPlotHeight = 180;
inline constexpr int32_t kPlotRight = kPlotLeft + kPlotWidth;
inline constexpr int32_t kPlotBottom = kPlotTop + kPlotHeight;

// The grid lines lie at i / kGridDivisions of the plot's width and height,
// for i = kGridStep, 2 kGridStep and 3 kGridStep (the quarters), and end one
// pixel short of the frame's right and bottom edges.
inline constexpr int32_t kGridDivisions = 128;
inline constexpr int32_t kGridStep = 32;
inline constexpr int32_t kGridLineRight = kPlotRight - 1;
inline constexpr int32_t kGridLineBottom = kPlotBottom - 1;

// The y of horizontal grid line 1, 2 or 3 (65, 110, 155).
constexpr int32_t gridLineY(int32_t line) { return kPlotTop + kPlotHeight * line * kGridStep / kGridDivisions; }

// Levels: 0 dB in the plot's middle, the full scale (fullScaleDb) half the
// plot's height above it and its negative as far below.
inline constexpr int32_t kZeroDbY = kPlotTop + kPlotHeight / 2;
inline constexpr int32_t kFullScalePixels = kPlotHeight / 2;
static_assert(gridLineY(2) == kZeroDbY);

// Frequencies: the points of each band's curve, 0 Hz to kTopFrequency evenly
// spaced, from x = kCurveLeft on across the plot's width.
inline constexpr int32_t kResponsePoints = 128;
inline constexpr int32_t kCurveLeft = kPlotLeft + 1;

// The curve's points are held off the frame, within these rows.
inline constexpr int32_t kCurveTop = kPlotTop + 1;
inline constexpr int32_t kCurveBottom = kPlotBottom - 2;

// The labels: the level labels end at the control's right edge; the top
// frequency's label starts left of the plot's right end, so that its text
// stays within the control.
inline constexpr int32_t kLevelLabelRight = kGraphWidth;
inline constexpr int32_t kTopFrequencyLabelLeft = 200;

}  // namespace tonvane
