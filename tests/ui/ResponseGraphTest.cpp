// The graph as the drawing service recorded it: grid, labels, curves and
// frame, their geometry, colours, widths and stacking order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "UiTestSupport.h"
#include "dsp/BandDesign.h"
#include "ui/GraphGeometry.h"
#include "ui/ResponseCurve.h"
#include "ui/ResponseGraph.h"

namespace {

using namespace ui_test;
using tonvane::kBandColour;
using tonvane::kResponsePoints;

// What the host's operations were, in order, keeping only the strokes that
// drew and the texts that painted: 'G'rid, 'T'ext, '1' to '3' for a band's
// curve, 'F'rame.
std::string stackingOrder(const Recording& r)
{
    // op.index leads into the strokes or texts of the recording. An operation with a negative
    // index left no entry there, so it adds no letter and cannot be looked up.
    std::string order;
    for (const Operation& op : r.operations) {
        if (op.call == DrawCall::PaintText && op.index >= 0) {
            order += 'T';
        } else if (op.call == DrawCall::StrokeWithPen && op.result == ErrNone && op.index >= 0) {
            const RecordedStroke& s = r.strokes[std::size_t(op.index)];
            // The shape is tested before the colour because the frame and the grid are both
            // stroked in the theme colour. Only the frame is a single rectangle segment; testing
            // colour first would turn every 'F' into a 'G'.
            if (s.segments.size() == 1 && s.segments[0].kind == PathSegment::Kind::Rectangle)
                order += 'F';
            else if (sameColour(s.colour, kThemeColour))
                order += 'G';
            else
                for (int k = 0; k < 3; ++k)
                    if (sameColour(s.colour, kBandColour[k])) order += char('1' + k);
        }
    }
    return order;
}

// The curve's y at a level, from an independent evaluation: truncated toward
// zero and held within 21 ... 198.
int expectedY(long double levelDb)
{
    // Full scale is 20 log10 4, about 12.04 dB, and takes the 90 pixels from the zero line at y
    // 110 to the plot's top at y 20. A level of +6.02 dB is half of that, 45 pixels up, at y 65.
    const long double fullScale = 20.0L * std::log10(4.0L);
    const long double y = 110.0L - levelDb * 90.0L / fullScale;
    const long double truncated = std::trunc(y);
    // The limits apply after truncation: +12.04 dB gives 20 and is held at 21, while -12.04 dB
    // gives 200 and is held at 198.
    return truncated <= 20 ? 21 : truncated >= 199 ? 198 : int(truncated);
}

// Works from the band's settings rather than from designed coefficients, so a mistake in the
// coefficient design shows up as well as one in the evaluation or the drawing.
long double levelDb(double frequency, double bandwidth, double boostCut, int point)
{
    // The Regalia-Mitra peaking section, H = (1 + G)/2 + (1 - G)/2 A(z), in long double.
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    // The gain at the band's centre is 4 to the power boostCut / 100: +100 gives 4, +50 gives 2, 0
    // gives 1 and -100 gives 1/4.
    const long double G = std::pow(4.0L, boostCut / 100.0L);
    const long double t = std::tan(pi * bandwidth / 200.0L);
    // 21609 Hz stands at w = pi, and higher frequencies are held there. For 5000 Hz the centre
    // falls at 5000 / 21609 * 127 = 29.4 points, which is why the tests look for the peak at point
    // 29.
    const long double c = std::cos(pi * std::min(frequency, 21609.0) / 21609.0L);
    const long double a2 = (1 - t) / (1 + t), a1 = -2 * c / (1 + t);
    const long double w = pi * point / 127;
    const C z1 = std::polar(1.0L, -w), z2 = std::polar(1.0L, -2 * w);
    // The numerator has the denominator's coefficients in reverse, so the magnitude stays 1 and
    // only the phase turns. At w = 0 the allpass is 1, which makes h equal 1; at the centre it is
    // -1, which makes h equal G.
    const C allpass = (a2 + a1 * z1 + z2) / (1.0L + a1 * z1 + a2 * z2);
    const C h = (1 + G) / 2 + (1 - G) / 2 * allpass;
    // The floor of 0.0001 keeps the logarithm finite and limits the level to -80 dB.
    return 20 * std::log10(std::max(std::abs(h), 0.0001L));
}

// Finds a band's curve by its colour rather than by its position in the recording, so the helpers
// work whichever other bands are enabled.
class ResponseGraphTest : public GraphTest {
protected:
    // The strokes drawn in a band's colour.
    std::vector<const RecordedStroke*> curveStrokes(int k) const
    {
        // The pointers lead into the recording itself, to be used before another draw adds strokes
        // to it.
        std::vector<const RecordedStroke*> found;
        for (const RecordedStroke& s : recording().strokes)
            if (sameColour(s.colour, kBandColour[k])) found.push_back(&s);
        return found;
    }

