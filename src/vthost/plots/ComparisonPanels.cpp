/*
 * Draws two stacked panels, magnitude above phase, of how a measured response differs from its
 * reference. Both go through drawDifference, which takes a member pointer to pick the value from
 * each Difference. It works out a symmetric range first, then paints from back to front: grid,
 * tolerance band, curve, ring, frame and title.
 */
#include "vthost/plots/ComparisonPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vthost::analyze {

namespace {

constexpr double kPanelHeight = 120.0;
constexpr double kPanelGap = 46.0;
// Two gaps and two panels make 332, which the shared height constant must match; change them
// together.
static_assert(2.0 * (kPanelGap + kPanelHeight) == kComparisonPanelsHeight);

// One difference (a member of Difference) in its panel: a range from minus
// to plus the larger of the tolerance and the largest difference, the
// tolerance's band shaded, the curve, and the largest difference ringed.
void drawDifference(cairo_t* cr, const Comparison& comparison, double Difference::*value, double tolerance,
                    const Difference& largest, const Rect& area, double fmin, double fmax, const char* unit,
                    const char* name)
{
    std::vector<double> frequency, difference;
    for (const Difference& d : comparison.differences) {
        frequency.push_back(d.frequency);
        difference.push_back(d.*value);
    }
    // A largest difference that is not finite would spoil the range, so it counts as 0 here and
    // gets no ring below.
    const double worst = std::isfinite(largest.*value) ? std::fabs(largest.*value) : 0.0;
    // The factor leaves a margin beyond the larger value, and 1e-9 keeps the range from collapsing
    // when both are 0. A tolerance of 0.5 and a worst of -2 give 2.4.
    const double reach = std::max({tolerance, worst, 1e-9}) * 1.2;
    const double step = niceStep(4.0 * reach);
    // Rounds up to a whole number of steps, so the edges fall on grid values: with a reach of 2.4,
    // a step of 1 would give -3 to 3.
    const double bound = std::ceil(reach / step) * step;
    const Panel panel{area, fmin, fmax, -bound, bound};
    drawFrequencyGrid(cr, panel, true);
    setColour(cr, 0.2, 0.6, 0.2, 0.12);
    // Cairo's y grows downwards, so the band starts at plus tolerance and its height is positive.
    cairo_rectangle(cr, area.left, panel.y(tolerance), area.width, panel.y(-tolerance) - panel.y(tolerance));
    cairo_fill(cr);
    drawValueGrid(cr, panel, step, unit);
    setColour(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 2.0);
    drawCurve(cr, panel, frequency.data(), difference.data(), frequency.size());
    if (std::isfinite(largest.*value)) {
        const double x = panel.x(largest.frequency), y = panel.y(largest.*value);
        cairo_set_line_width(cr, 1.5);
        // Otherwise the arc would be joined by a line to any current point left on the path.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, 5.0, 0.0, 2.0 * 3.141592653589793);
        cairo_stroke(cr);
    }
    drawFrame(cr, panel);
    setColour(cr, 0.15, 0.15, 0.15);
    drawText(cr, name, area.left + 8.0, area.top + 18.0, 13.0, 0.0, true);
}

}  // namespace

void drawComparisonPanels(cairo_t* cr, const Comparison& comparison, const Tolerance& tolerance, double left,
                          double top, double width, double fmin, double fmax)
{
    const Rect magnitude{left, top + kPanelGap, width, kPanelHeight};
    // Starts at top + 46 + 120 + 46, that is top + 212, and ends at top + 332.
    const Rect phase{left, magnitude.bottom() + kPanelGap, width, kPanelHeight};
    drawDifference(cr, comparison, &Difference::magnitudeDb, tolerance.magnitudeDb, comparison.largestMagnitude,
                   magnitude, fmin, fmax, "dB", "Magnitude difference (measured minus reference; shaded: the tolerance)");
    drawDifference(cr, comparison, &Difference::phaseDegrees, tolerance.phaseDegrees, comparison.largestPhase, phase,
                   fmin, fmax, "\xc2\xb0", "Phase difference");
}

}  // namespace vthost::analyze
