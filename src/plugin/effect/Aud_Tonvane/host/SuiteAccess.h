// Acquiring and releasing host suites, with the failure reports the user
// sees, and one-call helpers over the custom UI suites. Every acquisition is
// released within the same command.
#pragma once

#include "host/HostInterface.h"
#include "canvora/CanvoraSuites.h"

// The drawing service's four suites, acquired and released as one bundle.
struct CanvoraSuites {
    const CanvoraDrawSuite1* draw;
    const CanvoraSupplierSuite1* supplier;
    const CanvoraSurfaceSuite2* surface;
    const CanvoraPathSuite1* path;
};

// Acquires suite name/version into *suite. Without a broker, or when the
// host leaves *suite null, reports failureText (or a default) and returns
// ErrSuiteUnavailable.
int32_t VTFX_AcquireSuite(const InData* in, OutData* out, const char* name, int32_t version,
                          const char* failureText, const void** suite);

// Releases one acquisition; without a broker reports failureText (or a
// default) and returns ErrSuiteUnavailable.
int32_t VTFX_ReleaseSuite(const InData* in, OutData* out, const char* name, int32_t version,
                          const char* failureText);

// Acquires the four drawing suites in order, stopping at the first that is
// missing (ErrSuiteUnavailable); ErrBadArgument for a null bundle.
int32_t VTFX_AcquireCanvoraSuites(const InData* in, OutData* out, CanvoraSuites* suites);

// Releases the four drawing suites; reports each that cannot be released
// and still returns ErrNone.
int32_t VTFX_ReleaseCanvoraSuites(const InData* in, OutData* out);

// The overlay theme's foreground colour for custom UIs.
int32_t VTFX_GetThemeColour(const InData* in, OutData* out, CanvasColour* colour);

// The overlay theme's stroke width for custom UIs.
int32_t VTFX_GetThemeStrokeWidth(const InData* in, OutData* out, float* width);

// The drawing reference of a UI context.
int32_t VTFX_GetDrawingRef(const InData* in, OutData* out, UiContextHandle context,
                           CanvoraDrawingRef* drawing);