    std::vector<Point> onlyCurve(int k)
    {
        const auto strokes = curveStrokes(k);
        EXPECT_EQ(strokes.size(), 1u) << "band " << k + 1;
        // A helper that returns a value cannot use ASSERT, so a wrong stroke count returns no
        // points, and the caller's own ASSERT on the number of points ends the test.
        if (strokes.size() != 1) return {};
        // Each step between neighbouring points is a move and a line of its own, hence two
        // segments for every point but the first.
        EXPECT_EQ(strokes[0]->segments.size(), 2u * (kResponsePoints - 1));
        return curvePoints(*strokes[0]);
    }
};

TEST_F(ResponseGraphTest, DefaultSettingsDrawGridLabelsBandOneAndFrame)
{
    ASSERT_EQ(draw(), ErrNone);
    EXPECT_EQ(block().eventOutFlags, 1u);
    EXPECT_EQ(stackingOrder(recording()), "GTTTTTTT1F");
    // The labels are texts, not strokes, which leaves the grid, one curve and the frame.
    EXPECT_EQ(recording().strokes.size(), 3u);
    for (const RecordedStroke& s : recording().strokes) EXPECT_EQ(s.width, kThemeWidth);
}

TEST_F(ResponseGraphTest, GridLinesAndFrame)
{
    disableAllBands();
    ASSERT_EQ(draw(), ErrNone);
    EXPECT_EQ(stackingOrder(recording()), "GTTTTTTTF");
    ASSERT_EQ(recording().strokes.size(), 2u);

    const RecordedStroke& grid = recording().strokes[0];
    EXPECT_TRUE(sameColour(grid.colour, kThemeColour));
    EXPECT_EQ(grid.width, kThemeWidth);
    // Each pass: a vertical line at x from 20 to 199, a horizontal one at y from 20 to 219.
    const std::vector<Point> expected = {
        {70, 20}, {70, 199}, {20, 65}, {219, 65},   {120, 20}, {120, 199},
        {20, 110}, {219, 110}, {170, 20}, {170, 199}, {20, 155}, {219, 155},
    };
    // The lines divide the 200 by 180 plot into quarters: x steps by 50 from 20, y by 45. The
    // sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(grid.segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PathSegment& s = grid.segments[i];
        EXPECT_EQ(s.kind, i % 2 == 0 ? PathSegment::Kind::Move : PathSegment::Kind::Line) << i;
        EXPECT_EQ((Point{relativeX(s.point.x), relativeY(s.point.y)}), expected[i]) << "segment " << i;
    }

    const RecordedStroke& frame = recording().strokes[1];
    EXPECT_TRUE(sameColour(frame.colour, kThemeColour));
    EXPECT_EQ(frame.width, kThemeWidth);
    ASSERT_EQ(frame.segments.size(), 1u);
    ASSERT_EQ(frame.segments[0].kind, PathSegment::Kind::Rectangle);
    // The frame reaches x 220 and y 200, one pixel beyond the ends of the grid lines at 219 and
    // 199.
    const CanvasRect& rect = frame.segments[0].rect;
    EXPECT_EQ(rect.left, float(kLeft + 20));
    EXPECT_EQ(rect.top, float(kTop + 20));
    EXPECT_EQ(rect.width, 200.0f);
    EXPECT_EQ(rect.height, 180.0f);
}

TEST_F(ResponseGraphTest, FlatBandRunsAlongTheZeroDecibelLine)
{
    // With no boost G is 1 and the allpass term drops out, so the level is 0 dB at any frequency
    // and bandwidth. Because y is truncated, a level slightly too high would show as 109.
    setBand(0, true, 1000, 20, 0);
    ASSERT_EQ(draw(), ErrNone);
    const std::vector<Point> points = onlyCurve(0);
    ASSERT_EQ(points.size(), std::size_t(kResponsePoints));
    EXPECT_EQ(points.front(), (Point{21, 110}));
    EXPECT_EQ(points.back(), (Point{219, 110}));
    for (const Point& p : points) EXPECT_EQ(p.y, 110) << "at x " << p.x;
}

TEST_F(ResponseGraphTest, CurveXPositions)
{
    setBand(0, true, 1000, 20, 0);
    ASSERT_EQ(draw(), ErrNone);
    const std::vector<Point> points = onlyCurve(0);
    ASSERT_EQ(points.size(), std::size_t(kResponsePoints));
    // The positions fit 21 + j * 200 / 128, truncated: point 1 is 22.56 and gives 22, point 7 is
    // 31.94 and gives 31, point 127 is 219.44 and gives 219.
    const int first[] = {21, 22, 24, 25, 27, 28, 30, 31};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(points[std::size_t(j)].x, first[j]) << "point " << j;
    EXPECT_EQ(points[125].x, 216);
    EXPECT_EQ(points[126].x, 217);
    EXPECT_EQ(points[127].x, 219);
    // Every step is one or two pixels to the right.
    for (std::size_t j = 1; j < points.size(); ++j) {
        EXPECT_GE(points[j].x - points[j - 1].x, 1) << j;
        EXPECT_LE(points[j].x - points[j - 1].x, 2) << j;
    }
}

