/*
 * Rebuilds what a draw put on the surface from the host's recording, and checks it against an
 * independent calculation of the graph. pictureSince reduces a range of operations to strokes and
 * texts relative to a corner. Two such pictures can be compared with each other, or one can be
 * checked against the band values and the theme. Stroke order matters throughout: the grid, then
 * one curve per enabled band in band order, then the frame. Counts are checked before elements are
 * indexed, and mismatches are reported to the case context.
 */
#include "vthost/validate/oracles/GraphChecks.h"

#include <cmath>
#include <cstdio>

#include "vthost/validate/oracles/EffectFacts.h"

namespace vthost::validate {

namespace {

using hostsim::drawing::DrawCall;
using hostsim::drawing::PathSegment;
using hostsim::drawing::Recording;

constexpr long double kPi = 3.141592653589793238462643383279502884L;

bool sameColour(const CanvasColour& a, const CanvasColour& b)
{
    // Compared exactly, without a tolerance; a NaN component never matches.
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::string colourText(const CanvasColour& c)
{
    char text[80];
    std::snprintf(text, sizeof text, "(%.7g, %.7g, %.7g, %.7g)", c.red, c.green, c.blue, c.alpha);
    return text;
}

std::string pointText(float x, float y)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%g, %g)", x, y);
    return text;
}

// Compares only what the kind uses: the rectangle for Rectangle, the point for the others. The
// other member may hold anything.
bool sameSegment(const PathSegment& a, const PathSegment& b)
{
    if (a.kind != b.kind) return false;
    if (a.kind == PathSegment::Kind::Rectangle)
        return a.rect.left == b.rect.left && a.rect.top == b.rect.top && a.rect.width == b.rect.width &&
               a.rect.height == b.rect.height;
    return a.point.x == b.point.x && a.point.y == b.point.y;
}

// Shifts both the point and the rectangle whatever the kind is. The unused one ends up with
// meaningless coordinates, which sameSegment ignores.
PathSegment relative(PathSegment s, CanvasPoint corner)
{
    s.point.x -= corner.x;
    s.point.y -= corner.y;
    s.rect.left -= corner.x;
    s.rect.top -= corner.y;
    return s;
}

// A curve point's y from an independent evaluation of the band's response.
long double curveY(const PeakSection& section, int point)
{
    // Runs from 0 at point 0 to pi at point 127, the last one.
    const long double w = kPi * point / (facts::kResponsePoints - 1);
    long double magnitude = magnitudeAt(section, w);
    // Written as a negated comparison so that a NaN is replaced as well. The floor also keeps the
    // logarithm finite; it equals -80 dB, far below the visible range.
    if (!(magnitude > 0.0001L)) magnitude = 0.0001L;
    const long double level = 20.0L * std::log10(magnitude);
    // 0 dB lies at y 110, and a factor of 4 in magnitude spans 90 pixels: magnitude 4 gives 20,
    // and 0.25 gives 200.
    return 110.0L - level * 90.0L / (20.0L * std::log10(4.0L));
}

// Cuts y to a whole pixel and holds it between 21 and 198, just inside the frame: 20.9 becomes 21,
// 150.7 becomes 150 and 199.2 becomes 198.
int heldY(long double y)
{
    const long double t = std::trunc(y);
    return t <= 20 ? facts::kCurveTop : t >= 199 ? facts::kCurveBottom : int(t);
}

void checkCurve(CaseContext& context, const DrawnStroke& stroke, const BandValues& band, int k,
                const std::string& what)
{
    const std::string name = what + ": band " + std::to_string(k + 1) + "'s curve";
    // Each of the 127 lines between neighbouring points has its own move, hence 254 segments. The
    // loop below indexes by that number, so a different count ends the check here.
    if (!context.check(stroke.segments.size() == std::size_t(2 * (facts::kResponsePoints - 1)),
                       name + " has " + std::to_string(stroke.segments.size()) + " segments, not 254"))
        return;
    const PeakSection section =
        designPeak(facts::kGraphTopFrequency, band.frequency, band.bandwidth, band.boostCut);
    int wrong = 0;
    // Line j joins points j - 1 and j, so an inner point is checked twice, as the end of one line
    // and the start of the next.
    for (int j = 1; j < facts::kResponsePoints; ++j) {
        const PathSegment& move = stroke.segments[std::size_t(2 * (j - 1))];
        const PathSegment& line = stroke.segments[std::size_t(2 * (j - 1) + 1)];
        if (move.kind != PathSegment::Kind::Move || line.kind != PathSegment::Kind::Line) {
            // Reported only if nothing was wrong before, so a curve of the wrong shape does not
            // flood the log; the count still grows.
            if (wrong++ == 0) context.fail(name + ": segment " + std::to_string(j) + " is not a move and a line");
            continue;
        }
        for (int end = 0; end < 2; ++end) {
            const int point = j - 1 + end;
            const CanvasPoint p = end == 0 ? move.point : line.point;
            // Integer division cuts the fraction: point 1 lands at 21 + 1 = 22, and point 127 at
            // 21 + 198 = 219, the right edge.
            const float x = float(facts::kCurveLeft + 200 * point / facts::kResponsePoints);
            // At the top frequency numerator and denominator vanish at the last point: its value is rounding.
            const bool undefined = point == facts::kResponsePoints - 1 && band.frequency >= facts::kGraphTopFrequency;
            const long double y = curveY(section, point);
            // The effect computes in double, and the response near 0 Hz of a
            // band near 1 Hz cancels badly: where y lies within 1e-4 of a
            // whole pixel, either side of it is right.
            const bool yOk = undefined ? p.y >= facts::kCurveTop && p.y <= facts::kCurveBottom
                                       : p.y == float(heldY(y)) || p.y == float(heldY(y - 1e-4L)) ||
                                             p.y == float(heldY(y + 1e-4L));
            // The first three misplaced ends are reported one by one; beyond that only the total
            // follows after the loop.
            if ((p.x != x || !yOk) && wrong++ < 3)
                context.fail(name + ": point " + std::to_string(point) + " at " + pointText(p.x, p.y) + ", not at (" +
                             std::to_string(int(x)) + ", " + std::to_string(heldY(y)) + ")");
        }
    }
    if (wrong > 3) context.fail(name + ": " + std::to_string(wrong) + " points in all are misplaced");
}

}  // namespace

