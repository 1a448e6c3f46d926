/*
 * Draws the parts that plots are built from and turns a finished drawing into a PNG or SVG held in
 * memory, which goes to the output file in one piece. Panel maps frequencies and values to surface
 * coordinates, and the grids, the frame and the curves place their points through it or its area.
 * The drawing functions share the cairo context's state: colour, line width and dash stay as last
 * set, so callers set them just before a stroke. The frequency grid fills the panel's background
 * and therefore has to come before the value grid and the curves.
 */
#include "vthost/plots/PlotCanvas.h"

#include <cairo-svg.h>

#include <cmath>
#include <cstdio>

#include "hostsim/drawing/CairoOwners.h"
#include "vthost/output/OutputFile.h"

namespace vthost::analyze {

namespace {

// cairo's writer into a string.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool writePicture(const std::string& path, PictureKind kind, int width, int height,
                  const std::function<void(cairo_t*)>& draw, std::string& error)
{
    // Declared before the surface so that it outlives it: an SVG surface dropped on an early
    // return may still write here while it is destroyed.
    std::string bytes;
    hostsim::drawing::CairoSurface surface(kind == PictureKind::Png
                                               ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
                                               : cairo_svg_surface_create_for_stream(appendBytes, &bytes, width, height));
    // cairo reports a failed creation through an error surface, not a null pointer, so the status
    // has to be asked for.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = path + ": cannot be drawn: " + cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    // Pixels, as the PNG has them, rather than cairo's default of points.
    if (kind == PictureKind::Svg) cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    {
        // The context lives in its own block so that it is released before the surface is encoded
        // or finished.
        hostsim::drawing::CairoContext cr(cairo_create(surface.get()));
        setColour(cr.get(), 1.0, 1.0, 1.0);
        cairo_paint(cr.get());
        draw(cr.get());
        // Errors stick to a cairo context, so one check after draw covers whatever failed within
        // it.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            error = std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get()));
            return false;
        }
    }
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (kind == PictureKind::Png) {
        status = cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes);
    } else {
        // Finishing writes the rest of the SVG into bytes; before this the text is incomplete, and
        // a write error shows in the status only afterwards.
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": cannot be drawn: " + cairo_status_to_string(status);
        return false;
    }
    return writeOutputFile(path, bytes, error);
}

double Panel::x(double frequency) const
{
    // Equal ratios take equal widths: with 20 to 20000 Hz, 200 Hz lies at log(10) / log(1000), a
    // third of the way across. fmin must be above 0 and differ from fmax.
    return area.left + area.width * std::log(frequency / fmin) / std::log(fmax / fmin);
}

// cairo's y grows downwards, so ylow sits on the bottom edge and yhigh on the top. yhigh must
// differ from ylow.
double Panel::y(double value) const { return area.bottom() - area.height * (value - ylow) / (yhigh - ylow); }

void setColour(cairo_t* cr, double r, double g, double b, double a) { cairo_set_source_rgba(cr, r, g, b, a); }

void drawText(cairo_t* cr, const std::string& text, double x, double y, double size, double align, bool bold)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - align * extents.x_advance, y);
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point behind, from which a following arc would draw a stray
    // line.
    cairo_new_path(cr);
}