// One boost or cut with the y expected at its extreme, measured from the control's corner with y
// growing downward.
struct HeldCase {
    double boostCut;
    int peakY;  // y of point 29
};

TEST_F(ResponseGraphTest, BandAt5000HertzIsHeldOffTheFrame)
{
    // +100 reaches the plot's top edge at point 29 and is held one pixel
    // below it; -100 one pixel above the bottom; +50 lies on the upper grid line.
    const HeldCase cases[] = {{100, 21}, {-100, 198}, {50, 65}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "boost/cut " << c.boostCut);
        disableAllBands();
        setBand(1, true, 5000, 20, c.boostCut);
        // The recording keeps growing from one draw to the next, so each case counts from here:
        // the grid is at before, the curve at before + 1 and the frame at before + 2.
        const std::size_t before = recording().strokes.size();
        ASSERT_EQ(draw(), ErrNone);
        ASSERT_EQ(recording().strokes.size(), before + 3);
        const std::vector<Point> points = curvePoints(recording().strokes[before + 1]);
        ASSERT_EQ(points.size(), std::size_t(kResponsePoints));
        // Point 29 lies slightly off the centre, so the unheld values are about 20.03 for +100,
        // 199.6 for -100 and 65.02 for +50. Truncation makes them 20, 199 and 65, and the first
        // two are then held.
        EXPECT_EQ(points[29].y, c.peakY);
        for (const Point& p : points) {
            EXPECT_GE(p.y, 21);
            EXPECT_LE(p.y, 198);
        }
        // A boost peaks at the smallest y and a cut at the largest. This shows that no other point
        // goes further than point 29.
        const auto extreme = c.boostCut > 0
                                 ? std::min_element(points.begin(), points.end(),
                                                    [](Point a, Point b) { return a.y < b.y; })
                                 : std::max_element(points.begin(), points.end(),
                                                    [](Point a, Point b) { return a.y < b.y; });
        EXPECT_EQ(extreme->y, c.peakY);
    }
}

TEST_F(ResponseGraphTest, CurvesFollowAnIndependentResponse)
{
    setBand(0, true, 700, 15, 80);
    setBand(1, true, 9000, 40, -60);
    setBand(2, true, 17000, 5, 100);
    ASSERT_EQ(draw(), ErrNone);
    EXPECT_EQ(stackingOrder(recording()), "GTTTTTTT123F");
    // These rows must repeat the setBand calls above, since the expected levels are computed from
    // them.
    const double settings[3][3] = {{700, 15, 80}, {9000, 40, -60}, {17000, 5, 100}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(::testing::Message() << "band " << k + 1);
        const std::vector<Point> points = onlyCurve(k);
        // This also guards the lookup of the first stroke below: onlyCurve returns points only
        // when exactly one stroke has the band's colour.
        ASSERT_EQ(points.size(), std::size_t(kResponsePoints));
        EXPECT_EQ(curveStrokes(k)[0]->width, kThemeWidth);
        for (int j = 0; j < kResponsePoints; ++j) {
            const long double level = levelDb(settings[k][0], settings[k][1], settings[k][2], j);
            // A level within rounding of a pixel boundary may fall either way.
            const long double y = 110.0L - level * 90.0L / (20.0L * std::log10(4.0L));
            if (std::fabs(y - std::round(y)) < 1e-9L) continue;
            EXPECT_EQ(points[std::size_t(j)].y, expectedY(level)) << "point " << j;
        }
    }
}

TEST_F(ResponseGraphTest, DisabledBandsDrawNoCurve)
{
    for (int enabled = 0; enabled < 3; ++enabled) {
        SCOPED_TRACE(::testing::Message() << "band " << enabled + 1 << " alone");
        disableAllBands();
        setBand(enabled, true, 2000, 20, 50);
        const std::size_t before = recording().strokes.size();
        ASSERT_EQ(draw(), ErrNone);
        // Exactly three new strokes means grid, one curve and frame; a curve from a disabled band
        // would be a fourth.
        ASSERT_EQ(recording().strokes.size(), before + 3);
        EXPECT_TRUE(sameColour(recording().strokes[before + 1].colour, kBandColour[enabled]));
    }
}

