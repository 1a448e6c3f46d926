/*
 * Reads the band curves out of a recording in two passes. The first finds the plot frame, which
 * fixes the vertical scale; the second takes the strokes that have both a curve's shape and a
 * band's colour, and converts their points to Hz and dB.
 */
#include "vthost/analyze/PanelCurves.h"

#include <optional>

#include "vthost/cli/ParamOptions.h"
#include "params/ParamLayout.h"
#include "ui/BandColours.h"

namespace vthost::analyze {

namespace {

using hostsim::drawing::PathSegment;

bool sameColour(const CanvasColour& a, const CanvasColour& b)
{
    // Exact comparison, with no tolerance: a stroke whose colour differs in the last bit belongs
    // to no band and is dropped.
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A curve is a row of sub-paths of one move and one line each, joined end to start.
bool isCurve(const std::vector<PathSegment>& segments)
{
    // Four segments are two lines, the least that counts; a single straight line is no curve.
    if (segments.size() < 4 || segments.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < segments.size(); i += 2)
        if (segments[i].kind != PathSegment::Kind::Move || segments[i + 1].kind != PathSegment::Kind::Line)
            return false;
    return true;
}

}  // namespace

std::vector<PanelCurve> panelCurves(const hostsim::drawing::Recording& recording)
{
    // The last rectangle recorded wins when there are several.
    std::optional<CanvasRect> frame;
    for (const hostsim::drawing::RecordedStroke& stroke : recording.strokes)
        for (const PathSegment& s : stroke.segments)
            if (s.kind == PathSegment::Kind::Rectangle) frame = s.rect;
    // Written as a negation so that a NaN height is refused too; a zero height would divide by
    // zero in dbPerPixel.
    if (!frame || !(frame->height > 0.0f)) return {};

    const double fullScaleDb = boostFullScaleDb();
    // Panel y grows downwards, hence middle - y below. With a frame at top 10, height 100 and a
    // full scale of 20 dB, middle is 60 and a pixel 0.4 dB, so y = 35 reads as +10 dB.
    const double middle = double(frame->top) + double(frame->height) / 2.0;
    const double dbPerPixel = fullScaleDb / (double(frame->height) / 2.0);
    std::vector<PanelCurve> curves;
    for (const hostsim::drawing::RecordedStroke& stroke : recording.strokes) {
        if (!isCurve(stroke.segments)) continue;
        PanelCurve curve;
        curve.colour = stroke.colour;
        for (int b = 0; b < tonvane::kBandCount; ++b)
            if (sameColour(stroke.colour, tonvane::kBandColour[b])) curve.band = b + 1;
        // The grid is drawn in the theme's colour, which is no band's.
        if (curve.band == 0) continue;
        // Four segments give three points: the first move, then the ends of the lines at 1 and 3.
        // The later moves are skipped as repeats. isCurve's minimum keeps points - 1 above zero
        // for the division.
        const std::size_t points = stroke.segments.size() / 2 + 1;
        for (std::size_t j = 0; j < points; ++j) {
            const CanvasPoint& p = j == 0 ? stroke.segments[0].point : stroke.segments[2 * j - 1].point;
            curve.frequency.push_back(tonvane::kTopFrequency * double(j) / double(points - 1));
            curve.levelDb.push_back((middle - double(p.y)) * dbPerPixel);
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace vthost::analyze
