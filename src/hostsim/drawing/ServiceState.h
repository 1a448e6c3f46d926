// The drawing service's state behind its public face, shared by the suites'
// functions, the objects and the checks: the recording, the objects handed
// out, the faults to inject, the violations seen, and the bookkeeping of one
// call (counted when it starts, logged when it finishes).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostsim/drawing/DrawingService.h"
#include "hostsim/drawing/ServiceObjects.h"

namespace hostsim::drawing {

struct DrawingService::Impl {
    Impl() : supplier(*this), surface(*this) {}

    Recording recording;
    OverlayTheme theme;
    std::vector<DrawFault> faults;
    std::vector<DrawingViolation> violations;
    SuiteRegistry* registry = nullptr;
    ViolationLog* mirror = nullptr;

    std::array<uint64_t, kDrawCallCount> callCounts{};
    uint64_t sequence = 0;

    char drawingTag = 0;  // its address is the drawing reference
    service::ServiceSupplier supplier;
    service::ServiceSurface surface;
    std::deque<service::ObjectToken> penTokens, pathTokens;
    std::unordered_map<const void*, int> penIds, pathIds;
    std::deque<service::ServiceBrush> brushObjects;
    std::deque<service::ServiceFont> fontObjects;
    std::unordered_map<const void*, int> brushIds, fontIds;
    std::deque<PanelDrawRequest> requests;

    Impl* previous = nullptr;

    CanvoraDrawingRef drawingRef() { return reinterpret_cast<CanvoraDrawingRef>(&drawingTag); }
    CanvoraSupplierRef supplierRef() { return &supplier; }
    CanvoraSurfaceRef surfaceRef() { return &surface; }

    // Records a violation, and mirrors it into the host's log when asked to.
    void violate(DrawingViolationKind kind, std::string text);

    // One call in progress: counted when it starts, logged when it finishes.
    struct Call {
        Impl& impl;
        Operation op;

        int32_t finish(int32_t result)
        {
            op.result = result;
            impl.recording.operations.push_back(op);
            return result;
        }
        // An object operation that answers no code.
        void done() { impl.recording.operations.push_back(op); }

        // The answer of the fault injected into this call, finished; none
        // when no fault matches. For a call that answers only a code.
        std::optional<int32_t> answerFault();
        // The same for a call that hands out an object through out: a null
        // object with success, or the fault's code.
        template <class Ref>
        std::optional<int32_t> answerFault(Ref* out);
    };

    // Counts call and checks that its suite is acquired.
    Call begin(DrawCall call);
    // The first injected fault that matches op, or null.
    const DrawFault* faultFor(const Operation& op) const;

    // The checks of the arguments; each records the violation it finds.
    bool checkOut(const void* out, const Call& c);
    bool checkSupplier(CanvoraSupplierRef s, const Call& c);
    bool checkSurface(CanvoraSurfaceRef s, const Call& c);
    // The pen or path behind a reference if it is live, named in the call's
    // operation; else null and a violation.
    RecordedPath* livePath(CanvoraPathRef ref, Call& c);
    RecordedPen* livePen(CanvoraPenRef ref, Call& c);
    // What checkAllReturned records.
    void checkAllReturned();

    // A brush's or font's addReference or dropReference.
    void countReference(ObjectKind kind, int id, bool add);
};

template <class Ref>
std::optional<int32_t> DrawingService::Impl::Call::answerFault(Ref* out)
{
    const DrawFault* f = impl.faultFor(op);
    if (f == nullptr) return std::nullopt;
    if (f->action == FaultAction::ReturnNull) {
        *out = nullptr;
        return finish(ErrNone);
    }
    return finish(f->code);
}

namespace service {

// Longest face name or label the service reads before it gives up on a terminator.
inline constexpr std::size_t kTextLimit = 4096;

// "pen #3".
std::string objectName(const char* kind, int id);

// The service the suites' functions report to, which carry no context of
// their own; with none, names function on stderr and aborts.
Impl& current(const char* function);
// Makes impl this thread's current service; answers the one it replaces.
Impl* makeCurrent(Impl* impl);

}  // namespace service

}  // namespace hostsim::drawing
