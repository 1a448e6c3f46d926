// The host's drawing service for one custom control: the four drawing
// suites, the supplier and surface objects, the brushes and fonts, and the
// custom UI and overlay theme suites, all recording into one Recording.
//
// It checks the effect as it goes: references it never handed out, pens and
// paths used or disposed after disposal, brushes and fonts used without a
// reference, null outputs, suite functions called while their suite is not
// acquired; checkAllReturned adds what was never given back. Faults can be
// injected (DrawingFaults.h).
//
// The suites' functions carry no context, so the service makes itself
// current on its thread for its lifetime; they report to the current one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canvora/CanvoraSuites.h"
#include "hostsim/drawing/DrawingFaults.h"
#include "hostsim/drawing/DrawingRecording.h"
#include "hostsim/drawing/DrawingViolations.h"
#include "hostsim/drawing/PanelDrawRequest.h"
#include "hostsim/drawing/PanelLook.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim {
class Host;
class SuiteRegistry;
class ViolationLog;
}  // namespace hostsim

namespace hostsim::drawing {

class DrawingService {
public:
    // Becomes the current drawing service of this thread until destroyed
    // (the previous one is current again afterwards).
    DrawingService();
    ~DrawingService();
    DrawingService(const DrawingService&) = delete;
    DrawingService& operator=(const DrawingService&) = delete;

    // Offers the four drawing suites and the two custom UI suites through
    // registry; from then on a suite function called while its suite is not
    // acquired from registry is a violation. registry must outlive the service.
    void registerSuites(SuiteRegistry& registry);
    // Also records every violation in log (as the nearest hostsim kind, the
    // text starting "drawing: "). log must outlive the service.
    void mirrorViolationsTo(ViolationLog& log);

    // Both of the above with host's broker and violation log.
    void install(Host& host);

    // The drawing reference getDrawingRef hands out for every context.
    CanvoraDrawingRef drawingRef() const;
    // A draw request for a control at (left, top), kept until the service
    // ends; its corner becomes the recording's control origin.
    PanelDrawRequest& newDrawRequest(int32_t left = 0, int32_t top = 0);

    // What the Overlay Theme suite answers.
    OverlayTheme& theme();

    // Adds a fault; the first fault that matches a call decides it. Throws
    // std::invalid_argument for a fault the entry point cannot have (an error
    // code from an operation that returns none, a null from one without an
    // object, an exception from another than paintText, a code of 0).
    // disposeObject takes the object back even when it answers a code.
    void inject(DrawFault fault);
    void clearFaults();

    const Recording& recording() const;
    void setControlOrigin(CanvasPoint origin);

    const std::vector<DrawingViolation>& violations() const;
    std::size_t violationCount(DrawingViolationKind kind) const;
    // Every violation's describe(), one per line; "" when none.
    std::string describeViolations() const;

    // Records NotDisposed for every pen and path never disposed and
    // ReferencesKept for every brush and font with references left; true
    // when no violation at all has been recorded. Call once, at the end.
    bool checkAllReturned();

    // The tables the suites hand out.
    static const CanvoraDrawSuite1* drawSuite();
    static const CanvoraSupplierSuite1* supplierSuite();
    static const CanvoraSurfaceSuite2* surfaceSuite();
    static const CanvoraPathSuite1* pathSuite();
    static const CustomUiSuite1* customUiSuite();
    static const OverlayThemeSuite1* overlayThemeSuite();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hostsim::drawing
