// The drawing service's bookkeeping of calls and faults, and its checks of
// the arguments and of what the effect gave back.
#include "hostsim/drawing/ServiceState.h"

#include <cstdio>
#include <cstdlib>

#include "hostsim/SuiteRegistry.h"
#include "hostsim/Violations.h"
#include "hostsim/drawing/DrawCallTable.h"

namespace hostsim::drawing {

namespace {

// Each thread has its own pointer, null until makeCurrent sets it. It owns nothing, so a service
// must be taken out of it before it goes away.
thread_local DrawingService::Impl* tCurrent = nullptr;

// Kinds with no counterpart listed here, such as NotDisposed, ReferencesKept or SuiteNotAcquired,
// reach the host's log as ProtocolError; the service's own list keeps the exact kind.
ViolationKind hostKind(DrawingViolationKind kind)
{
    switch (kind) {
    case DrawingViolationKind::UnknownObject: return ViolationKind::UnknownHandle;
    case DrawingViolationKind::UseAfterDispose: return ViolationKind::DisposedHandle;
    case DrawingViolationKind::DoubleDispose: return ViolationKind::DoubleDispose;
    case DrawingViolationKind::BadArgument: return ViolationKind::BadArgument;
    default: return ViolationKind::ProtocolError;
    }
}

// The pen or path behind a reference if it is live; else a violation.
template <class Record>
Record* liveObject(DrawingService::Impl& s, const void* ref, const std::unordered_map<const void*, int>& ids,
                   std::vector<Record>& records, const char* kind, const DrawingService::Impl::Call& c)
{
    const auto it = ref != nullptr ? ids.find(ref) : ids.end();
    if (it == ids.end()) {
        s.violate(DrawingViolationKind::UnknownObject,
                  std::string(drawCallName(c.op.call)) + " given " +
                      (ref == nullptr ? "a null " + std::string(kind)
                                      : "a " + std::string(kind) + " the service never made"));
        return nullptr;
    }
    // The id doubles as the index into records, so records may only be appended to, not erased
    // from or reordered.
    Record& record = records[std::size_t(it->second)];
    // Disposal leaves the entry in ids, which is how a late use is told from a reference the
    // service never made.
    if (record.disposals > 0) {
        s.violate(DrawingViolationKind::UseAfterDispose,
                  std::string(drawCallName(c.op.call)) + " given " + service::objectName(kind, record.id) +
                      ", already disposed");
        return nullptr;
    }
    return &record;
}

}  // namespace

namespace service {

std::string objectName(const char* kind, int id)
{
    return std::string(kind) + " #" + std::to_string(id);
}

Impl& current(const char* function)
{
    if (tCurrent == nullptr) {
        std::fprintf(stderr, "hostsim: drawing function %s called with no DrawingService\n", function);
        std::abort();
    }
    return *tCurrent;
}

Impl* makeCurrent(Impl* impl)
{
    // The replaced pointer lets a caller nest services: it keeps the answer and passes it back in
    // to restore the outer one.
    Impl* const replaced = tCurrent;
    tCurrent = impl;
    return replaced;
}

}  // namespace service

void DrawingService::Impl::violate(DrawingViolationKind kind, std::string text)
{
    // The mirror has to come first, since the next line moves text away.
    if (mirror != nullptr) mirror->record(hostKind(kind), "drawing: " + text);
    violations.push_back({kind, std::move(text)});
}

std::optional<int32_t> DrawingService::Impl::Call::answerFault()
{
    // finish logs the operation, so a caller that gets a value returns it at once; going on to a
    // second finish would log the call twice.
    const DrawFault* f = impl.faultFor(op);
    if (f == nullptr) return std::nullopt;
    return finish(f->code);
}

DrawingService::Impl::Call DrawingService::Impl::begin(DrawCall call)
{
    // Counting comes before the checks of the arguments, so a rejected call uses up a number too,
    // and nth in a fault counts attempts, beginning at 1.
    const uint64_t number = ++callCounts[std::size_t(call)];
    // A call outside the drawing suites gets 0, which faultFor does not match against a fault that
    // names no call.
    const uint64_t seq = isDrawingSuiteCall(call) ? ++sequence : 0;
    const SuiteId suite = suiteOf(call);
    // A suite that is not acquired is recorded but does not stop the call, which goes on to its
    // own checks and answer.
    if (registry != nullptr && suite.name != nullptr &&
        registry->counts(suite.name, suite.version).outstanding <= 0) {
        violate(DrawingViolationKind::SuiteNotAcquired,
                std::string(drawCallName(call)) + " called while \"" + suite.name + "\" v" +
                    std::to_string(suite.version) + " is not acquired");
    }
    return Call{*this, Operation{call, seq, number, ObjectKind::None, -1, -1, 0, false}};
}

const DrawFault* DrawingService::Impl::faultFor(const Operation& op) const
{
    // The first match in list order wins, and nth 0 matches every time. A fault naming CreatePen
    // with nth 2 hits the second createPen whatever came between; one naming no call with nth 5
    // hits the call whose sequence number is 5, of whichever kind.
    for (const DrawFault& f : faults) {
        if (f.call.has_value()) {
            if (*f.call == op.call && (f.nth == 0 || f.nth == op.callNumber)) return &f;
        } else if (op.sequence != 0 && (f.nth == 0 || f.nth == op.sequence)) {
            return &f;
        }
    }
    return nullptr;
}

bool DrawingService::Impl::checkOut(const void* out, const Call& c)
{
    if (out != nullptr) return true;
    violate(DrawingViolationKind::BadArgument, std::string(drawCallName(c.op.call)) + " given a null output address");
    return false;
}

bool DrawingService::Impl::checkSupplier(CanvoraSupplierRef s, const Call& c)
{
    if (s == supplierRef()) return true;
    violate(DrawingViolationKind::UnknownObject,
            std::string(drawCallName(c.op.call)) + " given a supplier the service never handed out");
    return false;
}

bool DrawingService::Impl::checkSurface(CanvoraSurfaceRef s, const Call& c)
{
    if (s == surfaceRef()) return true;
    violate(DrawingViolationKind::UnknownObject,
            std::string(drawCallName(c.op.call)) + " given a surface the service never handed out");
    return false;
}

RecordedPath* DrawingService::Impl::livePath(CanvoraPathRef ref, Call& c)
{
    RecordedPath* path = liveObject(*this, ref, pathIds, recording.paths, "path", c);
    // Set even when the lookup failed, so that the logged operation still tells which kind was
    // expected; the id is filled in only for a live path.
    c.op.objectKind = ObjectKind::Path;
    if (path != nullptr) c.op.object = path->id;
    return path;
}

RecordedPen* DrawingService::Impl::livePen(CanvoraPenRef ref, Call& c)
{
    RecordedPen* pen = liveObject(*this, ref, penIds, recording.pens, "pen", c);
    c.op.objectKind = ObjectKind::Pen;
    if (pen != nullptr) c.op.object = pen->id;
    return pen;
}

void DrawingService::Impl::checkAllReturned()
{
    using service::objectName;
    // Nothing is marked as reported, so a second run would record the same findings again.
    for (const RecordedPen& pen : recording.pens)
        if (pen.disposals == 0) violate(DrawingViolationKind::NotDisposed, objectName("pen", pen.id) + " never disposed");
    for (const RecordedPath& path : recording.paths)
        if (path.disposals == 0)
            violate(DrawingViolationKind::NotDisposed, objectName("path", path.id) + " never disposed");
    for (const RecordedBrush& brush : recording.brushes)
        if (brush.references != 0)
            violate(DrawingViolationKind::ReferencesKept,
                    objectName("brush", brush.id) + " still has " + std::to_string(brush.references) + " reference(s)");
    for (const RecordedFont& font : recording.fonts)
        if (font.references != 0)
            violate(DrawingViolationKind::ReferencesKept,
                    objectName("font", font.id) + " still has " + std::to_string(font.references) + " reference(s)");
}

}  // namespace hostsim::drawing
