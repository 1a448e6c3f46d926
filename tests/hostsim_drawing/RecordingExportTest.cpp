#include <gtest/gtest.h>

#include <string>

#include "DrawingTestSupport.h"
#include "hostsim/drawing/RecordingJson.h"
#include "hostsim/drawing/RecordingSvg.h"

namespace {

using namespace drawing_test;

const CanvasColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const CanvasColour kHalfRed{1.0f, 0.0f, 0.0f, 0.5f};

// A grid line, two labels and a frame, drawn at the control's (30, 50).
class RecordingExportTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        DrawingFixture::SetUp();
        beginPass();
        CanvoraPathRef grid = newPath();
        CanvoraPenRef gridPen = newPen(kWhite, 1.0f);
        ASSERT_EQ(line(grid, 70, 20, 70, 199), ErrNone);
        ASSERT_EQ(surfaceSuite->strokeWithPen(surface, gridPen, grid), ErrNone);
        supplierSuite->disposeObject(gridPen);
        supplierSuite->disposeObject(grid);

        BrushInterface* brush = supplier->brushForColour(kWhite);
        FontInterface* font = supplier->fontForFace(u"Geneva", 0, 10.0f);
        brush->addReference();
        font->addReference();
        surface->paintText(brush, font, u"+12 dB", {kLeft + 265, kTop + 25},
                           quelmar::canvora::TextAlignRight, 0, 0.0f);
        surface->paintText(brush, font, u"<\"a\" & b>\\", {kLeft + 15, kTop + 220},
                           quelmar::canvora::TextAlignLeft, 0, 0.0f);
        font->dropReference();
        brush->dropReference();

        CanvoraPathRef frame = newPath();
        CanvoraPenRef framePen = newPen(kHalfRed, 1.5f);
        const CanvasRect rect{kLeft + 20, kTop + 20, 200, 180};
        ASSERT_EQ(pathSuite->pathRectangle(frame, &rect), ErrNone);
        ASSERT_EQ(surfaceSuite->strokeWithPen(surface, framePen, frame), ErrNone);
        supplierSuite->disposeObject(framePen);
        supplierSuite->disposeObject(frame);
        ASSERT_TRUE(service.checkAllReturned()) << service.describeViolations();
    }

    static std::size_t at(const std::string& text, const std::string& part, std::size_t from = 0)
    {
        const std::size_t pos = text.find(part, from);
        EXPECT_NE(pos, std::string::npos) << "missing: " << part;
        return pos;
    }
};

TEST_F(RecordingExportTest, JsonListsOperationsInOrderRelativeToTheControl)
{
    const std::string json = recordingToJson(service.recording());
    EXPECT_NE(json.find("\"control\": {\"left\": 30, \"top\": 50, \"width\": 265, \"height\": 245}"),
              std::string::npos);
    std::size_t pos = at(json, "{\"call\": \"getDrawingRef\"");
    pos = at(json, "{\"call\": \"createPath\", \"sequence\": 3, \"callNumber\": 1, \"result\": 0, \"path\": 0}", pos);
    pos = at(json, "{\"call\": \"createPen\", \"sequence\": 4, \"callNumber\": 1, \"result\": 0, \"pen\": 0, \"colour\": [1, 1, 1, 1], \"width\": 1}", pos);
    pos = at(json, "\"segment\": {\"move\": [70, 20]}", pos);
    pos = at(json, "\"segment\": {\"line\": [70, 199]}", pos);
    pos = at(json, "{\"call\": \"strokeWithPen\"", pos);
    pos = at(json, "\"segments\": [{\"move\": [70, 20]}, {\"line\": [70, 199]}]", pos);
    pos = at(json, "{\"call\": \"disposeObject\", \"sequence\": 8, \"callNumber\": 1, \"result\": 0, \"pen\": 0}", pos);
    pos = at(json, "\"face\": \"Geneva\", \"size\": 10", pos);
    pos = at(json, "\"text\": \"+12 dB\", \"origin\": [265, 25], \"alignment\": 2", pos);
    pos = at(json, "\"text\": \"<\\\"a\\\" & b>\\\\\", \"origin\": [15, 220], \"alignment\": 0", pos);
    pos = at(json, "\"segment\": {\"rect\": [20, 20, 200, 180]}", pos);
    at(json, "\"colour\": [1, 0, 0, 0.5], \"width\": 1.5", pos);
}

TEST_F(RecordingExportTest, SvgHasTheBackgroundThenEveryElementInOrder)
{
    const std::string svg = recordingToSvg(service.recording());
    std::size_t pos = at(svg, "width=\"265\" height=\"245\" viewBox=\"0 0 265 245\"");
    pos = at(svg, "<rect x=\"0\" y=\"0\" width=\"265\" height=\"245\" fill=\"rgb(41,41,41)\"", pos);
    pos = at(svg, "<path d=\"M70 20 L70 199\" fill=\"none\" stroke=\"rgb(255,255,255)\" stroke-opacity=\"1\" stroke-width=\"1\"/>", pos);
    pos = at(svg, "<text x=\"265\" y=\"25\" font-family=\"Geneva\" font-size=\"10\" fill=\"rgb(255,255,255)\" fill-opacity=\"1\" text-anchor=\"end\" xml:space=\"preserve\">+12 dB</text>", pos);
    pos = at(svg, "text-anchor=\"start\" xml:space=\"preserve\">&lt;&quot;a&quot; &amp; b&gt;\\</text>", pos);
    pos = at(svg, "<path d=\"M20 20 H220 V200 H20 Z\" fill=\"none\" stroke=\"rgb(255,0,0)\" stroke-opacity=\"0.5\" stroke-width=\"1.5\"/>", pos);
    at(svg, "</svg>", pos);
}

TEST_F(RecordingExportTest, SvgAtScaleTwoDoublesThePictureNotTheCoordinates)
{
    RenderOptions options;
    options.scale = 2;
    const std::string svg = recordingToSvg(service.recording(), options);
    EXPECT_NE(svg.find("width=\"530\" height=\"490\" viewBox=\"0 0 265 245\""), std::string::npos);
    EXPECT_NE(svg.find("<path d=\"M70 20 L70 199\""), std::string::npos);
}

TEST_F(RecordingExportTest, WritersReportAnUnwritablePath)
{
    std::string error;
    EXPECT_FALSE(writeRecordingSvg(service.recording(), "/nonexistent-dir/x.svg", {}, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.svg"), std::string::npos);
    EXPECT_FALSE(writeRecordingJson(service.recording(), "/nonexistent-dir/x.json", &error));
}

}  // namespace
