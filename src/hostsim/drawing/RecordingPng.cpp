/*
 * Replays a recording's operations onto an in-memory cairo image and encodes the result as PNG
 * bytes. The operation list supplies the order in which strokes and texts overlap, and each
 * operation's index picks the item to draw from the matching array. One transform, set before the
 * replay, lets the helpers draw with panel positions unchanged. The file is written only after the
 * whole picture has been encoded.
 */
#include "hostsim/drawing/RecordingPng.h"

#include <cairo.h>

#include <algorithm>

#include "canvora/CanvoraObjects.h"
#include "hostsim/drawing/CairoOwners.h"
#include "hostsim/drawing/TextOutput.h"

namespace hostsim::drawing {

namespace {

void setColour(cairo_t* cr, const CanvasColour& c)
{
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void stroke(cairo_t* cr, const RecordedStroke& s)
{
    cairo_new_path(cr);
    for (const PathSegment& seg : s.segments) {
        switch (seg.kind) {
        case PathSegment::Kind::Move: cairo_move_to(cr, seg.point.x, seg.point.y); break;
        // With no current point cairo starts a sub-path here, as the SVG writer does.
        case PathSegment::Kind::Line: cairo_line_to(cr, seg.point.x, seg.point.y); break;
        case PathSegment::Kind::Rectangle:
            cairo_rectangle(cr, seg.rect.left, seg.rect.top, seg.rect.width, seg.rect.height);
            break;
        }
    }
    setColour(cr, s.colour);
    cairo_set_line_width(cr, s.width);
    // A width of 0 draws nothing, as in the panel.
    if (s.width > 0.0f) cairo_stroke(cr);
    // cairo_stroke clears the path itself, but a zero-width stroke skips it and would leave its
    // segments in the context.
    cairo_new_path(cr);
}

void paint(cairo_t* cr, const RecordedText& t)
{
    cairo_select_font_face(cr, t.face.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, t.size);
    double x = t.origin.x;
    // Right-aligned text ends at its origin, so the start moves back by the advance: origin x 200
    // and advance 60 start at 140. The font must be selected before measuring.
    if (t.alignment == quelmar::canvora::TextAlignRight) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, t.text.c_str(), &extents);
        x -= extents.x_advance;
    }
    setColour(cr, t.colour);
    cairo_move_to(cr, x, t.origin.y);
    cairo_show_text(cr, t.text.c_str());
    cairo_new_path(cr);
}

// cairo may deliver the PNG in several pieces, so each is appended to the string behind closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool recordingToPng(const Recording& recording, const RenderOptions& options, std::string& png, std::string& error)
{
    const int scale = std::max(options.scale, 1);
    CairoSurface surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, options.width * scale, options.height * scale));
    CairoContext context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    // cairo_create returns a context in an error state for a failed surface, so this one check
    // covers both.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cairo: ") + cairo_status_to_string(cairo_status(cr));
        return false;
    }
    // Scaling precedes the translation, which therefore counts in panel pixels: at scale 2 with
    // origin (10, 20), point (15, 30) lands on device pixel (10, 20).
    cairo_scale(cr, scale, scale);
    setColour(cr, options.background);
    cairo_paint(cr);
    // Panel positions to the control's own.
    cairo_translate(cr, -recording.controlOrigin.x, -recording.controlOrigin.y);
    for (const Operation& op : recording.operations) {
        // An index of -1 means the call made nothing to draw, and must not reach the array lookups
        // below.
        if (op.index < 0) continue;
        if (op.call == DrawCall::StrokeWithPen && op.result == 0)
            stroke(cr, recording.strokes[std::size_t(op.index)]);
        else if (op.call == DrawCall::PaintText)
            paint(cr, recording.texts[std::size_t(op.index)]);
    }
    cairo_surface_flush(surface.get());
    png.clear();
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cairo: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

bool writeRecordingPng(const Recording& recording, const std::string& path,
                       const RenderOptions& options, std::string* error)
{
    std::string png;
    std::string why;
    if (!recordingToPng(recording, options, png, why)) {
        if (error != nullptr) *error = "cannot write " + path + ": " + why;
        return false;
    }
    return writeTextFile(path, png, error);
}

}  // namespace hostsim::drawing
