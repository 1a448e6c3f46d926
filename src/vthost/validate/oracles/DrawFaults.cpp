/*
 * Turns the operations of one clean draw into plans that each inject a single fault, and runs one
 * such plan against the effect. Plans number their calls from the start of the draw, and
 * runFaultedDraw shifts them by what the recording already holds, so a plan can be used at any
 * later point. This works only if the effect repeats the same calls on each draw. The clean
 * picture must come from the same recording, because its first operation is used as an index into
 * it.
 */
#include "vthost/validate/oracles/DrawFaults.h"

#include <algorithm>
#include <array>

#include "vthost/validate/oracles/EffectFacts.h"

namespace vthost::validate {

namespace {

using hostsim::drawing::DrawCall;
using hostsim::drawing::DrawFault;
using hostsim::drawing::FaultAction;
using hostsim::drawing::Operation;
using hostsim::drawing::Recording;

// The descriptions of the single-call plans spell this value out as 7, so they have to change
// along with it.
constexpr int32_t kFaultCode = 7;
constexpr char kRuntimeMessage[] = "the surface gave up";

bool isCreate(DrawCall call) { return call == DrawCall::CreatePen || call == DrawCall::CreatePath; }

// The plan for a code from one call, by what the effect does with it.
DrawFaultPlan codePlan(DrawFault fault, std::size_t position, DrawCall call, std::string what)
{
    if (isCreate(call))
        // The holder raises the code; the Event handler reports the exception.
        return {fault, position, std::move(what), ErrInternalStructDamaged, false, "Unknown exception",
                DrawFaultPlan::Drawn::Before};
    if (call == DrawCall::DisposeObject)
        // Giving an object back cannot fail the drawing.
        return {fault, position, std::move(what), ErrNone, true, "", DrawFaultPlan::Drawn::All};
    // For the remaining calls the code ends the drawing at that point, yet the event still counts
    // as served and carries no message.
    return {fault, position, std::move(what), ErrNone, true, "", DrawFaultPlan::Drawn::Before};
}

// Operations outside the drawing-suite sequence carry 0, so the search runs backwards to the
// latest one that has a number. With none it returns 0, which leaves a plan's count unshifted.
uint64_t lastSequence(const Recording& r)
{
    for (auto it = r.operations.rbegin(); it != r.operations.rend(); ++it)
        if (it->sequence != 0) return it->sequence;
    return 0;
}

}  // namespace

std::vector<Operation> operationsSince(const Recording& recording, std::size_t from)
{
    // from may equal the number of operations, which gives an empty list, but must not exceed it.
    return std::vector<Operation>(recording.operations.begin() + std::ptrdiff_t(from), recording.operations.end());
}

std::vector<DrawFaultPlan> drawFaultPlans(const std::vector<Operation>& ops, bool sequenceOnly)
{
    std::vector<DrawFaultPlan> plans;
    // Base for numbering sequence faults within the draw: if its first numbered operation has 41,
    // the one with 43 becomes call 3. The fallback of 1 is never used in a plan, since without
    // numbered operations no sequence plan is made.
    const uint64_t firstSequence = [&] {
        for (const Operation& op : ops)
            if (op.sequence != 0) return op.sequence;
        return uint64_t(1);
    }();
    // The first callNumber seen for each entry point, as the base for nth: calls numbered 9, 10
    // and 11 become 1, 2 and 3. A 0 means not seen yet, so this relies on callNumber never being
    // 0.
    std::array<uint64_t, hostsim::drawing::kDrawCallCount> firstCall{};
    for (const Operation& op : ops)
        if (firstCall[std::size_t(op.call)] == 0) firstCall[std::size_t(op.call)] = op.callNumber;
    int paint = 0;
    for (std::size_t p = 0; p < ops.size(); ++p) {
        const Operation& op = ops[p];
        const std::string name = hostsim::drawing::drawCallName(op.call);
        const uint64_t nth = op.callNumber - firstCall[std::size_t(op.call)] + 1;
        const std::string at = name + " number " + std::to_string(nth);
        if (op.sequence != 0)
            plans.push_back(codePlan(DrawFault::failSequence(op.sequence - firstSequence + 1, kFaultCode), p, op.call,
                                     "drawing-suite call " + std::to_string(op.sequence - firstSequence + 1) + " (" + at +
                                         ") answering " + std::to_string(kFaultCode)));
        // Without sequenceOnly, an operation can get its sequence plan and also the plans of its
        // own entry point below.
        if (sequenceOnly) continue;
        switch (op.call) {
        case DrawCall::GetDrawingRef:
            plans.push_back({DrawFault::failCall(op.call, nth, kFaultCode), p, at + " answering 7", ErrNone, true, "",
                             DrawFaultPlan::Drawn::Before});
            plans.push_back({DrawFault::nullResult(op.call, nth), p, at + " answering no drawing reference", ErrNone,
                             true, "", DrawFaultPlan::Drawn::Before});
            break;
        case DrawCall::GetForegroundColour:
        case DrawCall::GetStrokeWidth:
            plans.push_back({DrawFault::failCall(op.call, nth, kFaultCode), p, at + " answering 7", ErrNone, true, "",
                             DrawFaultPlan::Drawn::Before});
            break;
        case DrawCall::BrushForColour:
        case DrawCall::FontForFace:
            // Without a brush or a font only the labels are lost; all the strokes are still
            // expected.
            plans.push_back({DrawFault::nullResult(op.call, nth), p, at + " answering no object", ErrNone, true, "",
                             DrawFaultPlan::Drawn::NoLabels});
            break;
        case DrawCall::PaintText:
            ++paint;
            // A label that raises ends the labels and with them the graph.
            plans.push_back({DrawFault::throwInteger(nth, kFaultCode), p, at + " raising the int 7", ErrNone, true, "",
                             DrawFaultPlan::Drawn::Before});
            // The three exceptions differ in the message expected: none for the int, the
            // exception's own text for runtime_error, and a fixed text for bad_alloc.
            plans.push_back({DrawFault::throwRuntimeError(nth, kRuntimeMessage), p, at + " raising a runtime_error",
                             ErrNone, true, kRuntimeMessage, DrawFaultPlan::Drawn::Before});
            plans.push_back({DrawFault::throwBadAlloc(nth), p, at + " raising bad_alloc", ErrNone, true,
                             "Out of memory.", DrawFaultPlan::Drawn::Before});
            break;
        default: break;
        }
    }
    return plans;
}

std::vector<DrawFaultPlan> nullObjectPlans(const std::vector<Operation>& ops)
{
    std::vector<DrawFaultPlan> plans;
    std::array<uint64_t, hostsim::drawing::kDrawCallCount> firstCall{};
    for (const Operation& op : ops)
        if (firstCall[std::size_t(op.call)] == 0) firstCall[std::size_t(op.call)] = op.callNumber;
    for (std::size_t p = 0; p < ops.size(); ++p) {
        const Operation& op = ops[p];
        if (op.call != DrawCall::ObtainSupplier && op.call != DrawCall::ObtainSurface && !isCreate(op.call)) continue;
        const uint64_t nth = op.callNumber - firstCall[std::size_t(op.call)] + 1;
        plans.push_back({DrawFault::nullResult(op.call, nth), p,
                         std::string(hostsim::drawing::drawCallName(op.call)) + " number " + std::to_string(nth) +
                             " answering success without an object",
                         ErrNone, true, "", DrawFaultPlan::Drawn::Before});
    }
    return plans;
}

bool runFaultedDraw(HostedEffect& effect, hostsim::Session& session, const DrawFaultPlan& plan, const Picture& clean,
                    const std::string& context)
{
    CaseContext& c = effect.context();
    auto& drawing = effect.drawing();
    const Recording& recording = drawing.recording();
    DrawFault fault = plan.fault;
    // The host counts over the whole recording: with 12 earlier calls of the entry point, nth 3
    // becomes 15. A sequence fault names no call and is shifted by the last sequence number
    // instead. This has to happen before the draw adds operations of its own.
    fault.nth += fault.call ? recording.count(*fault.call) : lastSequence(recording);
    drawing.inject(fault);
    ++c.figures().faultsInjected;

    // Compared again at the end, so that a failure recorded by something called from here, and not
    // only by expect, also makes the result false.
    const std::size_t failuresBefore = c.failures();
    const std::size_t from = recording.operations.size();
    // clean must have been taken with this same corner, otherwise its coordinates would be offset
    // from those of the pictures built here.
    const CanvasPoint corner{0.0f, 0.0f};
    const std::string what = context + ", " + plan.what;
    hostsim::drawing::PanelDrawRequest& request = effect.draw(session, what, plan.result);
    // Cleared before anything else is drawn, so that a fault that did not fire cannot strike the
    // clean draw below.
    drawing.clearFaults();
    bool ok = true;
    // Records a mismatch and carries on, so one run reports every expectation that failed.
    const auto expect = [&](bool condition, const std::string& line) {
        if (!condition) {
            c.fail(what + ": " + line);
            ok = false;
        }
    };
    expect((request.block().eventOutFlags == 1) == plan.served,
           plan.served ? "eventOutFlags was not set" : "eventOutFlags was set although the draw failed");
    const std::string message = messageOf(session);
    // An empty plan message demands both no text and no flag; any other demands that exact text
    // and the flag.
    expect(plan.message.empty() ? message.empty() && !messageFlagged(session)
                                : message == plan.message && messageFlagged(session),
           "the answer was " + describeAnswer(session) +
               (plan.message.empty() ? ", with no message expected" : ", not \"" + plan.message + "\" flagged"));

    const Picture drawn = pictureSince(recording, from, corner);
    Picture wanted;
    switch (plan.drawn) {
    case DrawFaultPlan::Drawn::All: wanted = clean; break;
    case DrawFaultPlan::Drawn::NoLabels:
        wanted = clean;
        wanted.texts.clear();
        break;
    case DrawFaultPlan::Drawn::Before: {
        // The clean draw's strokes and texts made before the failing call.
        Recording prefix;
        // Strokes and texts are copied whole because the operations refer to them by index; only
        // the list of operations is cut short.
        prefix.strokes = recording.strokes;
        prefix.texts = recording.texts;
        const std::size_t cleanFrom = clean.firstOperation;
        // The end is exclusive, which leaves out the failing call: a clean draw starting at
        // operation 40 with position 5 gives operations 40 to 44.
        prefix.operations.assign(recording.operations.begin() + std::ptrdiff_t(cleanFrom),
                                 recording.operations.begin() + std::ptrdiff_t(cleanFrom + plan.position));
        wanted = pictureSince(prefix, 0, corner);
        break;
    }
    }
    expect(samePicture(drawn, wanted), "drew " + describePicture(drawn) + " where " + describePicture(wanted) +
                                           " were expected");

    // The instance draws on as before.
    const std::size_t after = recording.operations.size();
    hostsim::drawing::PanelDrawRequest& next = effect.draw(session, what + ", then a clean draw");
    expect(next.block().eventOutFlags == 1 && samePicture(pictureSince(recording, after, corner), clean),
           "the clean draw after it drew " + describePicture(pictureSince(recording, after, corner)) +
               ", not the graph");
    // The follow-up draw counts too: a fault is survived only if the instance then reproduces the
    // clean picture.
    ok = ok && c.failures() == failuresBefore;
    if (ok) ++c.figures().faultsSurvived;
    return ok;
}

}  // namespace vthost::validate
