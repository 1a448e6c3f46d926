// The drawing service's public face; its state and checks live in
// ServiceState, its objects in ServiceObjects, its suites' functions in
// ServiceSuites.
#include "hostsim/drawing/DrawingService.h"

#include <algorithm>
#include <stdexcept>

#include "hostsim/Host.h"
#include "hostsim/SuiteRegistry.h"
#include "hostsim/drawing/DrawCallTable.h"
#include "hostsim/drawing/ServiceState.h"
#include "hostsim/drawing/ServiceSuites.h"

namespace hostsim::drawing {

DrawingService::DrawingService() : impl_(std::make_unique<Impl>())
{
    // makeCurrent hands back the service that was current before, which forms a chain of nested
    // services. They have to end in reverse order of creation, or a destructor would restore the
    // wrong one.
    impl_->previous = service::makeCurrent(impl_.get());
}

DrawingService::~DrawingService()
{
    // Runs before impl_ is destroyed, so the thread's current service is switched back while this
    // state still exists.
    service::makeCurrent(impl_->previous);
}

void DrawingService::registerSuites(SuiteRegistry& registry)
{
    // Kept so that later suite calls can be checked against what the effect has acquired. The
    // tables registered below are shared by all services; their functions find their state through
    // the current service.
    impl_->registry = &registry;
    registry.registerSuite(CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION, &service::kDrawSuite);
    registry.registerSuite(CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION, &service::kSupplierSuite);
    registry.registerSuite(CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION, &service::kSurfaceSuite);
    registry.registerSuite(CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION, &service::kPathSuite);
    registry.registerSuite(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, &service::kCustomUiSuite);
    registry.registerSuite(VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION, &service::kThemeSuite);
}

void DrawingService::mirrorViolationsTo(ViolationLog& log)
{
    impl_->mirror = &log;
}

void DrawingService::install(Host& host)
{
    registerSuites(host.suites());
    mirrorViolationsTo(host.violations());
}

CanvoraDrawingRef DrawingService::drawingRef() const
{
    return impl_->drawingRef();
}

PanelDrawRequest& DrawingService::newDrawRequest(int32_t left, int32_t top)
{
    PanelDrawRequest& request = impl_->requests.emplace_back(left, top);
    // The newest request sets the origin, replacing one given earlier through setControlOrigin.
    impl_->recording.controlOrigin = request.controlOrigin();
    return request;
}

OverlayTheme& DrawingService::theme()
{
    return impl_->theme;
}

// Checks the fault against its entry point before storing it, so a refused fault throws and leaves
// the list as it was. For example, failCall on PaintText throws "inject: paintText answers no
// code", while failCall on PathMove is accepted.
void DrawingService::inject(DrawFault fault)
{
    const auto reject = [](const std::string& why) { throw std::invalid_argument("inject: " + why); };
    if (!fault.call.has_value()) {
        // A fault counted in sequence may fall on any of the drawing suites' functions. All of
        // them answer a code, but not all hand out an object, and none is paintText.
        if (fault.action != FaultAction::ReturnCode) reject("a call counted in sequence can only answer a code");
    } else {
        const DrawCall call = *fault.call;
        const std::string name = drawCallName(call);
        switch (fault.action) {
        case FaultAction::ReturnCode:
            if (!answersCode(call)) reject(name + " answers no code");
            break;
        case FaultAction::ReturnNull:
            // nullResult passes for CreatePen, but for PathMove it throws "inject: pathMove
            // answers no object".
            if (!answersObject(call)) reject(name + " answers no object");
            break;
        case FaultAction::ThrowInteger:
        case FaultAction::ThrowRuntimeError:
        case FaultAction::ThrowBadAlloc:
        case FaultAction::RaiseForeign:
            if (call != DrawCall::PaintText) reject(name + " raises no exception");
            break;
        }
    }
    // Code 0 is success and would make no fault. The test covers ReturnCode alone, because
    // nullResult and the exception faults other than throwInteger carry 0 as a matter of course.
    if (fault.action == FaultAction::ReturnCode && fault.code == ErrNone) reject("an error code of 0");
    // Appending keeps the order of injection, which matters because the first matching fault
    // decides a call.
    impl_->faults.push_back(std::move(fault));
}

void DrawingService::clearFaults()
{
    impl_->faults.clear();
}

const Recording& DrawingService::recording() const
{
    // A reference to the live recording: it goes on changing as the effect makes calls, so copy it
    // to keep a snapshot.
    return impl_->recording;
}

void DrawingService::setControlOrigin(CanvasPoint origin)
{
    impl_->recording.controlOrigin = origin;
}

const std::vector<DrawingViolation>& DrawingService::violations() const
{
    return impl_->violations;
}

std::size_t DrawingService::violationCount(DrawingViolationKind kind) const
{
    return std::size_t(std::count_if(impl_->violations.begin(), impl_->violations.end(),
                                     [kind](const DrawingViolation& v) { return v.kind == kind; }));
}

std::string DrawingService::describeViolations() const
{
    std::string text;
    for (const DrawingViolation& v : impl_->violations) text += v.describe() + "\n";
    return text;
}

bool DrawingService::checkAllReturned()
{
    // Has to come before the test, since it may add violations. The result is also false when
    // everything was returned but an earlier call broke a rule.
    impl_->checkAllReturned();
    return impl_->violations.empty();
}

// These are the same tables that registerSuites offers, reachable without a registry. Being
// static, the getters need no service object, but the functions in the tables still report to the
// current one.
const CanvoraDrawSuite1* DrawingService::drawSuite() { return &service::kDrawSuite; }
const CanvoraSupplierSuite1* DrawingService::supplierSuite() { return &service::kSupplierSuite; }
const CanvoraSurfaceSuite2* DrawingService::surfaceSuite() { return &service::kSurfaceSuite; }
const CanvoraPathSuite1* DrawingService::pathSuite() { return &service::kPathSuite; }
const CustomUiSuite1* DrawingService::customUiSuite() { return &service::kCustomUiSuite; }
const OverlayThemeSuite1* DrawingService::overlayThemeSuite() { return &service::kThemeSuite; }

}  // namespace hostsim::drawing
