/*
 * Builds the picture as SVG text in memory and leaves the file to writeTextFile. recordingToSvg
 * writes the header and a background rectangle, then appends one element for each recorded stroke
 * or text; SVG paints in document order, so later drawing covers earlier. Painter holds the
 * control's origin and turns panel positions into the control's own, while colours and escaping
 * are handled by free functions that need no origin.
 */
#include "hostsim/drawing/RecordingSvg.h"

#include <algorithm>
#include <cmath>

#include "canvora/CanvoraObjects.h"
#include "hostsim/drawing/TextOutput.h"

namespace hostsim::drawing {

namespace {

// Serves both element content and attribute values; the quote must be escaped because a font face
// is written inside a double-quoted attribute.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// Maps 0..1 to 0..255 with rounding: 0.16 gives 40.8, so 41. The finite test comes first because
// clamp lets NaN through and lround has no defined result for it. An infinite value therefore
// becomes 0, not 255.
int channel(float value)
{
    return int(std::lround(std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f) * 255.0f));
}

std::string rgb(const CanvasColour& c)
{
    return "rgb(" + std::to_string(channel(c.red)) + "," + std::to_string(channel(c.green)) + "," +
           std::to_string(channel(c.blue)) + ")";
}

std::string opacity(const CanvasColour& c)
{
    return formatNumber(std::clamp(c.alpha, 0.0f, 1.0f));
}

class Painter {
public:
    explicit Painter(CanvasPoint origin) : origin_(origin) {}

    std::string x(float value) const { return formatNumber(value - origin_.x); }
    std::string y(float value) const { return formatNumber(value - origin_.y); }

    // Writes absolute commands only. A rectangle at (10, 20) sized 30 x 40, with the origin at 0,
    // becomes a move to 10 20, H to 40, V to 60, H back to 10 and Z.
    std::string pathData(const std::vector<PathSegment>& segments) const
    {
        std::string d;
        bool haveCurrentPoint = false;
        for (const PathSegment& s : segments) {
            if (!d.empty()) d += ' ';
            switch (s.kind) {
            case PathSegment::Kind::Move:
            case PathSegment::Kind::Line:
                // A line with no current point starts a sub-path, as a move would.
                d += (s.kind == PathSegment::Kind::Line && haveCurrentPoint) ? "L" : "M";
                d += x(s.point.x) + " " + y(s.point.y);
                haveCurrentPoint = true;
                break;
            case PathSegment::Kind::Rectangle:
                d += "M" + x(s.rect.left) + " " + y(s.rect.top) + " H" +
                     x(s.rect.left + s.rect.width) + " V" + y(s.rect.top + s.rect.height) + " H" +
                     x(s.rect.left) + " Z";
                // Z returns the current point to the rectangle's top-left corner, so a line that
                // follows is drawn from there.
                haveCurrentPoint = true;
                break;
            }
        }
        return d;
    }

    std::string stroke(const RecordedStroke& s) const
    {
        return "<path d=\"" + pathData(s.segments) + "\" fill=\"none\" stroke=\"" + rgb(s.colour) +
               "\" stroke-opacity=\"" + opacity(s.colour) + "\" stroke-width=\"" +
               formatNumber(s.width) + "\"/>\n";
    }

    std::string text(const RecordedText& t) const
    {
        // The anchor makes the viewer align the text, so its width need not be measured here. The
        // space attribute keeps runs of blanks that XML viewers would otherwise collapse.
        const bool right = t.alignment == quelmar::canvora::TextAlignRight;
        return "<text x=\"" + x(t.origin.x) + "\" y=\"" + y(t.origin.y) + "\" font-family=\"" +
               escaped(t.face) + "\" font-size=\"" + formatNumber(t.size) + "\" fill=\"" +
               rgb(t.colour) + "\" fill-opacity=\"" + opacity(t.colour) + "\" text-anchor=\"" +
               (right ? "end" : "start") + "\" xml:space=\"preserve\">" + escaped(t.text) +
               "</text>\n";
    }

private:
    CanvasPoint origin_;
};

}  // namespace

std::string recordingToSvg(const Recording& recording, const RenderOptions& options)
{
    const Painter painter(recording.controlOrigin);
    // The scale enlarges only the outer size; the viewBox stays in panel pixels. The default size
    // at scale 2 gives 530 x 490 over a viewBox of 265 x 245, so no coordinate has to be
    // multiplied.
    const int scale = std::max(options.scale, 1);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(options.width * scale) + "\" height=\"" +
                      std::to_string(options.height * scale) + "\" viewBox=\"0 0 " +
                      std::to_string(options.width) + " " + std::to_string(options.height) + "\">\n";
    out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(options.width) + "\" height=\"" +
           std::to_string(options.height) + "\" fill=\"" + rgb(options.background) +
           "\" fill-opacity=\"" + opacity(options.background) + "\"/>\n";
    for (const Operation& op : recording.operations) {
        // A negative index means nothing was drawn. For path calls the index counts segments, so
        // the call is tested before either list is read.
        if (op.index < 0) continue;
        if (op.call == DrawCall::StrokeWithPen && op.result == 0)
            out += painter.stroke(recording.strokes[std::size_t(op.index)]);
        else if (op.call == DrawCall::PaintText)
            out += painter.text(recording.texts[std::size_t(op.index)]);
    }
    out += "</svg>\n";
    return out;
}

bool writeRecordingSvg(const Recording& recording, const std::string& path,
                       const RenderOptions& options, std::string* error)
{
    return writeTextFile(path, recordingToSvg(recording, options), error);
}

}  // namespace hostsim::drawing
