// Faults injected into one draw request, and what the effect documents for
// each: a drawing-suite call answering an error code at any position, an
// object call answering success with nothing, a paintText raising, the
// custom UI calls failing. A faulted draw is judged on its answer, its
// message, what it drew before the fault and nothing after it, and the
// clean draw that follows it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostsim/Session.h"
#include "hostsim/drawing/DrawingFaults.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/oracles/GraphChecks.h"

namespace vthost::validate {

struct DrawFaultPlan {
    enum class Drawn {
        Before,   // what the clean draw drew before the failing call, nothing after it
        All,      // the whole graph
        NoLabels, // the whole graph but the labels
    };
    // nth counts from the draw's first call (of the fault's entry point, or
    // of the drawing-suite calls for a sequence fault).
    hostsim::drawing::DrawFault fault;
    std::size_t position;  // the failing call's place among the draw's operations
    std::string what;
    int32_t result;        // Event's answer
    bool served;           // eventOutFlags set to 1
    std::string message;   // the flagged message, or "" for none
    Drawn drawn;
};

// The faults worth injecting into a draw whose clean operations are ops:
// with sequenceOnly, a code from each drawing-suite call in turn; else
// every kind of fault at every call that can have it.
std::vector<DrawFaultPlan> drawFaultPlans(const std::vector<hostsim::drawing::Operation>& ops, bool sequenceOnly);

// Null objects answered as success by the calls that make the drawing
// objects (obtainSupplier, obtainSurface, createPen, createPath), each in
// turn; what the effect then does is not documented, so only the fault and
// its place are meant.
std::vector<DrawFaultPlan> nullObjectPlans(const std::vector<hostsim::drawing::Operation>& ops);

// The operations of the draw that starts at operation `from`.
std::vector<hostsim::drawing::Operation> operationsSince(const hostsim::drawing::Recording& recording,
                                                         std::size_t from);

// Injects plan, sends a draw request through session, and judges it
// against the documented outcome and the clean draw's picture; then sends
// a clean draw, which must draw the clean picture again. Returns whether
// every expectation held.
bool runFaultedDraw(HostedEffect& effect, hostsim::Session& session, const DrawFaultPlan& plan,
                    const Picture& clean, const std::string& context);

}  // namespace vthost::validate