std::string frequencyLabel(double hz)
{
    char text[32];
    if (hz >= 1000.0)
        std::snprintf(text, sizeof text, "%g kHz", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%g Hz", hz);
    return text;
}

void drawFrequencyGrid(cairo_t* cr, const Panel& panel, bool labels)
{
    setColour(cr, 0.985, 0.985, 0.985);
    cairo_rectangle(cr, panel.area.left, panel.area.top, panel.area.width, panel.area.height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    // Starts at the decade at or below fmin, so 20 Hz starts at 10, and the range test below drops
    // the 10 Hz line.
    for (double decade = std::pow(10.0, std::floor(std::log10(panel.fmin))); decade <= panel.fmax; decade *= 10.0) {
        for (int m = 1; m <= 9; ++m) {
            const double f = decade * m;
            // The small slack keeps a line that belongs exactly on an edge when the powers of ten
            // round slightly past it.
            if (f < panel.fmin * (1.0 - 1e-9) || f > panel.fmax * (1.0 + 1e-9)) continue;
            // Half a pixel off the whole number, a line one pixel wide fills one pixel column
            // instead of blurring over two.
            const double x = std::round(panel.x(f)) + 0.5;
            if (m == 1)
                setColour(cr, 0.62, 0.62, 0.62);
            else
                setColour(cr, 0.86, 0.86, 0.86);
            cairo_move_to(cr, x, panel.area.top);
            cairo_line_to(cr, x, panel.area.bottom());
            cairo_stroke(cr);
            if (labels && (m == 1 || (m == 2 || m == 5))) {
                setColour(cr, 0.15, 0.15, 0.15);
                drawText(cr, frequencyLabel(f), x, panel.area.bottom() + 18.0, m == 1 ? 13.0 : 11.0, 0.5, m == 1);
            }
        }
    }
}

// Splits a fifth of the span into a power of ten and a factor, then rounds the factor: 24 gives
// 4.8, hence 5; 0.9 gives 0.18, hence 0.2. The span must be positive for the logarithm.
double niceStep(double span)
{
    const double raw = span / 5.0;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / decade;
    return decade * (m < 1.5 ? 1.0 : m < 3.5 ? 2.0 : m < 7.5 ? 5.0 : 10.0);
}

void drawValueGrid(cairo_t* cr, const Panel& panel, double step, const std::string& unit)
{
    cairo_set_line_width(cr, 1.0);
    // Begins at the first multiple of step at or above ylow: -13 with a step of 6 begins at -12.
    // The slack keeps the top line despite rounding in the repeated additions.
    for (double v = std::ceil(panel.ylow / step) * step; v <= panel.yhigh + 1e-9; v += step) {
        const double y = std::round(panel.y(v)) + 0.5;
        // Adding up steps may leave a tiny remainder where 0 is meant; it counts as 0, for the
        // darker line and for the label without a sign.
        if (std::fabs(v) < 1e-9)
            setColour(cr, 0.45, 0.45, 0.45);
        else
            setColour(cr, 0.80, 0.80, 0.80);
        cairo_move_to(cr, panel.area.left, y);
        cairo_line_to(cr, panel.area.right(), y);
        cairo_stroke(cr);
        char text[32];
        std::snprintf(text, sizeof text, "%+g %s", std::fabs(v) < 1e-9 ? 0.0 : v, unit.c_str());
        setColour(cr, 0.15, 0.15, 0.15);
        drawText(cr, std::fabs(v) < 1e-9 ? "0 " + unit : text, panel.area.left - 8.0, y + 4.0, 12.0, 1.0);
    }
}

void drawFrame(cairo_t* cr, const Panel& panel)
{
    setColour(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    // Rounded as the grid lines are, so the left edge falls on the line at fmin.
    cairo_rectangle(cr, std::round(panel.area.left) + 0.5, std::round(panel.area.top) + 0.5,
                    std::round(panel.area.width), std::round(panel.area.height));
    cairo_stroke(cr);
}

void drawCurve(cairo_t* cr, const Panel& panel, const double* frequency, const double* value, std::size_t count)
{
    // Saved and restored so that the clip ends with this curve.
    cairo_save(cr);
    cairo_rectangle(cr, panel.area.left, panel.area.top, panel.area.width, panel.area.height);
    cairo_clip(cr);
    cairo_new_path(cr);
    bool open = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Written as a negation so that a NaN frequency is caught too. The pen is lifted, and the
        // next good point starts a new piece; a good point with no good neighbour draws nothing.
        if (!(frequency[i] > 0.0) || !std::isfinite(value[i])) {
            open = false;
            continue;
        }
        // Far outside the panel the clip does the work; keep cairo's numbers small.
        const double y = std::fmax(panel.area.top - 1e4, std::fmin(panel.area.bottom() + 1e4, panel.y(value[i])));
        if (open)
            cairo_line_to(cr, panel.x(frequency[i]), y);
        else
            cairo_move_to(cr, panel.x(frequency[i]), y);
        open = true;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace vthost::analyze
