/*
 * Paints two sets of short-time spectra, input above output, into one picture with shared time,
 * frequency and colour scales. writeSpectrogram works out what both panels have in common (the
 * lowest frequency, the top level, the length in seconds) before anything is drawn, and the
 * drawing callback then handles each panel in turn. The spectra must have been taken
 * spectrogramHop(frames) apart for the same frame count, since columns are found again from time
 * through the hop stored in them.
 */
#include "vthost/plots/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>


namespace vthost::analyze {

namespace {

struct Rgb {
    double r, g, b;
};

// A dark-to-bright map whose lightness rises evenly.
Rgb levelColour(double t)
{
    // Five evenly spaced stops make four segments. t = 0.6 becomes 2.4, so i = 2 and u = 0.4: four
    // tenths of the way from the third stop to the fourth.
    static constexpr Rgb stops[] = {{0.000, 0.000, 0.016}, {0.341, 0.063, 0.431}, {0.737, 0.216, 0.329},
                                    {0.976, 0.557, 0.035}, {0.988, 1.000, 0.643}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    // Held at 3 so that t = 1 lands at the end of the last segment (i = 3, u = 1) and stops[i + 1]
    // stays inside the table.
    const int i = std::min(3, int(t));
    const double u = t - i;
    return {stops[i].r + (stops[i + 1].r - stops[i].r) * u, stops[i].g + (stops[i + 1].g - stops[i].g) * u,
            stops[i].b + (stops[i + 1].b - stops[i].b) * u};
}

double peakOf(const Spectra& s)
{
    // Lower than any float level, so the first value replaces it; with no columns it is returned
    // as it stands.
    double peak = -1e300;
    for (const std::vector<float>& column : s.columns)
        for (float v : column) peak = std::max(peak, double(v));
    return peak;
}

// One spectrogram as an image of the panel's size: column by time, row by
// frequency on the log axis, each pixel the loudest bin it covers.
void drawSpectra(cairo_t* cr, const Spectra& s, const Panel& panel, double sampleRate, std::size_t frames,
                 double top)
{
    // The image has one pixel per unit of the panel's area, and s must hold at least one column
    // and one bin, as both indices are clamped to size - 1.
    const int width = int(panel.area.width), height = int(panel.area.height);
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    unsigned char* pixels = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    const double binHz = sampleRate / double(kWindowFrames);
    const double seconds = double(frames) / sampleRate;
    for (int py = 0; py < height; ++py) {
        // Row py covers the frequencies between its two edges, spaced evenly in log frequency,
        // with fmax at the top. At 48000 Hz binHz is about 11.72 and fmin 23.44, so the bottom row
        // of 330 runs from 23.44 to about 23.93 Hz; both edges round to bin 2.
        const double upper = panel.fmin * std::pow(panel.fmax / panel.fmin, double(height - py) / height);
        const double lower = panel.fmin * std::pow(panel.fmax / panel.fmin, double(height - py - 1) / height);
        std::size_t first = std::size_t(std::lround(lower / binHz));
        std::size_t last = std::max(first, std::size_t(std::lround(upper / binHz)));
        // The upper edge may round past the last bin. Clamping last and then first keeps first <=
        // last, so the loop over bins below reads at least one bin, even in low rows narrower than
        // a bin.
        last = std::min(last, s.bins - 1);
        first = std::min(first, last);
        for (int px = 0; px < width; ++px) {
            const double t = (px + 0.5) / width * seconds;
            // The column centred nearest to the middle of the pixel. For 480000 frames with a hop
            // of 476, pixel 0 stands for frame 238 and takes column 0; the clamp covers times that
            // round past the last column.
            const std::size_t c = std::min(s.columns.size() - 1, std::size_t(std::lround(t * sampleRate / double(s.hop))));
            float level = -1e30f;
            for (std::size_t b = first; b <= last; ++b) level = std::max(level, s.columns[c][b]);
            // Maps top - kSpectrogramRangeDb to 0 and top to 1: with top at 0 dB, a level of -40
            // dB gives 0.6. Quieter levels are clamped to the darkest colour.
            const Rgb rgb = levelColour((double(level) - (top - kSpectrogramRangeDb)) / kSpectrogramRangeDb);
            // An RGB24 pixel is a 32-bit word in native byte order with red in bits 16 to 23, so
            // it is built as a number and copied whole. Rows are stride bytes apart, which cairo
            // chooses.
            uint32_t value = (uint32_t(std::lround(rgb.r * 255.0)) << 16) | (uint32_t(std::lround(rgb.g * 255.0)) << 8) |
                             uint32_t(std::lround(rgb.b * 255.0));
            std::memcpy(pixels + py * stride + px * 4, &value, 4);
        }
    }
    // Cairo has to be told that the pixels were changed behind its back before the surface is used
    // as a source.
    cairo_surface_mark_dirty(image.get());
    cairo_set_source_surface(cr, image.get(), panel.area.left, panel.area.top);
    cairo_paint(cr);
}

// Labels the time axis at round steps of 2, 5 or 10 times a power of ten, the first above a tenth
// of the length. 30 s gives raw = 3 and a step of 5 s; 7 s gives raw = 0.7 and a step of 1 s.
// seconds must be above 0 for the logarithm.
void drawTimeAxis(cairo_t* cr, const Rect& area, double seconds)
{
    const double raw = seconds / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = raw / magnitude < 2.0 ? 2.0 * magnitude : raw / magnitude < 5.0 ? 5.0 * magnitude : 10.0 * magnitude;
    setColour(cr, 0.15, 0.15, 0.15);
    // The small allowance keeps the label at the very end when the added steps have drifted
    // slightly above seconds.
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        const double x = area.left + area.width * t / seconds;
        char text[32];
        std::snprintf(text, sizeof text, "%g s", t);
        drawText(cr, text, x, area.bottom() + 17.0, 12.0, 0.5);
    }
}

void drawFrequencyLabels(cairo_t* cr, const Panel& panel)
{
    // Starts at the power of ten at or below fmin, so the first values may lie off the axis and
    // are skipped: with fmin at 23.44 Hz, 10 and 20 are passed over and 50 is the first label.
    for (double decade = std::pow(10.0, std::floor(std::log10(panel.fmin))); decade <= panel.fmax; decade *= 10.0) {
        for (int m : {1, 2, 5}) {
            const double f = decade * m;
            if (f < panel.fmin || f > panel.fmax) continue;
            // The inverse of the row-to-frequency formula in drawSpectra; the two must change
            // together or the labels no longer match the image.
            const double y = panel.area.top + panel.area.height * (1.0 - std::log(f / panel.fmin) / std::log(panel.fmax / panel.fmin));
            setColour(cr, 0.15, 0.15, 0.15);
            drawText(cr, frequencyLabel(f), panel.area.left - 8.0, y + 4.0, m == 1 ? 12.0 : 11.0, 1.0, m == 1);
            setColour(cr, 1.0, 1.0, 1.0, m == 1 ? 0.35 : 0.15);
            cairo_set_line_width(cr, 1.0);
            // Half a pixel off the whole number, so that a line one unit wide fills one row of
            // pixels instead of blurring over two.
            cairo_move_to(cr, panel.area.left, std::round(y) + 0.5);
            cairo_line_to(cr, panel.area.right(), std::round(y) + 0.5);
            cairo_stroke(cr);
        }
    }
}

}  // namespace

namespace {

constexpr double kPlotLeft = 90.0;
// The 190 units left over hold the frequency labels on the left (90) and the level scale on the
// right (100).
constexpr double kPlotWidth = kSpectrogramWidth - 190.0;

}  // namespace

std::size_t spectrogramHop(std::size_t frames)
{
    // The + 1 after the rounded-down division keeps the columns from outnumbering the plot's
    // pixels: 480000 / 1010 is 475, so the hop is 476 and 1009 columns result. 48000 frames would
    // give 48, so the minimum of 256 applies.
    return std::max<std::size_t>(kWindowFrames / 16, std::max<std::size_t>(1, frames) / std::size_t(kPlotWidth) + 1);
}

bool writeSpectrogram(const Spectra& inSpectra, const Spectra& outSpectra, std::size_t signalFrames, double sampleRate,
                      const SpectrogramCaptions& captions, const std::string& path, PictureKind kind,
                      std::string& error)
{
    const Rect inputArea{kPlotLeft, 70.0, kPlotWidth, 330.0};
    const Rect outputArea{kPlotLeft, 460.0, kPlotWidth, 330.0};
    // A log axis cannot start at 0, so it starts two bins up, or at 20 Hz where that is higher.
    const double fmin = std::max(20.0, 2.0 * sampleRate / double(kWindowFrames));
    const Panel in{inputArea, fmin, sampleRate / 2.0, 0.0, 1.0};
    const Panel out{outputArea, fmin, sampleRate / 2.0, 0.0, 1.0};
    // At least one frame, so that seconds stays above 0 for an empty signal.
    const std::size_t frames = std::max<std::size_t>(1, signalFrames);
    // The louder peak of the two, rounded up to a multiple of 10 dB (-12.3 gives -10), so that
    // equal colours mean equal levels in both panels.
    const double top = std::ceil(std::max(peakOf(inSpectra), peakOf(outSpectra)) / 10.0) * 10.0;
    const double seconds = double(frames) / sampleRate;

    return writePicture(path, kind, kSpectrogramWidth, kSpectrogramHeight, [&](cairo_t* cr) {
        setColour(cr, 0.05, 0.05, 0.05);
        drawText(cr, captions.title, inputArea.left, 34.0, 17.0, 0.0, true);
        const std::pair<const Panel*, const Spectra*> panels[] = {{&in, &inSpectra}, {&out, &outSpectra}};
        const char* names[] = {"Input", "Output"};
        const std::string* lines[] = {&captions.input, &captions.output};
        for (int i = 0; i < 2; ++i) {
            const Panel& panel = *panels[i].first;
            setColour(cr, 0.15, 0.15, 0.15);
            drawText(cr, *lines[i], panel.area.left, panel.area.top - 10.0, 13.0);
            // The image goes first because it covers the whole area; the grid lines, frame and
            // white name are drawn over it.
            drawSpectra(cr, *panels[i].second, panel, sampleRate, frames, top);
            drawFrequencyLabels(cr, panel);
            drawFrame(cr, panel);
            drawTimeAxis(cr, panel.area, seconds);
            setColour(cr, 1.0, 1.0, 1.0);
            drawText(cr, names[i], panel.area.left + 8.0, panel.area.top + 20.0, 14.0, 0.0, true);
        }
        // The level scale both share.
        const Rect bar{inputArea.right() + 30.0, inputArea.top, 18.0, outputArea.bottom() - inputArea.top};
        // One row at a time from the loudest colour down, through the same levelColour the panels
        // use.
        for (int py = 0; py < int(bar.height); ++py) {
            const Rgb rgb = levelColour(1.0 - (py + 0.5) / bar.height);
            setColour(cr, rgb.r, rgb.g, rgb.b);
            cairo_rectangle(cr, bar.left, bar.top + py, bar.width, 1.0);
            cairo_fill(cr);
        }
        setColour(cr, 0.15, 0.15, 0.15);
        for (double db = 0.0; db <= kSpectrogramRangeDb + 1e-9; db += 20.0) {
            char text[32];
            // Adding 0.0 turns a negative zero into a plain one: a peak of -3.2 dB makes top -0.0,
            // which would otherwise print as "-0 dB".
            std::snprintf(text, sizeof text, "%g dB", top - db + 0.0);
            drawText(cr, text, bar.right() + 6.0, bar.top + bar.height * db / kSpectrogramRangeDb + 4.0, 11.0);
        }
    }, error);
}

}  // namespace vthost::analyze
