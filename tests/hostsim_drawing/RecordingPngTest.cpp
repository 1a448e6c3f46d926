/*
 * Writes a small recorded drawing as a PNG, loads the file back with cairo and checks single
 * pixels and boxes of pixels. Pixel positions are relative to the control and multiplied by the
 * scale, so the panel offset used while drawing does not appear in them. Each test works in a
 * temporary directory that SetUp makes and TearDown removes.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "DrawingTestSupport.h"
#include "hostsim/drawing/RecordingPng.h"

namespace {

using namespace drawing_test;

const CanvasColour kRed{1.0f, 0.0f, 0.0f, 1.0f};

// Owns the loaded surface, hence no copying. If loading fails, cairo returns a surface in an error
// state, not null, and the size stays 0 x 0. Tests must therefore assert the size before they read
// pixels.
struct Picture {
    int width = 0, height = 0;
    cairo_surface_t* surface = nullptr;
    explicit Picture(const std::string& path)
        : surface(cairo_image_surface_create_from_png(path.c_str()))
    {
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            width = cairo_image_surface_get_width(surface);
            height = cairo_image_surface_get_height(surface);
        }
    }
    ~Picture() { cairo_surface_destroy(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // 0xRRGGBB of an opaque pixel.
    uint32_t rgb(int x, int y) const
    {
        // The stride is in bytes and may include padding, so the row is found by bytes before it
        // is read as 32-bit pixels. The mask drops the top byte, which is not colour.
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
    }
};

// The panel's grey, 0.16 of full scale in each channel, give or take the
// rounding of 8-bit pixels.
bool isBackground(uint32_t rgb)
{
    for (int shift : {0, 8, 16}) {
        const int channel = int((rgb >> shift) & 0xFFu);
        // 0.16 * 255 is 40.8, which gives 40 when cut off and 41 when rounded.
        if (channel < 40 || channel > 41) return false;
    }
    return true;
}

// A 2-pixel red line along the 0 dB line and a right-aligned label.
class RecordingPngTest : public DrawingFixture {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        DrawingFixture::SetUp();
        // The test's name is part of the path, so tests in this class do not share a directory.
        dir = std::filesystem::temp_directory_path() /
              ("tonvane-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(beginPass());
        // A width of 2 centred on y 110 fills pixel rows 109 and 110 exactly, so their red is not
        // blended with the background.
        ASSERT_NO_FATAL_FAILURE(
            strokeElement(kRed, 2.0f, [this](CanvoraPathRef path) { return line(path, 20, 110, 219, 110); }));
        paintLabels(CanvasColour{1, 1, 1, 1}, {{u"+12 dB", 265, 25, quelmar::canvora::TextAlignRight}});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Whether any pixel of the box [x0, x1) x [y0, y1) differs from the background.
    static bool inked(const Picture& p, int x0, int y0, int x1, int y1)
    {
        // Stops at the first differing pixel. The box must lie inside the picture, since rgb does
        // not check its position.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!isBackground(p.rgb(x, y))) return true;
        return false;
    }
};

TEST_F(RecordingPngTest, ScaleOneShowsTheControlOnThePanelBackground)
{
    const std::string path = (dir / "graph.png").string();
    std::string error;
    ASSERT_TRUE(writeRecordingPng(service.recording(), path, {}, &error)) << error;
    const Picture p(path);
    ASSERT_EQ(p.width, 265);
    ASSERT_EQ(p.height, 245);
    EXPECT_TRUE(isBackground(p.rgb(5, 5)));
    EXPECT_EQ(p.rgb(100, 109), 0xFF0000u); // the line covers y 109 to 111
    EXPECT_EQ(p.rgb(100, 110), 0xFF0000u);
    EXPECT_TRUE(isBackground(p.rgb(100, 112)));
    EXPECT_TRUE(isBackground(p.rgb(10, 110)));  // the line starts at x 20
    // The label ends at the control's right edge.
    EXPECT_TRUE(inked(p, 225, 15, 265, 27));
    // Together with the box above, this shows that the text runs leftwards from x 265.
    EXPECT_FALSE(inked(p, 0, 15, 200, 27));
}

TEST_F(RecordingPngTest, ScaleTwoDoublesEverything)
{
    const std::string path = (dir / "graph@2x.png").string();
    RenderOptions options;
    options.scale = 2;
    ASSERT_TRUE(writeRecordingPng(service.recording(), path, options));
    const Picture p(path);
    ASSERT_EQ(p.width, 530);
    ASSERT_EQ(p.height, 490);
    // At scale 2 the line is 4 pixels wide around y 220, filling rows 218 to 221. Both edge rows
    // are checked, then row 223 just beyond them.
    EXPECT_EQ(p.rgb(200, 218), 0xFF0000u);
    EXPECT_EQ(p.rgb(200, 221), 0xFF0000u);
    EXPECT_TRUE(isBackground(p.rgb(200, 223)));
    // The label's box from the test at scale one, with each bound doubled.
    EXPECT_TRUE(inked(p, 450, 30, 530, 54));
}

TEST_F(RecordingPngTest, UnwritablePathIsReported)
{
    std::string error;
    EXPECT_FALSE(writeRecordingPng(service.recording(), "/nonexistent-dir/x.png", {}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
