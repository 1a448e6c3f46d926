/*
 * Renders a recording as JSON text in memory and, on request, hands that text to writeTextFile.
 * recordingToJson writes the control's frame, then walks the operations in order: it writes the
 * common members itself and lets details() append those that depend on the call. details() finds
 * what was made by using the operation's object and index as places in the recording's lists.
 * Writer subtracts the control's origin from positions, so the frame is the one part left in panel
 * coordinates.
 */
#include "hostsim/drawing/RecordingJson.h"

#include <cstdio>

#include "hostsim/drawing/PanelLook.h"
#include "hostsim/drawing/TextOutput.h"

namespace hostsim::drawing {

namespace {

// Each name serves as the member key for the object's id, so changing one changes the output
// format.
const char* objectKindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::None: return "none";
    case ObjectKind::Supplier: return "supplier";
    case ObjectKind::Surface: return "surface";
    case ObjectKind::Pen: return "pen";
    case ObjectKind::Path: return "path";
    case ObjectKind::Brush: return "brush";
    case ObjectKind::Font: return "font";
    }
    return "none";
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

class Writer {
public:
    explicit Writer(CanvasPoint origin) : origin_(origin) {}

    std::string colour(const CanvasColour& c) const
    {
        return "[" + formatNumber(c.red) + ", " + formatNumber(c.green) + ", " +
               formatNumber(c.blue) + ", " + formatNumber(c.alpha) + "]";
    }
    std::string point(const CanvasPoint& p) const
    {
        return "[" + formatNumber(p.x - origin_.x) + ", " + formatNumber(p.y - origin_.y) + "]";
    }
    // Only the corner is shifted; width and height do not depend on the origin. With origin (100,
    // 50), a corner at (110, 70) comes out as 10, 20.
    std::string rect(const CanvasRect& r) const
    {
        return "[" + formatNumber(r.left - origin_.x) + ", " + formatNumber(r.top - origin_.y) + ", " +
               formatNumber(r.width) + ", " + formatNumber(r.height) + "]";
    }
    std::string segment(const PathSegment& s) const
    {
        switch (s.kind) {
        case PathSegment::Kind::Move: return "{\"move\": " + point(s.point) + "}";
        case PathSegment::Kind::Line: return "{\"line\": " + point(s.point) + "}";
        case PathSegment::Kind::Rectangle: return "{\"rect\": " + rect(s.rect) + "}";
        }
        return "{}";
    }

private:
    CanvasPoint origin_;
};

// What an operation passed and made, as members after its common ones.
std::string details(const Recording& r, const Writer& w, const Operation& op)
{
    std::string out;
    // The index points into a different list for each call: the path's segments, the strokes or
    // the texts. A failed call or a negative index must not reach those lookups.
    const bool made = op.result == 0 && op.index >= 0;
    switch (op.call) {
    case DrawCall::CreatePen:
        if (op.object >= 0) {
            const RecordedPen& pen = r.pens[std::size_t(op.object)];
            out += ", \"colour\": " + w.colour(pen.colour) + ", \"width\": " + formatNumber(pen.width);
        }
        break;
    case DrawCall::PathMove:
    case DrawCall::PathLine:
    case DrawCall::PathRectangle:
        if (made) out += ", \"segment\": " + w.segment(r.paths[std::size_t(op.object)].segments[std::size_t(op.index)]);
        break;
    case DrawCall::StrokeWithPen:
        if (made) {
            // Colour, width and segments come from the stroke's own record, not from the pen and
            // path lists.
            const RecordedStroke& s = r.strokes[std::size_t(op.index)];
            out += ", \"path\": " + std::to_string(s.path) + ", \"colour\": " + w.colour(s.colour) +
                   ", \"width\": " + formatNumber(s.width) + ", \"segments\": [";
            for (std::size_t i = 0; i < s.segments.size(); ++i)
                out += (i ? ", " : "") + w.segment(s.segments[i]);
            out += "]";
        }
        break;
    case DrawCall::BrushForColour:
        if (op.object >= 0) out += ", \"colour\": " + w.colour(r.brushes[std::size_t(op.object)].colour);
        break;
    case DrawCall::FontForFace:
        if (op.object >= 0) {
            const RecordedFont& f = r.fonts[std::size_t(op.object)];
            out += ", \"face\": " + quoted(f.face) + ", \"size\": " + formatNumber(f.size);
        }
        break;
    case DrawCall::PaintText:
        // Tests the index alone, since paintText returns nothing and its index is set only when a
        // text is recorded.
        if (op.index >= 0) {
            const RecordedText& t = r.texts[std::size_t(op.index)];
            out += ", \"text\": " + quoted(t.text) + ", \"origin\": " + w.point(t.origin) +
                   ", \"alignment\": " + std::to_string(t.alignment) + ", \"brush\": " +
                   std::to_string(t.brush) + ", \"font\": " + std::to_string(t.font) +
                   ", \"face\": " + quoted(t.face) + ", \"size\": " + formatNumber(t.size) +
                   ", \"colour\": " + w.colour(t.colour) + ", \"truncationMode\": " +
                   std::to_string(t.truncationMode) + ", \"truncationWidth\": " +
                   formatNumber(t.truncationWidth);
        }
        // Outside the test above because a call that threw has recorded no text.
        if (op.threw) out += ", \"threw\": true";
        break;
    default: break;
    }
    return out;
}

}  // namespace

std::string recordingToJson(const Recording& recording)
{
    const Writer w(recording.controlOrigin);
    std::string out = "{\n  \"control\": {\"left\": " + formatNumber(recording.controlOrigin.x) +
                      ", \"top\": " + formatNumber(recording.controlOrigin.y) +
                      ", \"width\": " + std::to_string(kControlWidth) +
                      ", \"height\": " + std::to_string(kControlHeight) + "},\n  \"operations\": [";
    for (std::size_t i = 0; i < recording.operations.size(); ++i) {
        const Operation& op = recording.operations[i];
        // The comma goes before each operation but the first, so none trails the last one, which
        // JSON would reject.
        out += i ? ",\n    " : "\n    ";
        out += "{\"call\": " + quoted(drawCallName(op.call));
        // A sequence of 0 is left out instead of being written as a number.
        if (op.sequence != 0) out += ", \"sequence\": " + std::to_string(op.sequence);
        out += ", \"callNumber\": " + std::to_string(op.callNumber) +
               ", \"result\": " + std::to_string(op.result);
        if (op.object >= 0)
            out += ", " + quoted(objectKindName(op.objectKind)) + ": " + std::to_string(op.object);
        // The details are either empty or begin with a comma, so they can follow the common
        // members directly.
        out += details(recording, w, op) + "}";
    }
    // An empty list closes on the same line, as [].
    out += recording.operations.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool writeRecordingJson(const Recording& recording, const std::string& path, std::string* error)
{
    return writeTextFile(path, recordingToJson(recording), error);
}

}  // namespace hostsim::drawing
