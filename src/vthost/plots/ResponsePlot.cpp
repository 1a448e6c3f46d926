/*
 * Lays out and paints the picture of a frequency response. The value ranges are worked out from
 * the data first, because the panels must be fixed before anything can be placed in them;
 * writePicture then runs the painting function on the surface. Points become Series, pairs of
 * arrays that drawCurve takes, and go on from back to front: grid, thin curves, reference,
 * combined response, marks, frame. A comparison makes the picture taller and moves the legend down
 * by the height of its panels.
 */
#include "vthost/plots/ResponsePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "params/ParamLayout.h"
#include "vthost/plots/ComparisonPanels.h"
#include "ui/BandColours.h"

namespace vthost::analyze {

namespace {

// Levels below this count as this when the range is chosen, so that a very deep notch does not
// squeeze the other curves flat. The curve itself is not changed and runs out of the panel there.
constexpr double kLowestDb = -120.0;
// Levels closer to 0 dB than this get no ring.
constexpr double kMarkedDb = 0.05;
// The distance between legend baselines, also added to the picture's height for the reference's
// row.
constexpr double kLegendLine = 21.0;

// Both vectors must have the same length, as drawing passes the size of frequency for both.
struct Series {
    std::vector<double> frequency;
    std::vector<double> value;
};

// One of the points' values (a member of ResponsePoint) against frequency.
Series seriesOf(const std::vector<ResponsePoint>& points, double ResponsePoint::*value)
{
    Series s;
    for (const ResponsePoint& p : points) {
        s.frequency.push_back(p.frequency);
        s.value.push_back(p.*value);
    }
    return s;
}

// The phase, broken where it wraps so that no line crosses the panel.
Series phases(const std::vector<ResponsePoint>& points)
{
    Series s;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // From 179 to -179 degrees is a jump of 358, taken as a wrap; a change of up to 180 is
        // drawn as a line.
        if (i > 0 && std::fabs(points[i].phaseDegrees - points[i - 1].phaseDegrees) > 180.0) {
            s.frequency.push_back(points[i].frequency);
            // drawCurve lifts the pen at a value that is not finite. The point itself follows, so
            // the next piece begins at it.
            s.value.push_back(std::numeric_limits<double>::quiet_NaN());
        }
        s.frequency.push_back(points[i].frequency);
        s.value.push_back(points[i].phaseDegrees);
    }
    return s;
}

// Bands count from 1 and the colour table from 0, so band must be at least 1.
void bandColour(cairo_t* cr, int band, double alpha = 1.0)
{
    const CanvasColour& c = tonvane::kBandColour[band - 1];
    setColour(cr, c.red, c.green, c.blue, alpha);
}

// Uses the colour, width and dash already set on the context.
void draw(cairo_t* cr, const Series& s, const Panel& panel)
{
    drawCurve(cr, panel, s.frequency.data(), s.value.data(), s.frequency.size());
}

// The range of group delays shown, in whole steps, 0 ms included.
void delayRange(const Analysis& analysis, double& low, double& high, double& step)
{
    // Starting both ends at 0 is what keeps 0 ms within the range.
    double lo = 0.0, hi = 0.0;
    auto take = [&](const std::vector<ResponsePoint>& points) {
        for (const ResponsePoint& p : points) {
            // A value that is not finite would spoil the bounds and the step worked out from them.
            if (!std::isfinite(p.groupDelayMs)) continue;
            lo = std::min(lo, p.groupDelayMs);
            hi = std::max(hi, p.groupDelayMs);
        }
    };
    take(analysis.combined.points);
    for (const BandAnalysis& b : analysis.bands) take(b.measured.points);
    // A flat delay has no span, and niceStep takes its logarithm, so it gets a small one.
    if (hi - lo < 1e-3) hi = lo + 1e-3;
    // Delays from -0.3 to 2.1 ms span 2.4, which gives a step of 0.5 and a range of -0.5 to 2.5.
    step = niceStep(hi - lo);
    low = std::floor(lo / step) * step;
    high = std::ceil(hi / step) * step;
    // Panel::y divides by the range, so it must not collapse.
    if (high - low < step) high = low + step;
}

// The range of levels shown: all curves within, in whole steps, 24 dB at least.
void levelRange(const Analysis& analysis, const Comparison* comparison, double fmin, double fmax, double& low,
                double& high, double& step)
{
    double lo = 0.0, hi = 0.0;
    auto take = [&](double f, double db) {
        // Curves may reach past the frequencies shown; what lies outside must not widen the axis.
        if (f < fmin || f > fmax || !std::isfinite(db)) return;
        db = std::max(db, kLowestDb);
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    };
    for (const ResponsePoint& p : analysis.combined.points) take(p.frequency, p.magnitudeDb);
    for (const BandAnalysis& b : analysis.bands)
        for (const ResponsePoint& p : b.measured.points) take(p.frequency, p.magnitudeDb);
    for (const PanelCurve& c : analysis.panel)
        for (std::size_t i = 0; i < c.frequency.size(); ++i) take(c.frequency[i], c.levelDb[i]);
    if (comparison != nullptr)
        for (const ResponsePoint& p : comparison->reference) take(p.frequency, p.magnitudeDb);
    const double span = hi - lo;
    // Coarser steps for wider spans keep the grid readable: 20 dB gets lines every 3, 40 dB every
    // 6, 80 dB every 12.
    step = span <= 27.0 ? 3.0 : span <= 54.0 ? 6.0 : 12.0;
    // Half a decibel of room keeps a curve off the edge. With levels from -4 to 6 the step is 3,
    // and -4.5 and 6.5 go outwards to -6 and 9.
    low = std::floor((lo - 0.5) / step) * step;
    high = std::ceil((hi + 0.5) / step) * step;
    // Grows by a step on both sides, so the ends stay multiples of step: -6 to 9 becomes -9 to 12,
    // then -12 to 15, which is 27 dB.
    while (high - low < 24.0) {
        low -= step;
        high += step;
    }
}

// A ring on the curve at p with its level beside it, above the curve for
// the highest level and below it for the lowest; none for a level that
// hardly leaves 0 dB (the flat part of a response).
void markLevel(cairo_t* cr, const Panel& panel, const ResponsePoint& p, bool above)
{
    // The negated test also turns away NaN. A level outside the panel is left out, since the ring
    // is not clipped as the curves are.
    if (!(std::fabs(p.magnitudeDb) >= kMarkedDb) || p.magnitudeDb < panel.ylow || p.magnitudeDb > panel.yhigh)
        return;
    const double x = panel.x(p.frequency), y = panel.y(p.magnitudeDb);
    setColour(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 1.5);
    // Starts the ring afresh, so that no line runs to it from an earlier current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, 5.0, 0.0, 2.0 * 3.141592653589793);
    cairo_stroke(cr);
    // In the right quarter of the panel the text ends left of the ring instead of starting right
    // of it, so that it does not run off the picture.
    const double align = x > panel.area.left + 0.75 * panel.area.width ? 1.0 : 0.0;
    drawText(cr, describeLevel(p), x + (align > 0.5 ? -8.0 : 8.0), above ? y - 9.0 : y + 19.0, 12.0, align, true);
}

// "+0.53 dB at 1020 Hz", "-3.2° at 1100 Hz".
std::string differenceAt(double value, const char* unit, double frequency)
{
    char text[64];
    // Three significant digits with a sign, and the frequency in whole hertz: 0.5312 at 1019.6
    // becomes "+0.531 dB at 1020 Hz".
    std::snprintf(text, sizeof text, "%+.3g %s at %.0f Hz", value, unit, frequency);
    return text;
}

// Writes one row after another, y being the baseline of the current row. A row for something
// absent takes no space, except that a disabled band keeps its row.
void drawLegend(cairo_t* cr, const Analysis& analysis, const Comparison* comparison, double left, double top)
{
    double y = top;
    // Reads y by reference, so a sample lands on whichever row is current, in the colour set just
    // before the call.
    auto swatch = [&](double width, bool dashed) {
        cairo_set_line_width(cr, width);
        if (dashed) {
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0.0);
        }
        // Raised above the baseline to run through the middle of the letters.
        cairo_move_to(cr, left, y - 4.5);
        cairo_line_to(cr, left + 34.0, y - 4.5);
        cairo_stroke(cr);
        // The dash stays on the context until cleared, and later lines would come out dashed.
        cairo_set_dash(cr, nullptr, 0, 0.0);
    };
    setColour(cr, 0.0, 0.0, 0.0);
    swatch(3.0, false);
    setColour(cr, 0.1, 0.1, 0.1);
    drawText(cr, "All enabled bands together (measured): highest " + describeLevel(analysis.highest) +
                     ", lowest " + describeLevel(analysis.lowest),
             left + 44.0, y, 13.0, 0.0, true);
    y += kLegendLine;
    for (int band = 1; band <= kBandCount; ++band) {
        const BandValues& v = analysis.settings[std::size_t(band - 1)];
        // Stays null for a band without a measurement of its own; the row then leaves out the
        // extreme.
        const BandAnalysis* alone = nullptr;
        for (const BandAnalysis& b : analysis.bands)
            if (b.band == band) alone = &b;
        bandColour(cr, band);
        if (v.enabled) swatch(2.0, false);
        // The text of a disabled band is grey, and it gets no line sample.
        setColour(cr, v.enabled ? 0.1 : 0.5, v.enabled ? 0.1 : 0.5, v.enabled ? 0.1 : 0.5);
        std::string text = "Band " + std::to_string(band) + ": " + (v.enabled ? "" : "off; ") + describeBand(v);
        if (alone != nullptr) text += "; alone, extreme " + describeLevel(alone->measured.extreme);
        drawText(cr, text, left + 44.0, y, 13.0);
        y += kLegendLine;
    }
    if (!analysis.panel.empty()) {
        setColour(cr, 0.3, 0.3, 0.3);
        swatch(1.5, true);
        setColour(cr, 0.1, 0.1, 0.1);
        char text[100];
        std::snprintf(text, sizeof text, "Dashed: the panel's own curves as the plug-in drew them (its axis: 0 to %.0f Hz)",
                      tonvane::kTopFrequency);
        drawText(cr, text, left + 44.0, y, 13.0);
        y += kLegendLine;
    }
    if (comparison != nullptr) {
        setColour(cr, 0.45, 0.45, 0.45);
        swatch(2.0, true);
        setColour(cr, 0.1, 0.1, 0.1);
        const Difference& m = comparison->largestMagnitude;
        const Difference& p = comparison->largestPhase;
        // The two largest differences are found separately, so each is given with its own
        // frequency.
        drawText(cr, "Dashed grey: the reference " + comparison->name + "; largest differences " +
                         differenceAt(m.magnitudeDb, "dB", m.frequency) + ", " +
                         differenceAt(p.phaseDegrees, "\xc2\xb0", p.frequency),
                 left + 44.0, y, 13.0);
    }
}

