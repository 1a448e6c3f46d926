// What the analysis pictures share: a cairo surface written as PNG or SVG
// from one drawing function, and plot panels with a log-frequency axis.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

namespace vthost::analyze {

enum class PictureKind { Png, Svg };

// Draws with draw on a width x height surface of kind and writes it to path;
// false with one line in error when the picture cannot be drawn or written
// (whole or not at all, as every output).
bool writePicture(const std::string& path, PictureKind kind, int width, int height,
                  const std::function<void(cairo_t*)>& draw, std::string& error);

struct Rect {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// A panel whose x axis is frequency on a log scale and whose y axis is linear.
struct Panel {
    Rect area;
    double fmin, fmax;
    double ylow, yhigh;
    double x(double frequency) const;
    double y(double value) const;
};

void setColour(cairo_t* cr, double r, double g, double b, double a = 1.0);
// Text at (x, y) (the baseline), aligned by align: 0 left, 0.5 centred, 1 right.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double size, double align = 0.0,
              bool bold = false);
// "20 Hz", "1 kHz", "12.5 kHz".
std::string frequencyLabel(double hz);

// The panel's background, its frequency grid (every decade labelled below
// the panel when labels, the 2 ... 9 between them fainter), and its frame.
void drawFrequencyGrid(cairo_t* cr, const Panel& panel, bool labels);
// A grid step of 1, 2 or 5 times a power of ten giving some four to ten lines over span.
double niceStep(double span);
// Horizontal grid lines every step from ylow to yhigh, labelled on the left with unit.
void drawValueGrid(cairo_t* cr, const Panel& panel, double step, const std::string& unit);
void drawFrame(cairo_t* cr, const Panel& panel);

// A polyline clipped to the panel; non-finite values break it.
void drawCurve(cairo_t* cr, const Panel& panel, const double* frequency, const double* value, std::size_t count);

}  // namespace vthost::analyze