// Works on any tail of a recording and copies the segments, so the picture does not depend on the
// recording's later growth. from must not exceed the number of operations, or the count at the end
// would wrap around.
Picture pictureSince(const Recording& recording, std::size_t from, CanvasPoint corner)
{
    Picture picture;
    picture.firstOperation = from;
    for (std::size_t i = from; i < recording.operations.size(); ++i) {
        const auto& op = recording.operations[i];
        // A stroke counts only if its call answered 0 and has an entry in the strokes list; a
        // negative index means there is none.
        if (op.call == DrawCall::StrokeWithPen && op.result == 0 && op.index >= 0) {
            const auto& s = recording.strokes[std::size_t(op.index)];
            DrawnStroke stroke{s.colour, s.width, {}};
            for (const PathSegment& segment : s.segments) stroke.segments.push_back(relative(segment, corner));
            picture.strokes.push_back(std::move(stroke));
        } else if (op.call == DrawCall::PaintText && op.index >= 0) {
            const auto& t = recording.texts[std::size_t(op.index)];
            picture.texts.push_back({t.text, t.face, t.size, t.colour,
                                     CanvasPoint{t.origin.x - corner.x, t.origin.y - corner.y}, t.alignment});
        }
    }
    picture.operations = recording.operations.size() - from;
    return picture;
}

// Compares strokes and texts in order. firstOperation and operations are left out, so the same
// graph drawn at another place in the recording, or with a different number of calls, still
// matches.
bool samePicture(const Picture& a, const Picture& b)
{
    if (a.strokes.size() != b.strokes.size() || a.texts.size() != b.texts.size()) return false;
    for (std::size_t i = 0; i < a.strokes.size(); ++i) {
        const DrawnStroke &s = a.strokes[i], &t = b.strokes[i];
        if (!sameColour(s.colour, t.colour) || s.width != t.width || s.segments.size() != t.segments.size()) return false;
        for (std::size_t k = 0; k < s.segments.size(); ++k)
            if (!sameSegment(s.segments[k], t.segments[k])) return false;
    }
    for (std::size_t i = 0; i < a.texts.size(); ++i) {
        const DrawnText &s = a.texts[i], &t = b.texts[i];
        if (s.text != t.text || s.face != t.face || s.size != t.size || !sameColour(s.colour, t.colour) ||
            s.origin.x != t.origin.x || s.origin.y != t.origin.y || s.alignment != t.alignment)
            return false;
    }
    return true;
}

std::string describePicture(const Picture& picture)
{
    return std::to_string(picture.strokes.size()) + " strokes and " + std::to_string(picture.texts.size()) + " texts";
}

