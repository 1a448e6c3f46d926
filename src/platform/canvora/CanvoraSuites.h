// Canvora drawing service: the four suites of plain functions, by name and
// version. Each function returns the host's error code (0 for success) and
// writes its outputs through addresses, which must not be null. A function's
// place in its table is part of the contract, so unused places are kept as
// reserved entries. The tables are the host's: acquired through the suite
// broker and released in the same command.
//
// [Event, one drawing pass] Every reference is the service's and valid for
// the pass: the supplier and surface as long as the drawing reference,
// pens and paths until the caller gives them back with disposeObject, which
// it must do for each one before the pass ends. A reference passed in must
// be one the service handed out in this pass and has not taken back: never
// null. Pens and paths are opaque; supplier and surface have the object
// interfaces of CanvoraObjects.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvora/CanvoraTypes.h"

namespace quelmar::canvora {
class SupplierObject;
class SurfaceObject;
class PenInterface;
class PathInterface;
}  // namespace quelmar::canvora

using CanvoraSupplierRef = quelmar::canvora::SupplierObject*;
using CanvoraSurfaceRef = quelmar::canvora::SurfaceObject*;
using CanvoraPenRef = quelmar::canvora::PenInterface*;
using CanvoraPathRef = quelmar::canvora::PathInterface*;

// A table entry the effect never calls.
using CanvoraReservedFn = void (*)();

#define CANVORA_DRAW_SUITE "CANVORA Draw Suite"
#define CANVORA_DRAW_SUITE_VERSION 1
#define CANVORA_SUPPLIER_SUITE "CANVORA Supplier Suite"
#define CANVORA_SUPPLIER_SUITE_VERSION 1
#define CANVORA_SURFACE_SUITE "CANVORA Surface Suite"
#define CANVORA_SURFACE_SUITE_VERSION 2
#define CANVORA_PATH_SUITE "CANVORA Path Suite"
#define CANVORA_PATH_SUITE_VERSION 1

// The pass's two objects, from the drawing reference the custom UI suite
// gives for the event (not null).
struct CanvoraDrawSuite1 {
    // 0: the supplier that makes every object of a drawing pass, into
    // *supplier; may be null on success, and then nothing can be made.
    int32_t (*obtainSupplier)(CanvoraDrawingRef drawing, CanvoraSupplierRef* supplier);
    // 1: the surface that receives the pass's strokes and text, into
    // *surface; may be null on success, and then nothing can be drawn.
    int32_t (*obtainSurface)(CanvoraDrawingRef drawing, CanvoraSurfaceRef* surface);
};

// Pens and paths, made from the pass's supplier and given back to it.
struct CanvoraSupplierSuite1 {
    // 0: a pen of colour and width (panel pixels), into *pen (may be null on
    // success); colour is read during the call. On success the caller holds
    // the pen until it disposes of it; on failure it holds nothing.
    int32_t (*createPen)(CanvoraSupplierRef supplier, const CanvasColour* colour, float width,
                         CanvoraPenRef* pen);
    CanvoraReservedFn reserved1[5];
    // 6: an empty path, into *path (may be null on success); held by the
    // caller as a pen is.
    int32_t (*createPath)(CanvoraSupplierRef supplier, CanvoraPathRef* path);
    CanvoraReservedFn reserved7[5];
    // 12: gives back a pen or a path (never null), once; the reference is
    // dead afterwards, whatever the answer.
    int32_t (*disposeObject)(void* object);
};

// Strokes onto the pass's surface.
struct CanvoraSurfaceSuite2 {
    CanvoraReservedFn reserved0[4];
    // 4: draws every segment and rectangle of path with the pen's colour and
    // width. Pen and path stay the caller's, unchanged.
    int32_t (*strokeWithPen)(CanvoraSurfaceRef surface, CanvoraPenRef pen, CanvoraPathRef path);
};

// The outline of a path, in panel pixels, added to in call order.
struct CanvoraPathSuite1 {
    // 0: starts a new sub-path at (x, y).
    int32_t (*pathMove)(CanvoraPathRef path, float x, float y);
    // 1: a straight segment from the current point to (x, y); the effect
    // calls it after a pathMove.
    int32_t (*pathLine)(CanvoraPathRef path, float x, float y);
    CanvoraReservedFn reserved2;
    // 3: adds the outline of rect (read during the call).
    int32_t (*pathRectangle)(CanvoraPathRef path, const CanvasRect* rect);
};

static_assert(offsetof(CanvoraDrawSuite1, obtainSurface) == 1 * sizeof(void*));
static_assert(offsetof(CanvoraSupplierSuite1, createPath) == 6 * sizeof(void*));
static_assert(offsetof(CanvoraSupplierSuite1, disposeObject) == 12 * sizeof(void*));
static_assert(offsetof(CanvoraSurfaceSuite2, strokeWithPen) == 4 * sizeof(void*));
static_assert(offsetof(CanvoraPathSuite1, pathLine) == 1 * sizeof(void*));
static_assert(offsetof(CanvoraPathSuite1, pathRectangle) == 3 * sizeof(void*));