TEST_F(ResponseGraphTest, BandColoursAreSixteenBitValues)
{
    const double values[3][3] = {{56683, 2242, 1698}, {2242, 56683, 1698}, {0, 0, 54272}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(kBandColour[k].red, float(values[k][0] / 65535.0));
        EXPECT_FLOAT_EQ(kBandColour[k].green, float(values[k][1] / 65535.0));
        EXPECT_FLOAT_EQ(kBandColour[k].blue, float(values[k][2] / 65535.0));
        EXPECT_EQ(kBandColour[k].alpha, 1.0f);
    }
    // The decimal figures pin the divisor too: 56683 / 65535 is 0.8649271, while dividing by 65536
    // would give 0.8649139 and miss the tolerance.
    EXPECT_NEAR(kBandColour[0].red, 0.8649271, 1e-7);
    EXPECT_NEAR(kBandColour[2].blue, 0.8281376, 1e-7);
}

TEST_F(ResponseGraphTest, EveryPassGivesBackPenBeforePath)
{
    // Band one is already enabled by the default settings, so enabling these two makes three
    // curves.
    setBand(1, true, 5000, 20, 50);
    setBand(2, true, 10000, 20, -50);
    ASSERT_EQ(draw(), ErrNone);
    // Passes: grid, three curves, frame, each a path and then a pen.
    const Recording& r = recording();
    ASSERT_EQ(r.paths.size(), 5u);
    ASSERT_EQ(r.pens.size(), 5u);
    // Objects are numbered from 0 within their kind, so pass 2 is path 2 and pen 2, found at
    // entries 4 and 5 of both lists. Creation puts the path first and disposal the pen first.
    std::vector<std::pair<ObjectKind, int>> creates, disposals;
    for (const Operation& op : r.operations) {
        if (op.call == DrawCall::CreatePath || op.call == DrawCall::CreatePen)
            creates.emplace_back(op.objectKind, op.object);
        if (op.call == DrawCall::DisposeObject) disposals.emplace_back(op.objectKind, op.object);
    }
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_EQ(creates[std::size_t(2 * pass)], std::make_pair(ObjectKind::Path, pass));
        EXPECT_EQ(creates[std::size_t(2 * pass + 1)], std::make_pair(ObjectKind::Pen, pass));
        EXPECT_EQ(disposals[std::size_t(2 * pass)], std::make_pair(ObjectKind::Pen, pass));
        EXPECT_EQ(disposals[std::size_t(2 * pass + 1)], std::make_pair(ObjectKind::Path, pass));
    }
}

TEST_F(ResponseGraphTest, ControlCornerMovesEverything)
{
    // A second control elsewhere in the panel: the same picture, shifted.
    disableAllBands();
    setBand(0, true, 3000, 30, 70);
    ASSERT_EQ(draw(), ErrNone);
    // The first request stays at its own corner, so this one is sent through the session directly
    // instead of through draw().
    PanelDrawRequest& moved = service.newDrawRequest(kLeft + 111, kTop - 7);
    ASSERT_EQ(session.event(moved.block()), ErrNone);
    const Recording& r = recording();
    // Both draws are in the same recording, three strokes each, so stroke s of the first picture
    // pairs with s + 3 of the second.
    ASSERT_EQ(r.strokes.size(), 6u);
    for (std::size_t s = 0; s < 3; ++s) {
        ASSERT_EQ(r.strokes[s].segments.size(), r.strokes[s + 3].segments.size());
        for (std::size_t i = 0; i < r.strokes[s].segments.size(); ++i) {
            const PathSegment& a = r.strokes[s].segments[i];
            const PathSegment& b = r.strokes[s + 3].segments[i];
            // A rectangle segment is compared by its rect's corner, a move or a line by its point.
            const float ax = a.kind == PathSegment::Kind::Rectangle ? a.rect.left : a.point.x;
            const float ay = a.kind == PathSegment::Kind::Rectangle ? a.rect.top : a.point.y;
            const float bx = b.kind == PathSegment::Kind::Rectangle ? b.rect.left : b.point.x;
            const float by = b.kind == PathSegment::Kind::Rectangle ? b.rect.top : b.point.y;
            EXPECT_EQ(bx - ax, 111.0f) << "stroke " << s << " segment " << i;
            EXPECT_EQ(by - ay, -7.0f) << "stroke " << s << " segment " << i;
        }
    }
    // Seven labels for each draw, so text t pairs with t + 7.
    ASSERT_EQ(r.texts.size(), 14u);
    for (std::size_t t = 0; t < 7; ++t) {
        EXPECT_EQ(r.texts[t + 7].origin.x - r.texts[t].origin.x, 111.0f);
        EXPECT_EQ(r.texts[t + 7].origin.y - r.texts[t].origin.y, -7.0f);
    }
}

}  // namespace
