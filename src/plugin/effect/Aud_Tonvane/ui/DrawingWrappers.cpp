#include "ui/DrawingWrappers.h"

const char* CANVORA_Exception::what() const noexcept { return "Unknown exception"; }

CANVORA_PenP::CANVORA_PenP(const CanvoraSupplierSuite1* supplierSuite, CanvoraSupplierRef supplier,
                           const CanvasColour& colour, float width)
    : SharedRefImpl(supplierSuite)
{
    // Made into a local, so that a failed call leaves nothing for the end to dispose.
    CanvoraPenRef pen = nullptr;
    if (int32_t err = supplierSuite->createPen(supplier, &colour, width, &pen)) throw CANVORA_Exception(err);
    ref_ = pen;
}

CANVORA_PathP::CANVORA_PathP(const CanvoraSupplierSuite1* supplierSuite, CanvoraSupplierRef supplier)
    : SharedRefImpl(supplierSuite)
{
    CanvoraPathRef path = nullptr;
    if (int32_t err = supplierSuite->createPath(supplier, &path)) throw CANVORA_Exception(err);
    ref_ = path;
}

namespace tonvane {

DrawingSuitesScope::DrawingSuitesScope(const InData* in, OutData* out) : in_(in), out_(out)
{
    if (int32_t err = VTFX_AcquireCanvoraSuites(in, out, &suites_)) {
        // The acquisition stops at the first missing suite and keeps those
        // before it; they are given back here, as no end will release them.
        // Only acquired suites are non-null, so no release fails or reports.
        if (suites_.draw != nullptr)
            VTFX_ReleaseSuite(in, out, CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION, nullptr);
        if (suites_.supplier != nullptr)
            VTFX_ReleaseSuite(in, out, CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION, nullptr);
        if (suites_.surface != nullptr)
            VTFX_ReleaseSuite(in, out, CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION, nullptr);
        throw err;
    }
}

DrawingSuitesScope::~DrawingSuitesScope() { VTFX_ReleaseCanvoraSuites(in_, out_); }

}  // namespace tonvane