// The reference's curve, dashed grey.
void drawReference(cairo_t* cr, const Series& s, const Panel& panel)
{
    // Sets its own colour and width, so whatever is drawn next has to set them again.
    setColour(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 2.0);
    const double dash[] = {7.0, 5.0};
    cairo_set_dash(cr, dash, 2, 0.0);
    drawCurve(cr, panel, s.frequency.data(), s.value.data(), s.frequency.size());
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

}  // namespace

bool writeResponsePlot(const Analysis& analysis, const std::string& title, const std::string& path,
                       PictureKind kind, std::string& error, LowerPanel lower, const Comparison* comparison,
                       const Tolerance& tolerance)
{
    // With a single point fmin would equal fmax, and Panel::x would divide by log(1), which is 0.
    if (analysis.combined.points.size() < 2) {
        error = "a plot needs two frequencies at least";
        return false;
    }
    // Taking the first and last points as the limits relies on the points being in rising order of
    // frequency.
    const double fmin = analysis.combined.points.front().frequency;
    const double fmax = analysis.combined.points.back().frequency;
    // Of the 130 taken off the width, 90 lie on the left, where the value labels go, and 40 on the
    // right.
    const Rect magnitudeArea{90.0, 64.0, kPlotWidth - 130.0, 470.0};
    const Rect lowerArea{90.0, 580.0, kPlotWidth - 130.0, 150.0};
    // The two zeros are replaced by levelRange before the panel is used.
    Panel magnitude{magnitudeArea, fmin, fmax, 0.0, 0.0};
    double step = 6.0;
    levelRange(analysis, comparison, fmin, fmax, magnitude.ylow, magnitude.yhigh, step);
    const bool delay = lower == LowerPanel::GroupDelay;
    // The phase has a fixed range with lines every 90 degrees; for the group delay both are
    // replaced from the data.
    Panel below{lowerArea, fmin, fmax, -180.0, 180.0};
    double belowStep = 90.0;
    if (delay) delayRange(analysis, below.ylow, below.yhigh, belowStep);
    // Used for the bands, the reference and the combined response alike, so that the lower panel
    // shows one quantity throughout.
    auto lowerSeries = [&](const std::vector<ResponsePoint>& points) {
        return delay ? seriesOf(points, &ResponsePoint::groupDelayMs) : phases(points);
    };
    // The panels, and a line of the legend for the reference.
    const double added = comparison != nullptr ? kComparisonPanelsHeight : 0.0;
    const int height = kPlotHeight + int(added) + (comparison != nullptr ? int(kLegendLine) : 0);

    // The function runs before writePicture returns, so capturing the locals by reference holds.
    return writePicture(path, kind, kPlotWidth, height, [&](cairo_t* cr) {
        setColour(cr, 0.05, 0.05, 0.05);
        drawText(cr, title, magnitudeArea.left, 34.0, 17.0, 0.0, true);

        drawFrequencyGrid(cr, magnitude, true);
        drawValueGrid(cr, magnitude, step, "dB");
        // Caps and joins stay set for the curves of both panels.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (const PanelCurve& c : analysis.panel) {
            bandColour(cr, c.band, 0.9);
            cairo_set_line_width(cr, 1.5);
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0.0);
            drawCurve(cr, magnitude, c.frequency.data(), c.levelDb.data(), c.frequency.size());
            cairo_set_dash(cr, nullptr, 0, 0.0);
        }
        for (const BandAnalysis& b : analysis.bands) {
            bandColour(cr, b.band);
            cairo_set_line_width(cr, 2.0);
            draw(cr, seriesOf(b.measured.points, &ResponsePoint::magnitudeDb), magnitude);
        }
        if (comparison != nullptr)
            drawReference(cr, seriesOf(comparison->reference, &ResponsePoint::magnitudeDb), magnitude);
        setColour(cr, 0.0, 0.0, 0.0);
        // Drawn after the other curves and thicker, so that it stays visible where they coincide.
        cairo_set_line_width(cr, 3.0);
        draw(cr, seriesOf(analysis.combined.points, &ResponsePoint::magnitudeDb), magnitude);
        markLevel(cr, magnitude, analysis.highest, true);
        markLevel(cr, magnitude, analysis.lowest, false);
        // Drawn after the curves, so that the border covers their clipped ends.
        drawFrame(cr, magnitude);
        setColour(cr, 0.15, 0.15, 0.15);
        drawText(cr, "Magnitude", magnitudeArea.left + 8.0, magnitudeArea.top + 18.0, 13.0, 0.0, true);

        drawFrequencyGrid(cr, below, true);
        drawValueGrid(cr, below, belowStep, delay ? "ms" : "\xc2\xb0");
        for (const BandAnalysis& b : analysis.bands) {
            bandColour(cr, b.band);
            cairo_set_line_width(cr, 1.5);
            draw(cr, lowerSeries(b.measured.points), below);
        }
        if (comparison != nullptr) drawReference(cr, lowerSeries(comparison->reference), below);
        setColour(cr, 0.0, 0.0, 0.0);
        cairo_set_line_width(cr, 2.5);
        draw(cr, lowerSeries(analysis.combined.points), below);
        drawFrame(cr, below);
        setColour(cr, 0.15, 0.15, 0.15);
        drawText(cr, delay ? "Group delay" : "Phase", lowerArea.left + 8.0, lowerArea.top + 18.0, 13.0, 0.0, true);

        if (comparison != nullptr)
            drawComparisonPanels(cr, *comparison, tolerance, lowerArea.left, lowerArea.bottom(), lowerArea.width, fmin,
                                 fmax);
        // The lower panel ends at 730, so the legend's first baseline is at 778, or at 1110 below
        // the comparison panels.
        drawLegend(cr, analysis, comparison, magnitudeArea.left, lowerArea.bottom() + added + 48.0);
    }, error);
}

}  // namespace vthost::analyze
