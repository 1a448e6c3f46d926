#include "ui/AxisLabels.h"

#include <cstdlib>
#include <exception>

#include "host/Messages.h"
#include "host/StringTable.h"
#include "ui/DrawingWrappers.h"
#include "ui/ForeignExceptions.h"
#include "ui/GraphGeometry.h"
#include "wend/WendExceptionReport.h"
#include "wend/WendUTF16.h"

namespace tonvane {

namespace {

// One paintText call, made under the foreign-exception guard.
struct Paint {
    quelmar::canvora::SurfaceObject* surface;
    quelmar::canvora::BrushInterface* brush;
    quelmar::canvora::FontInterface* font;
    const char16_t* text;
    CanvasPoint origin;
    int32_t alignment;
};

void paintLabel(void* context)
{
    const Paint& p = *static_cast<const Paint*>(context);
    p.surface->paintText(p.brush, p.font, p.text, p.origin, p.alignment, 0, 0.0f);
}

constexpr std::size_t kFaceBufferSize = 64;
constexpr std::size_t kLabelBufferSize = 256;

// A label's origin relative to the control's corner, for a font size h:
// x = x + xHalves * (h >> 1), y = y + yHalves * (h >> 1) + ySizes * h.
struct Label {
    const char* text;
    int32_t x;
    int32_t xHalves;
    int32_t y;
    int32_t yHalves;
    int32_t ySizes;
    int32_t alignment;
};

// The level labels end at the control's right edge, half a size below the
// line they name: the plot's top, the grid lines and its bottom, which lie at
// the full scale (20 log10(4), about 12.04 dB), half of it, 0 dB and their
// negatives; the texts round them. The frequency labels sit 2 h below the
// plot, "0 Hz" starting half a size left of it.
constexpr Label kLabels[] = {
    {"+12 dB", kLevelLabelRight, 0, kPlotTop, 1, 0, quelmar::canvora::TextAlignRight},
    {" +6 dB", kLevelLabelRight, 0, gridLineY(1), 1, 0, quelmar::canvora::TextAlignRight},
    {"  0 dB", kLevelLabelRight, 0, gridLineY(2), 1, 0, quelmar::canvora::TextAlignRight},
    {" -6 dB", kLevelLabelRight, 0, gridLineY(3), 1, 0, quelmar::canvora::TextAlignRight},
    {"-12 dB", kLevelLabelRight, 0, kPlotBottom, 1, 0, quelmar::canvora::TextAlignRight},
    {"0 Hz", kPlotLeft, -1, kPlotBottom, 0, 2, quelmar::canvora::TextAlignLeft},
    {"21609 Hz", kTopFrequencyLabelLeft, 0, kPlotBottom, 0, 2, quelmar::canvora::TextAlignLeft},
};

// The number a frequency label's text starts with.
constexpr double leadingNumber(const char* text)
{
    double n = 0.0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10.0 + (*text - '0');
    return n;
}
// The frequency axis's ends, as the curve points span them.
static_assert(leadingNumber(kLabels[5].text) == 0.0);
static_assert(leadingNumber(kLabels[6].text) == kTopFrequency);

bool fitsIn(const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] == '\0') return true;
    return false;
}

// Texts may come from the host's dictionary: the host's strcpy copies them
// only when they fit, otherwise they are cut to fit, always terminated.
void copyText(const InData* in, char* dest, std::size_t destSize, const char* text)
{
    if (fitsIn(text, destSize))
        in->utils->strcpy(dest, text);
    else
        copyBounded(dest, destSize, text);
}

// The size text as a number: strtol gives atol's value for every size it can
// read (0 for none) and stays defined for digits beyond a long's range.
int16_t fontSizeOf(const char* text) { return int16_t(std::strtol(text, nullptr, 10)); }

CanvasPoint labelOrigin(const Label& label, const ControlFrame& frame, int16_t size)
{
    const int32_t half = size >> 1;
    const int32_t x = label.x + label.xHalves * half;
    const int32_t y = label.y + label.yHalves * half + label.ySizes * size;
    return CanvasPoint{float(frame.left + x), float(frame.top + y)};
}

}  // namespace

int32_t drawAxisLabels(const InData* in, OutData* out, const ControlFrame& frame,
                       const CanvoraSuites& suites, CanvoraDrawingRef drawingRef,
                       const CanvasColour& colour)
{
    quelmar::canvora::BrushP brush;
    quelmar::canvora::FontP font;
    int32_t e = ErrNone;

    char face[kFaceBufferSize];
    copyText(in, face, sizeof face, lookupText(in, StrFontFace));
    const int16_t size = fontSizeOf(lookupText(in, StrFontSize));

    CanvoraSupplierRef supplier = nullptr;
    CanvoraSurfaceRef surface = nullptr;
    e = suites.draw->obtainSupplier(drawingRef, &supplier);
    if (e == ErrNone) e = suites.draw->obtainSurface(drawingRef, &surface);

    if (supplier != nullptr) brush.hold(supplier->brushForColour(colour));
    {
        const Wend_UTF16String faceText = Wend_MBToUTF16String(face);
        if (supplier != nullptr) font.hold(supplier->fontForFace(faceText.c_str(), 0, float(size)));
    }

    char text[kLabelBufferSize];
    for (const Label& label : kLabels) {
        copyText(in, text, sizeof text, label.text);
        const CanvasPoint origin = labelOrigin(label, frame, size);
        if (e != ErrNone) continue;
        int32_t caught = ErrNone;
        try {
            const Wend_UTF16String wide = Wend_MBToUTF16String(text);
            // A surface answered as null paints nothing rather than being called.
            if (brush && font && surface != nullptr) {
                Paint paint{surface, brush.get(), font.get(), wide.c_str(), origin, label.alignment};
                if (!callStoppingForeignExceptions(paintLabel, &paint)) throw ForeignDrawingException{};
            }
        } catch (int code) {
            caught = code;
        } catch (const std::exception& exception) {
            caught = Wend_TranslateAndReportException(exception, in, out);
        }
        if (caught != ErrNone) e = caught;
    }
    return e;
}

}  // namespace tonvane
