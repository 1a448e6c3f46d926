/*
 * Draws one fixed scene through the drawing suites, then checks the text that the JSON and SVG
 * writers make of its recording. SetUp draws the scene afresh for each test, and the tests read it
 * from the service without drawing more. The expected fragments follow the order of drawing, so a
 * change to the scene's order or coordinates has to be matched in them.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "DrawingTestSupport.h"
#include "hostsim/drawing/RecordingJson.h"
#include "hostsim/drawing/RecordingSvg.h"

namespace {

using namespace drawing_test;

const CanvasColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// The half alpha lets the tests see opacity carried through: JSON keeps it as the fourth colour
// number, SVG as stroke-opacity.
const CanvasColour kHalfRed{1.0f, 0.0f, 0.0f, 0.5f};

// A grid line, two labels and a frame, drawn at the control's (30, 50).
class RecordingExportTest : public DrawingFixture {
protected:
    void SetUp() override
    {
        DrawingFixture::SetUp();
        // A failed ASSERT in a helper returns from that helper alone. The wrapper ends SetUp as
        // well, so nothing is drawn with a null supplier or surface.
        ASSERT_NO_FATAL_FAILURE(beginPass());
        ASSERT_NO_FATAL_FAILURE(
            strokeElement(kWhite, 1.0f, [this](CanvoraPathRef grid) { return line(grid, 70, 20, 70, 199); }));
        // The second label holds characters that need escaping: quotes and the backslash in JSON,
        // and angle brackets, quotes and the ampersand in SVG.
        paintLabels(kWhite, {{u"+12 dB", 265, 25, quelmar::canvora::TextAlignRight},
                             {u"<\"a\" & b>\\", 15, 220, quelmar::canvora::TextAlignLeft}});
        // Unlike line(), pathRectangle is called directly here, so the lambda adds the control's
        // corner itself.
        ASSERT_NO_FATAL_FAILURE(strokeElement(kHalfRed, 1.5f, [this](CanvoraPathRef frame) {
            const CanvasRect rect{kLeft + 20, kTop + 20, 200, 180};
            return pathSuite->pathRectangle(frame, &rect);
        }));
        ASSERT_TRUE(service.checkAllReturned()) << service.describeViolations();
    }

    // Each part is in text, at or after where the part before it starts.
    static void expectInOrder(const std::string& text, std::initializer_list<std::string> parts)
    {
        std::size_t from = 0;
        for (const std::string& part : parts) {
            const std::size_t pos = text.find(part, from);
            EXPECT_NE(pos, std::string::npos) << "missing: " << part;
            // After a miss, from is npos and the later parts are reported missing too, so the
            // first message is the one to look at.
            from = pos;
        }
    }
};

TEST_F(RecordingExportTest, JsonListsOperationsInOrderRelativeToTheControl)
{
    const std::string json = recordingToJson(service.recording());
    EXPECT_NE(json.find("\"control\": {\"left\": 30, \"top\": 50, \"width\": 265, \"height\": 245}"),
              std::string::npos);
    expectInOrder(json, {
        "{\"call\": \"getDrawingRef\"",
        "{\"call\": \"createPath\", \"sequence\": 3, \"callNumber\": 1, \"result\": 0, \"path\": 0}",
        "{\"call\": \"createPen\", \"sequence\": 4, \"callNumber\": 1, \"result\": 0, \"pen\": 0, \"colour\": [1, 1, 1, 1], \"width\": 1}",
        "\"segment\": {\"move\": [70, 20]}",
        "\"segment\": {\"line\": [70, 199]}",
        "{\"call\": \"strokeWithPen\"",
        "\"segments\": [{\"move\": [70, 20]}, {\"line\": [70, 199]}]",
        "{\"call\": \"disposeObject\", \"sequence\": 8, \"callNumber\": 1, \"result\": 0, \"pen\": 0}",
        "\"face\": \"Geneva\", \"size\": 10",
        "\"text\": \"+12 dB\", \"origin\": [265, 25], \"alignment\": 2",
        "\"text\": \"<\\\"a\\\" & b>\\\\\", \"origin\": [15, 220], \"alignment\": 0",
        "\"segment\": {\"rect\": [20, 20, 200, 180]}",
        "\"colour\": [1, 0, 0, 0.5], \"width\": 1.5"});
}

TEST_F(RecordingExportTest, SvgHasTheBackgroundThenEveryElementInOrder)
{
    const std::string svg = recordingToSvg(service.recording());
    // SVG paints in document order, so the background has to come first or it would cover the
    // drawing. The frame's path ends at 20 + 200 = 220 and 20 + 180 = 200.
    expectInOrder(svg, {
        "width=\"265\" height=\"245\" viewBox=\"0 0 265 245\"",
        "<rect x=\"0\" y=\"0\" width=\"265\" height=\"245\" fill=\"rgb(41,41,41)\"",
        "<path d=\"M70 20 L70 199\" fill=\"none\" stroke=\"rgb(255,255,255)\" stroke-opacity=\"1\" stroke-width=\"1\"/>",
        "<text x=\"265\" y=\"25\" font-family=\"Geneva\" font-size=\"10\" fill=\"rgb(255,255,255)\" fill-opacity=\"1\" text-anchor=\"end\" xml:space=\"preserve\">+12 dB</text>",
        "text-anchor=\"start\" xml:space=\"preserve\">&lt;&quot;a&quot; &amp; b&gt;\\</text>",
        "<path d=\"M20 20 H220 V200 H20 Z\" fill=\"none\" stroke=\"rgb(255,0,0)\" stroke-opacity=\"0.5\" stroke-width=\"1.5\"/>",
        "</svg>"});
}

TEST_F(RecordingExportTest, SvgAtScaleTwoDoublesThePictureNotTheCoordinates)
{
    RenderOptions options;
    // Only the outer size grows, 265 to 530 and 245 to 490. The unchanged viewBox does the
    // scaling, so path data stays the same.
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
    // Only the result is checked here, as error still holds the SVG writer's text from before the
    // call.
    EXPECT_FALSE(writeRecordingJson(service.recording(), "/nonexistent-dir/x.json", &error));
}

}  // namespace
