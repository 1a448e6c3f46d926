// The picture the host makes of the default graph: the curve's colour lies
// where the recording says the curve runs, and nowhere else.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "hostsim/drawing/RecordingPng.h"
#include "ui/ResponseGraph.h"

namespace {

using namespace ui_test;

constexpr int kScale = 2;

struct Picture {
    cairo_surface_t* surface;
    explicit Picture(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // 0xRRGGBB of a pixel.
    uint32_t rgb(int x, int y) const
    {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
    }
};

bool isColour(uint32_t rgb, const CanvasColour& c)
{
    const float channels[3] = {c.red, c.green, c.blue};
    for (int i = 0; i < 3; ++i) {
        const int value = int((rgb >> (16 - 8 * i)) & 0xFFu);
        if (std::abs(value - int(std::lround(channels[i] * 255.0f))) > 1) return false;
    }
    return true;
}

// Distance from (px, py) to the segment from a to b.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

class GraphPictureTest : public GraphTest {};

TEST_F(GraphPictureTest, CurveColourLiesOnTheRecordedCurve)
{
    service.theme() = OverlayTheme{};
    ASSERT_EQ(draw(), ErrNone);
    std::vector<const RecordedStroke*> curves;
    for (const RecordedStroke& s : recording().strokes)
        if (sameColour(s.colour, tonvane::kBandColour[0])) curves.push_back(&s);
    ASSERT_EQ(curves.size(), 1u);
    const std::vector<Point> points = curvePoints(*curves[0]);
    ASSERT_EQ(points.size(), 128u);

    const std::string path = (std::filesystem::path(::testing::TempDir()) / "tonvane_default_graph.png").string();
    RenderOptions options;
    options.scale = kScale;
    std::string error;
    ASSERT_TRUE(writeRecordingPng(recording(), path, options, &error)) << error;
    const Picture picture(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(picture.ok());
    ASSERT_EQ(picture.width(), 265 * kScale);
    ASSERT_EQ(picture.height(), 245 * kScale);

    const CanvasColour& colour = tonvane::kBandColour[0];
    // At every inner point, one of the four device pixels that meet there
    // is covered by the curve alone.
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        const int x = points[j].x * kScale, y = points[j].y * kScale;
        bool found = false;
        for (int dy = -1; dy <= 0; ++dy)
            for (int dx = -1; dx <= 0; ++dx) found |= isColour(picture.rgb(x + dx, y + dy), colour);
        EXPECT_TRUE(found) << "no curve colour at point " << j << " (" << points[j].x << ", " << points[j].y << ")";
    }

    // And nowhere away from it: every pixel of the curve's colour is within
    // the pen's reach of one of its segments.
    std::size_t coloured = 0;
    for (int py = 0; py < picture.height(); ++py) {
        for (int px = 0; px < picture.width(); ++px) {
            if (!isColour(picture.rgb(px, py), colour)) continue;
            ++coloured;
            const double cx = (px + 0.5) / kScale, cy = (py + 0.5) / kScale;
            double nearest = 1e9;
            for (std::size_t j = 1; j < points.size(); ++j)
                nearest = std::min(nearest, distanceToSegment(cx, cy, points[j - 1].x, points[j - 1].y,
                                                              points[j].x, points[j].y));
            EXPECT_LE(nearest, 1.0) << "curve colour at device pixel (" << px << ", " << py << ")";
        }
    }
    EXPECT_GT(coloured, 2u * 198u);
}

}  // namespace
