/*
 * Implements the entries of the suite tables, through which an effect draws into a recording. As a
 * rule an entry finds the thread's current service, begins a call, checks the arguments, lets an
 * injected fault answer, and only then changes the recording and finishes the call, so a rejected
 * argument takes precedence over a fault. Pens and paths go out as addresses of tokens, which
 * later calls look up to reach their records. A service must be current on the thread beforehand,
 * or the entry aborts.
 */
#include "hostsim/drawing/ServiceSuites.h"

#include "hostsim/SuiteRegistry.h"
#include "hostsim/drawing/ServiceState.h"

namespace hostsim::drawing::service {

namespace {

int32_t addSegment(CanvoraPathRef ref, DrawCall call, const PathSegment& segment)
{
    Impl& s = current(drawCallName(call));
    Impl::Call c = s.begin(call);
    RecordedPath* path = s.livePath(ref, c);
    if (path == nullptr) return c.finish(ErrBadArgument);
    if (const auto answer = c.answerFault()) return *answer;
    // Taken before the push, so the index is the new segment's own place: 0 for the first, 2 for
    // the third.
    c.op.index = int(path->segments.size());
    path->segments.push_back(segment);
    return c.finish(ErrNone);
}

// ---- The drawing suites' functions ----

// obtainSupplier and obtainSurface: the drawing reference's object of kind, which ref answers.
template <class Ref>
int32_t obtain(DrawCall call, ObjectKind kind, Ref (Impl::*ref)(), CanvoraDrawingRef drawing, Ref* out)
{
    Impl& s = current(drawCallName(call));
    Impl::Call c = s.begin(call);
    c.op.objectKind = kind;
    if (drawing != s.drawingRef()) {
        s.violate(DrawingViolationKind::UnknownObject,
                  std::string(drawCallName(call)) + " given a drawing reference the service never handed out");
        return c.finish(ErrBadArgument);
    }
    // The address is checked before the fault, because a ReturnNull fault writes null through it.
    if (!s.checkOut(out, c)) return c.finish(ErrBadArgument);
    if (const auto answer = c.answerFault(out)) return *answer;
    *out = (s.*ref)();
    return c.finish(ErrNone);
}

int32_t obtainSupplier(CanvoraDrawingRef drawing, CanvoraSupplierRef* supplier)
{
    return obtain(DrawCall::ObtainSupplier, ObjectKind::Supplier, &Impl::supplierRef, drawing, supplier);
}

int32_t obtainSurface(CanvoraDrawingRef drawing, CanvoraSurfaceRef* surface)
{
    return obtain(DrawCall::ObtainSurface, ObjectKind::Surface, &Impl::surfaceRef, drawing, surface);
}

int32_t createPen(CanvoraSupplierRef supplier, const CanvasColour* colour, float width, CanvoraPenRef* pen)
{
    Impl& s = current("createPen");
    Impl::Call c = s.begin(DrawCall::CreatePen);
    c.op.objectKind = ObjectKind::Pen;
    if (!s.checkSupplier(supplier, c) || !s.checkOut(pen, c)) return c.finish(ErrBadArgument);
    if (colour == nullptr) {
        s.violate(DrawingViolationKind::BadArgument, "createPen given a null colour");
        return c.finish(ErrBadArgument);
    }
    // A fault answers before anything is recorded, so a failed createPen uses up no id and leaves
    // nothing to dispose of.
    if (const auto answer = c.answerFault(pen)) return *answer;
    // The id is the pen's index in the recording: with two pens made, the third is #2. livePen and
    // disposeObject rely on this to find the record.
    const int id = int(s.recording.pens.size());
    s.recording.pens.push_back({id, *colour, width, 0});
    // The token's address is the reference the effect holds. A deque keeps its elements in place
    // when it grows at the end; a vector could move them and leave penIds and the effect with dead
    // addresses.
    ObjectToken& token = s.penTokens.emplace_back(ObjectToken{id});
    s.penIds[&token] = id;
    *pen = reinterpret_cast<CanvoraPenRef>(&token);
    c.op.object = id;
    return c.finish(ErrNone);
}

int32_t createPath(CanvoraSupplierRef supplier, CanvoraPathRef* path)
{
    Impl& s = current("createPath");
    Impl::Call c = s.begin(DrawCall::CreatePath);
    c.op.objectKind = ObjectKind::Path;
    if (!s.checkSupplier(supplier, c) || !s.checkOut(path, c)) return c.finish(ErrBadArgument);
    if (const auto answer = c.answerFault(path)) return *answer;
    // Paths are numbered apart from pens, so a pen #0 and a path #0 can both exist.
    const int id = int(s.recording.paths.size());
    s.recording.paths.push_back({id, {}, 0});
    ObjectToken& token = s.pathTokens.emplace_back(ObjectToken{id});
    s.pathIds[&token] = id;
    *path = reinterpret_cast<CanvoraPathRef>(&token);
    c.op.object = id;
    return c.finish(ErrNone);
}

int32_t disposeObject(void* object)
{
    Impl& s = current("disposeObject");
    Impl::Call c = s.begin(DrawCall::DisposeObject);
    int* disposals = nullptr;
    const char* kind = nullptr;
    // The argument carries no type, so both maps are searched; the tokens are distinct objects, so
    // an address matches at most one.
    if (const auto pen = s.penIds.find(object); object != nullptr && pen != s.penIds.end()) {
        c.op.objectKind = ObjectKind::Pen;
        c.op.object = pen->second;
        disposals = &s.recording.pens[std::size_t(pen->second)].disposals;
        kind = "pen";
    } else if (const auto path = s.pathIds.find(object); object != nullptr && path != s.pathIds.end()) {
        c.op.objectKind = ObjectKind::Path;
        c.op.object = path->second;
        disposals = &s.recording.paths[std::size_t(path->second)].disposals;
        kind = "path";
    } else {
        s.violate(DrawingViolationKind::UnknownObject,
                  object == nullptr ? "disposeObject given null" : "disposeObject given an object the service never made");
        return c.finish(ErrBadArgument);
    }
    // The count goes up before the test: the first disposal makes it 1 and passes, the second
    // makes it 2 and is a violation. liveObject reads the same count to refuse later use.
    if (++*disposals > 1) {
        s.violate(DrawingViolationKind::DoubleDispose, "disposeObject of " + objectName(kind, c.op.object) + ", already disposed");
        return c.finish(ErrBadArgument);
    }
    // The object is taken back even when a fault answers a code.
    if (const auto answer = c.answerFault()) return *answer;
    return c.finish(ErrNone);
}

int32_t strokeWithPen(CanvoraSurfaceRef surface, CanvoraPenRef pen, CanvoraPathRef path)
{
    Impl& s = current("strokeWithPen");
    Impl::Call c = s.begin(DrawCall::StrokeWithPen);
    if (!s.checkSurface(surface, c)) return c.finish(ErrBadArgument);
    // Both references are looked up before either is tested, so a call with a bad pen and a bad
    // path records two violations.
    RecordedPen* p = s.livePen(pen, c);
    RecordedPath* q = s.livePath(path, c);
    // The operation names the pen; the stroke it makes names both.
    c.op.objectKind = ObjectKind::Pen;
    // livePath has just put the path in the operation. With pen #2 and path #5 it holds 5 at this
    // point and is set back to 2; -1 stands for no live pen.
    c.op.object = p != nullptr ? p->id : -1;
    if (p == nullptr || q == nullptr) return c.finish(ErrBadArgument);
    if (const auto answer = c.answerFault()) return *answer;
    c.op.index = int(s.recording.strokes.size());
    s.recording.strokes.push_back({p->id, q->id, p->colour, p->width, q->segments});
    return c.finish(ErrNone);
}

int32_t pathMove(CanvoraPathRef path, float x, float y)
{
    return addSegment(path, DrawCall::PathMove, {PathSegment::Kind::Move, {x, y}, {}});
}

int32_t pathLine(CanvoraPathRef path, float x, float y)
{
    return addSegment(path, DrawCall::PathLine, {PathSegment::Kind::Line, {x, y}, {}});
}

int32_t pathRectangle(CanvoraPathRef path, const CanvasRect* rect)
{
    // Null is handled here because the call at the end reads *rect before addSegment starts. This
    // branch begins a call of its own, so it must return; falling through would count the call
    // twice.
    if (rect == nullptr) {
        Impl& s = current("pathRectangle");
        Impl::Call c = s.begin(DrawCall::PathRectangle);
        c.op.objectKind = ObjectKind::Path;
        s.violate(DrawingViolationKind::BadArgument, "pathRectangle given a null rectangle");
        return c.finish(ErrBadArgument);
    }
    return addSegment(path, DrawCall::PathRectangle, {PathSegment::Kind::Rectangle, {}, *rect});
}

// ---- The custom UI suites' functions ----

int32_t getDrawingRef(UiContextHandle context, CanvoraDrawingRef* drawing)
{
    Impl& s = current("getDrawingRef");
    Impl::Call c = s.begin(DrawCall::GetDrawingRef);
    if (s.registry != nullptr) s.registry->noteCall(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, "getDrawingRef");
    if (context == nullptr || context->magic != kUiContextMagic) {
        s.violate(DrawingViolationKind::UnknownObject, "getDrawingRef given a UI context the host never made");
        return c.finish(ErrBadArgument);
    }
    if (!s.checkOut(drawing, c)) return c.finish(ErrBadArgument);
    if (const auto answer = c.answerFault(drawing)) return *answer;
    *drawing = s.drawingRef();
    return c.finish(ErrNone);
}

template <class Value>
int32_t answerTheme(DrawCall call, Value* out, const Value& value)
{
    Impl& s = current(drawCallName(call));
    Impl::Call c = s.begin(call);
    if (s.registry != nullptr)
        s.registry->noteCall(VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION, drawCallName(call));
    if (!s.checkOut(out, c)) return c.finish(ErrBadArgument);
    // A theme value is no object that could be null, so this is the form of answerFault without
    // out: a matching fault answers its code, and *out stays as it was.
    if (const auto answer = c.answerFault()) return *answer;
    *out = value;
    return c.finish(ErrNone);
}

int32_t getForegroundColour(CanvasColour* colour)
{
    // The value is fetched through current before answerTheme begins the call, so with no service
    // the abort comes from here.
    return answerTheme(DrawCall::GetForegroundColour, colour, current("getForegroundColour").theme.foreground);
}

int32_t getShadowColour(CanvasColour* colour)
{
    return answerTheme(DrawCall::GetShadowColour, colour, current("getShadowColour").theme.shadow);
}

int32_t getStrokeWidth(float* width)
{
    return answerTheme(DrawCall::GetStrokeWidth, width, current("getStrokeWidth").theme.strokeWidth);
}

// Fills the entries the effect has no business calling: a call is reported
// rather than crashing the host.
void reservedEntry()
{
    // No call is begun, so this is neither counted nor logged as an operation, and no injected
    // fault applies; only the violation remains.
    current("a reserved entry").violate(DrawingViolationKind::UnknownOperation, "a reserved entry of a drawing suite called");
}

}  // namespace

// The tables are const, yet other units can link to them because the included header declares them
// extern.
const CanvoraDrawSuite1 kDrawSuite{obtainSupplier, obtainSurface};
// createPen and five reserved entries put createPath at place 6, and five more put disposeObject
// at 12, as the table's type requires.
const CanvoraSupplierSuite1 kSupplierSuite{
    createPen,
    {reservedEntry, reservedEntry, reservedEntry, reservedEntry, reservedEntry},
    createPath,
    {reservedEntry, reservedEntry, reservedEntry, reservedEntry, reservedEntry},
    disposeObject};
const CanvoraSurfaceSuite2 kSurfaceSuite{{reservedEntry, reservedEntry, reservedEntry, reservedEntry}, strokeWithPen};
const CanvoraPathSuite1 kPathSuite{pathMove, pathLine, reservedEntry, pathRectangle};
const CustomUiSuite1 kCustomUiSuite{getDrawingRef};
const OverlayThemeSuite1 kThemeSuite{getForegroundColour, getShadowColour, getStrokeWidth};

}  // namespace hostsim::drawing::service
