// Owners of a cairo surface and a cairo context, which destroy them at the
// end of their scope: for the PNG pictures of a recording and vthost's plots.
#pragma once

#include <cairo.h>

#include <memory>

namespace hostsim::drawing {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextDeleter>;

}  // namespace hostsim::drawing
