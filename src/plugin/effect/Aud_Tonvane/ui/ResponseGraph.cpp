#include "ui/ResponseGraph.h"

#include "dsp/BandDesign.h"
#include "params/ParamLayout.h"
#include "ui/AxisLabels.h"
#include "ui/DrawingWrappers.h"
#include "ui/GraphGeometry.h"
#include "ui/ResponseCurve.h"

namespace tonvane {

namespace {

// The bands' current values; false when the list lacks a record of one.
bool readBands(ParamList params, BandValues* bands)
{
    for (int band = 0; band < kBandCount; ++band)
        if (!readBand(params, band, &bands[band], nullptr)) return false;
    return true;
}

// A curve point's x, relative to the control: point 0 at 21, the last at 219.
int32_t curveX(int32_t point) { return kCurveLeft + kPlotWidth * point / kResponsePoints; }

// A level's y, relative to the control, truncated toward zero and held off
// the frame: 20 or less becomes 21, 199 or more 198. The bounds are tested
// before the conversion, which gives the same points and keeps an infinite
// level (a vanishing denominator) defined.
int32_t curveY(double levelDb, double fullScale)
{
    const double y = double(kZeroDbY) - levelDb * double(kFullScalePixels) / fullScale;
    if (y >= double(kCurveBottom + 1)) return kCurveBottom;
    if (!(y >= double(kCurveTop))) return kCurveTop;
    return int32_t(y);
}

}  // namespace

int32_t drawResponseGraph(const InData* in, OutData* out, ParamList params, const ControlFrame& frame,
                          const CanvoraSuites& suites, CanvoraDrawingRef drawingRef,
                          const CanvasColour& colour, float width)
{
    BandValues bands[kBandCount];
    if (!readBands(params, bands)) return ErrBadArgument;

    double response[kBandCount][kResponsePoints];
    for (int k = 0; k < kBandCount; ++k) {
        if (!bands[k].enabled) continue;
        BandCoefficients coefficients;
        designBandHz(in, kTopFrequency, bands[k].frequency, bands[k].bandwidth, bands[k].boostCut,
                     &coefficients);
        bandResponseDb(in, &coefficients, kResponsePoints, response[k]);
    }

    const int32_t left = frame.left, top = frame.top;
    const CanvoraPathSuite1& pathSuite = *suites.path;
    CanvoraSupplierRef supplier = nullptr;
    CanvoraSurfaceRef surface = nullptr;
    int32_t e = suites.draw->obtainSupplier(drawingRef, &supplier);
    if (e == ErrNone) e = suites.draw->obtainSurface(drawingRef, &surface);
    if (e != ErrNone) return e;
    // Objects the service answered as null are never handed back to it: an
    // element without its path or pen, or a pass without supplier or
    // surface, is simply not drawn.
    if (supplier == nullptr || surface == nullptr) return ErrNone;

    {
        CANVORA_PathP path(suites.supplier, supplier);
        CANVORA_PenP pen(suites.supplier, supplier, colour, width);
        const bool drawable = path.get() != nullptr && pen.get() != nullptr;
        for (int i = kGridStep; i < kGridDivisions && e == ErrNone && drawable; i += kGridStep) {
            const double x = double(i) / double(kGridDivisions) * double(kPlotWidth) + double(kPlotLeft) + left;
            const double y = double(i) / double(kGridDivisions) * double(kPlotHeight) + double(kPlotTop) + top;
            if (e == ErrNone) e = pathSuite.pathMove(path.get(), float(x), float(top + kPlotTop));
            if (e == ErrNone) e = pathSuite.pathLine(path.get(), float(x), float(top + kGridLineBottom));
            if (e == ErrNone) e = pathSuite.pathMove(path.get(), float(left + kPlotLeft), float(y));
            if (e == ErrNone) e = pathSuite.pathLine(path.get(), float(left + kGridLineRight), float(y));
        }
        if (e == ErrNone && drawable) e = suites.surface->strokeWithPen(surface, pen.get(), path.get());
    }
    if (e != ErrNone) return e;

    e = drawAxisLabels(in, out, frame, suites, drawingRef, colour);
    if (e != ErrNone) return e;

    const double fullScale = fullScaleDb(in);
    for (int k = 0; k < kBandCount; ++k) {
        if (!bands[k].enabled) continue;
        CANVORA_PathP path(suites.supplier, supplier);
        CANVORA_PenP pen(suites.supplier, supplier, kBandColour[k], width);
        if (path.get() == nullptr || pen.get() == nullptr) continue;
        int32_t xs[kResponsePoints], ys[kResponsePoints];
        for (int32_t j = 0; j < kResponsePoints; ++j) {
            xs[j] = left + curveX(j);
            ys[j] = top + curveY(response[k][j], fullScale);
        }
        // One sub-path per segment; neighbours share their end points.
        for (int32_t j = 1; j < kResponsePoints && e == ErrNone; ++j) {
            e = pathSuite.pathMove(path.get(), float(xs[j - 1]), float(ys[j - 1]));
            if (e == ErrNone) e = pathSuite.pathLine(path.get(), float(xs[j]), float(ys[j]));
        }
        if (e == ErrNone) e = suites.surface->strokeWithPen(surface, pen.get(), path.get());
    }

    {
        CANVORA_PathP path(suites.supplier, supplier);
        CANVORA_PenP pen(suites.supplier, supplier, colour, width);
        const CanvasRect plot{float(left + kPlotLeft), float(top + kPlotTop), float(kPlotWidth),
                              float(kPlotHeight)};
        const bool drawable = path.get() != nullptr && pen.get() != nullptr;
        if (e == ErrNone && drawable) e = pathSuite.pathRectangle(path.get(), &plot);
        if (e == ErrNone && drawable) e = suites.surface->strokeWithPen(surface, pen.get(), path.get());
    }
    return e;
}

}  // namespace tonvane