// The picture must be taken relative to the control's corner, because the expected coordinates
// below are.
void checkGraph(CaseContext& context, const Picture& picture, const Bands& bands,
                const hostsim::drawing::OverlayTheme& theme, const std::string& what)
{
    // Holds band indices in ascending order, so stroke 1 + c belongs to band enabled[c]. With the
    // first and third bands on there are four strokes: grid, first band, third band, frame.
    std::vector<int> enabled;
    for (int k = 0; k < facts::kBandCount; ++k)
        if (bands[std::size_t(k)].on) enabled.push_back(k);
    // Past this check there are at least two strokes, so front and back exist and are different,
    // and all seven labels can be indexed.
    if (!context.check(picture.strokes.size() == enabled.size() + 2 && picture.texts.size() == facts::kLabelCount,
                       what + ": drew " + describePicture(picture) + ", not " + std::to_string(enabled.size() + 2) +
                           " strokes (grid, a curve per enabled band, frame) and 7 labels"))
        return;
    // Every stroke, the curves included, takes its width from the theme; only the colour varies.
    const auto checkPen = [&](const DrawnStroke& s, const CanvasColour& colour, const std::string& name) {
        context.check(sameColour(s.colour, colour) && s.width == theme.strokeWidth,
                      what + ": the " + name + " is drawn in " + colourText(s.colour) + " at width " +
                          std::to_string(s.width) + ", not " + colourText(colour) + " at " +
                          std::to_string(theme.strokeWidth));
    };

    const DrawnStroke& grid = picture.strokes.front();
    checkPen(grid, theme.foreground, "grid");
    std::vector<PathSegment> gridWanted;
    // The quarter lines: 32 gives x = 50 + 20 = 70 and y = 45 + 20 = 65. Each step adds a vertical
    // line and then a horizontal one, and the effect must draw them in that order.
    for (int i : {32, 64, 96}) {
        const float x = float(double(i) / 128.0 * 200.0 + 20.0), y = float(double(i) / 128.0 * 180.0 + 20.0);
        gridWanted.push_back({PathSegment::Kind::Move, {x, 20.0f}, {}});
        gridWanted.push_back({PathSegment::Kind::Line, {x, 199.0f}, {}});
        gridWanted.push_back({PathSegment::Kind::Move, {20.0f, y}, {}});
        gridWanted.push_back({PathSegment::Kind::Line, {219.0f, y}, {}});
    }
    bool gridOk = grid.segments.size() == gridWanted.size();
    // A wrong segment count leaves gridOk false, which keeps the loop from reading past the end.
    for (std::size_t i = 0; gridOk && i < gridWanted.size(); ++i) gridOk = sameSegment(grid.segments[i], gridWanted[i]);
    context.check(gridOk, what + ": the grid is not the lines at x 70, 120, 170 and y 65, 110, 155");

    for (std::size_t c = 0; c < enabled.size(); ++c) {
        const int k = enabled[c];
        const DrawnStroke& curve = picture.strokes[1 + c];
        checkPen(curve, facts::kBandColours[std::size_t(k)], "curve of band " + std::to_string(k + 1));
        checkCurve(context, curve, bands[std::size_t(k)], k, what);
    }

    const DrawnStroke& frame = picture.strokes.back();
    checkPen(frame, theme.foreground, "frame");
    // Left, top, width and height, not two corners: the right edge is at 220 and the bottom at
    // 200. The empty point is not compared.
    const PathSegment frameWanted{PathSegment::Kind::Rectangle, {}, {20.0f, 20.0f, 200.0f, 180.0f}};
    context.check(frame.segments.size() == 1 && sameSegment(frame.segments[0], frameWanted),
                  what + ": the frame is not the rectangle 20, 20, 200 x 180");

    // The five level labels are 45 pixels apart like the horizontal grid lines, each 5 below its
    // level: 0 dB lies at y 110 and its label at 115. The two frequency labels share y 220.
    const float origins[facts::kLabelCount][2] = {{265, 25}, {265, 70}, {265, 115}, {265, 160},
                                                  {265, 205}, {15, 220}, {200, 220}};
    for (int i = 0; i < facts::kLabelCount; ++i) {
        const DrawnText& t = picture.texts[std::size_t(i)];
        const int32_t alignment = i < 5 ? 2 : 0;
        context.check(t.text == facts::kLabels[std::size_t(i)] && t.origin.x == origins[i][0] &&
                          t.origin.y == origins[i][1] && t.alignment == alignment,
                      what + ": label " + std::to_string(i + 1) + " is \"" + t.text + "\" at " +
                          pointText(t.origin.x, t.origin.y) + " aligned " + std::to_string(t.alignment) + ", not \"" +
                          facts::kLabels[std::size_t(i)] + "\" at " + pointText(origins[i][0], origins[i][1]));
        // Checked apart from text and position, so a wrong font or colour is reported on its own.
        context.check(t.face == "Geneva" && t.size == 10.0f && sameColour(t.colour, theme.foreground),
                      what + ": label " + std::to_string(i + 1) + " is painted in " + t.face + " " +
                          std::to_string(t.size) + " " + colourText(t.colour));
    }
}

}  // namespace vthost::validate
