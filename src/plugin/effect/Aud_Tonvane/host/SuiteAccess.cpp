/*
 * Passes suite requests to the host's broker and turns a missing broker or a null suite into a
 * user message plus ErrSuiteUnavailable. The theme and drawing-reference helpers go through
 * withSuite, which brackets a single suite call with an acquire and a release. The four drawing
 * suites work differently: they stay acquired after the call returns, so a successful bundle
 * acquisition needs one matching bundle release.
 */
#include "host/SuiteAccess.h"

#include "host/Messages.h"

namespace {

constexpr char kAcquireFailed[] = "Not able to acquire VTFX Suite.";
constexpr char kReleaseFailed[] = "Not able to release VTFX Suite.";

struct SuiteName {
    const char* name;
    int32_t version;
};

// The order must match the fields array in VTFX_AcquireCanvoraSuites, which pairs the two by
// index; a swap would store a suite in a pointer of another type.
constexpr SuiteName kCanvoraSuites[] = {
    {CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION},
    {CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION},
    {CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION},
    {CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION},
};

// Acquires a suite, calls one of its functions, releases it: the function's
// result is returned, the release's is not used.
template <typename Suite, typename Call>
int32_t withSuite(const InData* in, OutData* out, const char* name, int32_t version, Call call)
{
    // Must start null, since VTFX_AcquireSuite judges success by this pointer after the broker's
    // call.
    const void* suite = nullptr;
    if (int32_t err = VTFX_AcquireSuite(in, out, name, version, nullptr, &suite)) return err;
    const int32_t result = call(*static_cast<const Suite*>(suite));
    VTFX_ReleaseSuite(in, out, name, version, nullptr);
    return result;
}

}  // namespace

int32_t VTFX_AcquireSuite(const InData* in, OutData* out, const char* name, int32_t version,
                          const char* failureText, const void** suite)
{
    if (in->suiteBroker != nullptr) {
        // The broker's own answer is not looked at; only the pointer it leaves decides.
        in->suiteBroker->acquire(name, version, suite);
        if (*suite != nullptr) return ErrNone;
    }
    tonvane::reportMessage(in, out, failureText != nullptr ? failureText : kAcquireFailed);
    return ErrSuiteUnavailable;
}

int32_t VTFX_ReleaseSuite(const InData* in, OutData* out, const char* name, int32_t version,
                          const char* failureText)
{
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->release(name, version);
        return ErrNone;
    }
    tonvane::reportMessage(in, out, failureText != nullptr ? failureText : kReleaseFailed);
    return ErrSuiteUnavailable;
}

int32_t VTFX_AcquireCanvoraSuites(const InData* in, OutData* out, CanvoraSuites* suites)
{
    if (suites == nullptr) {
        tonvane::reportMessage(in, out, "NULL suite pointer passed to VTFX_AcquireCanvoraSuites");
        return ErrBadArgument;
    }
    // Viewing the typed members as const void** lets one loop fill them all.
    const void** fields[] = {reinterpret_cast<const void**>(&suites->draw),
                             reinterpret_cast<const void**>(&suites->supplier),
                             reinterpret_cast<const void**>(&suites->surface),
                             reinterpret_cast<const void**>(&suites->path)};
    // A failure leaves the earlier suites acquired: if the surface suite is missing, draw and
    // supplier are still held. The caller gives them back, telling them apart by their non-null
    // fields, so the bundle should be zeroed before the call.
    for (int i = 0; i < 4; ++i) {
        if (in->suiteBroker != nullptr)
            in->suiteBroker->acquire(kCanvoraSuites[i].name, kCanvoraSuites[i].version, fields[i]);
        if (in->suiteBroker == nullptr || *fields[i] == nullptr) {
            tonvane::reportMessage(in, out, kAcquireFailed);
            return ErrSuiteUnavailable;
        }
    }
    return ErrNone;
}

int32_t VTFX_ReleaseCanvoraSuites(const InData* in, OutData* out)
{
    // Releases all four entries regardless of what was acquired, so it belongs after a complete
    // acquisition only. Without a broker the message is reported once per suite.
    for (const SuiteName& suite : kCanvoraSuites) {
        if (in->suiteBroker != nullptr)
            in->suiteBroker->release(suite.name, suite.version);
        else
            tonvane::reportMessage(in, out, kReleaseFailed);
    }
    return ErrNone;
}

int32_t VTFX_GetThemeColour(const InData* in, OutData* out, CanvasColour* colour)
{
    // The result is the suite function's own code, or ErrSuiteUnavailable when the suite could not
    // be acquired; in that case colour is not written.
    return withSuite<OverlayThemeSuite1>(
        in, out, VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION,
        [&](const OverlayThemeSuite1& suite) { return suite.getForegroundColour(colour); });
}

int32_t VTFX_GetThemeStrokeWidth(const InData* in, OutData* out, float* width)
{
    return withSuite<OverlayThemeSuite1>(
        in, out, VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION,
        [&](const OverlayThemeSuite1& suite) { return suite.getStrokeWidth(width); });
}

int32_t VTFX_GetDrawingRef(const InData* in, OutData* out, UiContextHandle context,
                           CanvoraDrawingRef* drawing)
{
    return withSuite<CustomUiSuite1>(
        in, out, VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION,
        [&](const CustomUiSuite1& suite) { return suite.getDrawingRef(context, drawing); });
}
