#include "hostsim/drawing/DrawingService.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "canvora/CanvoraObjects.h"
#include "hostsim/Host.h"
#include "hostsim/SuiteRegistry.h"
#include "hostsim/Violations.h"
#include "hostsim/drawing/ForeignException.h"
#include "hostsim/drawing/Utf16Text.h"

namespace hostsim::drawing {

namespace {

using quelmar::canvora::BrushInterface;
using quelmar::canvora::FontInterface;
using quelmar::canvora::SupplierObject;
using quelmar::canvora::SurfaceObject;

// Longest face name or label the service reads before it gives up on a terminator.
constexpr std::size_t kTextLimit = 4096;

thread_local DrawingService::Impl* tCurrent = nullptr;

struct SuiteId {
    const char* name;
    int32_t version;
};

// The suite through which the effect reaches call; null name for object operations.
SuiteId suiteOf(DrawCall call)
{
    switch (call) {
    case DrawCall::ObtainSupplier:
    case DrawCall::ObtainSurface: return {CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION};
    case DrawCall::CreatePen:
    case DrawCall::CreatePath:
    case DrawCall::DisposeObject: return {CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION};
    case DrawCall::StrokeWithPen: return {CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION};
    case DrawCall::PathMove:
    case DrawCall::PathLine:
    case DrawCall::PathRectangle: return {CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION};
    case DrawCall::GetDrawingRef: return {VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION};
    case DrawCall::GetForegroundColour:
    case DrawCall::GetShadowColour:
    case DrawCall::GetStrokeWidth: return {VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION};
    default: return {nullptr, 0};
    }
}

bool answersCode(DrawCall call)
{
    return suiteOf(call).name != nullptr;
}

bool answersObject(DrawCall call)
{
    switch (call) {
    case DrawCall::ObtainSupplier:
    case DrawCall::ObtainSurface:
    case DrawCall::CreatePen:
    case DrawCall::CreatePath:
    case DrawCall::BrushForColour:
    case DrawCall::FontForFace:
    case DrawCall::GetDrawingRef: return true;
    default: return false;
    }
}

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

std::string objectName(const char* kind, int id)
{
    return std::string(kind) + " #" + std::to_string(id);
}

// Pens and paths are handed out as the addresses of these tokens, which live
// as long as the service, so a stale reference is still recognised.
struct ObjectToken {
    int id;
};

class ServiceBrush final : public BrushInterface {
public:
    ServiceBrush(DrawingService::Impl& service, int id) : service_(service), id_(id) {}
    void addReference() override;
    void dropReference() override;

private:
    DrawingService::Impl& service_;
    int id_;
};

class ServiceFont final : public FontInterface {
public:
    ServiceFont(DrawingService::Impl& service, int id) : service_(service), id_(id) {}
    void addReference() override;
    void dropReference() override;

private:
    DrawingService::Impl& service_;
    int id_;
};

class ServiceSupplier final : public SupplierObject {
public:
    explicit ServiceSupplier(DrawingService::Impl& service) : service_(service) {}
    void reserved0() override { reservedCalled(0); }
    void reserved1() override { reservedCalled(1); }
    void reserved2() override { reservedCalled(2); }
    void reserved3() override { reservedCalled(3); }
    void reserved4() override { reservedCalled(4); }
    void reserved5() override { reservedCalled(5); }
    BrushInterface* brushForColour(const CanvasColour& colour) override;
    void reserved7() override { reservedCalled(7); }
    void reserved8() override { reservedCalled(8); }
    void reserved9() override { reservedCalled(9); }
    void reserved10() override { reservedCalled(10); }
    void reserved11() override { reservedCalled(11); }
    FontInterface* fontForFace(const char16_t* face, int32_t zero, float size) override;

private:
    void reservedCalled(int place);
    DrawingService::Impl& service_;
};

class ServiceSurface final : public SurfaceObject {
public:
    explicit ServiceSurface(DrawingService::Impl& service) : service_(service) {}
#define HOSTSIM_RESERVED(n) \
    void reserved##n() override { reservedCalled(n); }
    HOSTSIM_RESERVED(0) HOSTSIM_RESERVED(1) HOSTSIM_RESERVED(2) HOSTSIM_RESERVED(3)
    HOSTSIM_RESERVED(4) HOSTSIM_RESERVED(5) HOSTSIM_RESERVED(6) HOSTSIM_RESERVED(7)
    HOSTSIM_RESERVED(8) HOSTSIM_RESERVED(9) HOSTSIM_RESERVED(10) HOSTSIM_RESERVED(11)
    HOSTSIM_RESERVED(12) HOSTSIM_RESERVED(13) HOSTSIM_RESERVED(14) HOSTSIM_RESERVED(15)
    HOSTSIM_RESERVED(16) HOSTSIM_RESERVED(17) HOSTSIM_RESERVED(18) HOSTSIM_RESERVED(19)
    HOSTSIM_RESERVED(20) HOSTSIM_RESERVED(21) HOSTSIM_RESERVED(22) HOSTSIM_RESERVED(23)
    HOSTSIM_RESERVED(24)
#undef HOSTSIM_RESERVED
    void paintText(BrushInterface* brush, FontInterface* font, const char16_t* text,
                   const CanvasPoint& origin, int32_t alignment, int32_t truncationMode,
                   float truncationWidth) override;

private:
    void reservedCalled(int place);
    DrawingService::Impl& service_;
};

}  // namespace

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
    ServiceSupplier supplier;
    ServiceSurface surface;
    std::deque<ObjectToken> penTokens, pathTokens;
    std::unordered_map<const void*, int> penIds, pathIds;
    std::deque<ServiceBrush> brushObjects;
    std::deque<ServiceFont> fontObjects;
    std::unordered_map<const void*, int> brushIds, fontIds;
    std::deque<PanelDrawRequest> requests;

    Impl* previous = nullptr;

    CanvoraDrawingRef drawingRef() { return reinterpret_cast<CanvoraDrawingRef>(&drawingTag); }
    CanvoraSupplierRef supplierRef() { return &supplier; }
    CanvoraSurfaceRef surfaceRef() { return &surface; }

    void violate(DrawingViolationKind kind, std::string text)
    {
        if (mirror != nullptr) mirror->record(hostKind(kind), "drawing: " + text);
        violations.push_back({kind, std::move(text)});
    }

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
    };

    Call begin(DrawCall call)
    {
        const uint64_t number = ++callCounts[std::size_t(call)];
        const uint64_t seq = isDrawingSuiteCall(call) ? ++sequence : 0;
        const SuiteId suite = suiteOf(call);
        if (registry != nullptr && suite.name != nullptr &&
            registry->counts(suite.name, suite.version).outstanding <= 0) {
            violate(DrawingViolationKind::SuiteNotAcquired,
                    std::string(drawCallName(call)) + " called while \"" + suite.name + "\" v" +
                        std::to_string(suite.version) + " is not acquired");
        }
        return Call{*this, Operation{call, seq, number, ObjectKind::None, -1, -1, 0, false}};
    }

    const DrawFault* faultFor(const Operation& op) const
    {
        for (const DrawFault& f : faults) {
            if (f.call.has_value()) {
                if (*f.call == op.call && (f.nth == 0 || f.nth == op.callNumber)) return &f;
            } else if (op.sequence != 0 && (f.nth == 0 || f.nth == op.sequence)) {
                return &f;
            }
        }
        return nullptr;
    }

    bool checkOut(const void* out, const Call& c)
    {
        if (out != nullptr) return true;
        violate(DrawingViolationKind::BadArgument,
                std::string(drawCallName(c.op.call)) + " given a null output address");
        return false;
    }

    bool checkSupplier(CanvoraSupplierRef s, const Call& c)
    {
        if (s == supplierRef()) return true;
        violate(DrawingViolationKind::UnknownObject,
                std::string(drawCallName(c.op.call)) + " given a supplier the service never handed out");
        return false;
    }

    bool checkSurface(CanvoraSurfaceRef s, const Call& c)
    {
        if (s == surfaceRef()) return true;
        violate(DrawingViolationKind::UnknownObject,
                std::string(drawCallName(c.op.call)) + " given a surface the service never handed out");
        return false;
    }

    // The pen or path behind a reference if it is live; else a violation.
    template <class Record>
    Record* liveObject(const void* ref, const std::unordered_map<const void*, int>& ids,
                       std::vector<Record>& records, const char* kind, Call& c)
    {
        const auto it = ref != nullptr ? ids.find(ref) : ids.end();
        if (it == ids.end()) {
            violate(DrawingViolationKind::UnknownObject,
                    std::string(drawCallName(c.op.call)) + " given " +
                        (ref == nullptr ? "a null " + std::string(kind)
                                        : "a " + std::string(kind) + " the service never made"));
            return nullptr;
        }
        Record& record = records[std::size_t(it->second)];
        if (record.disposals > 0) {
            violate(DrawingViolationKind::UseAfterDispose,
                    std::string(drawCallName(c.op.call)) + " given " + objectName(kind, record.id) +
                        ", already disposed");
            return nullptr;
        }
        return &record;
    }

    RecordedPath* livePath(CanvoraPathRef ref, Call& c)
    {
        RecordedPath* path = liveObject(ref, pathIds, recording.paths, "path", c);
        c.op.objectKind = ObjectKind::Path;
        if (path != nullptr) c.op.object = path->id;
        return path;
    }

    RecordedPen* livePen(CanvoraPenRef ref, Call& c)
    {
        RecordedPen* pen = liveObject(ref, penIds, recording.pens, "pen", c);
        c.op.objectKind = ObjectKind::Pen;
        if (pen != nullptr) c.op.object = pen->id;
        return pen;
    }

    int32_t addSegment(CanvoraPathRef ref, DrawCall call, const PathSegment& segment)
    {
        Call c = begin(call);
        RecordedPath* path = livePath(ref, c);
        if (path == nullptr) return c.finish(ErrBadArgument);
        if (const DrawFault* f = faultFor(c.op)) return c.finish(f->code);
        c.op.index = int(path->segments.size());
        path->segments.push_back(segment);
        return c.finish(ErrNone);
    }

    void countReference(ObjectKind kind, int id, bool add)
    {
        Call c = begin(add ? DrawCall::AddReference : DrawCall::DropReference);
        c.op.objectKind = kind;
        c.op.object = id;
        int& references = kind == ObjectKind::Brush ? recording.brushes[std::size_t(id)].references
                                                    : recording.fonts[std::size_t(id)].references;
        if (add) {
            ++references;
        } else if (references == 0) {
            violate(DrawingViolationKind::ReferenceUnderflow,
                    "dropReference of " + objectName(kind == ObjectKind::Brush ? "brush" : "font", id) +
                        " without a reference to drop");
        } else {
            --references;
        }
        c.done();
    }
};

namespace {

using Impl = DrawingService::Impl;

Impl& current(const char* function)
{
    if (tCurrent == nullptr) {
        std::fprintf(stderr, "hostsim: drawing function %s called with no DrawingService\n", function);
        std::abort();
    }
    return *tCurrent;
}

void ServiceBrush::addReference() { service_.countReference(ObjectKind::Brush, id_, true); }
void ServiceBrush::dropReference() { service_.countReference(ObjectKind::Brush, id_, false); }
void ServiceFont::addReference() { service_.countReference(ObjectKind::Font, id_, true); }
void ServiceFont::dropReference() { service_.countReference(ObjectKind::Font, id_, false); }

void ServiceSupplier::reservedCalled(int place)
{
    service_.violate(DrawingViolationKind::UnknownOperation,
                     "supplier operation " + std::to_string(place) + " called; the service offers none there");
}

void ServiceSurface::reservedCalled(int place)
{
    service_.violate(DrawingViolationKind::UnknownOperation,
                     "surface operation " + std::to_string(place) + " called; the service offers none there");
}

BrushInterface* ServiceSupplier::brushForColour(const CanvasColour& colour)
{
    Impl::Call c = service_.begin(DrawCall::BrushForColour);
    c.op.objectKind = ObjectKind::Brush;
    if (service_.faultFor(c.op) != nullptr) {
        c.done();
        return nullptr;
    }
    const int id = int(service_.recording.brushes.size());
    service_.recording.brushes.push_back({id, colour, 0});
    ServiceBrush& brush = service_.brushObjects.emplace_back(service_, id);
    service_.brushIds[static_cast<const BrushInterface*>(&brush)] = id;
    c.op.object = id;
    c.done();
    return &brush;
}

FontInterface* ServiceSupplier::fontForFace(const char16_t* face, int32_t zero, float size)
{
    Impl::Call c = service_.begin(DrawCall::FontForFace);
    c.op.objectKind = ObjectKind::Font;
    std::string name;
    if (face == nullptr) {
        service_.violate(DrawingViolationKind::BadArgument, "fontForFace given a null face name");
        c.done();
        return nullptr;
    }
    if (!utf16ToUtf8(face, kTextLimit, name)) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "fontForFace given a face name with no terminator in its first " +
                             std::to_string(kTextLimit) + " units");
        c.done();
        return nullptr;
    }
    if (zero != 0) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "fontForFace given " + std::to_string(zero) + " where 0 belongs");
    }
    if (service_.faultFor(c.op) != nullptr) {
        c.done();
        return nullptr;
    }
    const int id = int(service_.recording.fonts.size());
    service_.recording.fonts.push_back({id, name, size, 0});
    ServiceFont& font = service_.fontObjects.emplace_back(service_, id);
    service_.fontIds[static_cast<const FontInterface*>(&font)] = id;
    c.op.object = id;
    c.done();
    return &font;
}

void ServiceSurface::paintText(BrushInterface* brush, FontInterface* font, const char16_t* text,
                               const CanvasPoint& origin, int32_t alignment, int32_t truncationMode,
                               float truncationWidth)
{
    Impl::Call c = service_.begin(DrawCall::PaintText);
    const auto brushIt = brush != nullptr ? service_.brushIds.find(brush) : service_.brushIds.end();
    const auto fontIt = font != nullptr ? service_.fontIds.find(font) : service_.fontIds.end();
    bool valid = true;
    if (brushIt == service_.brushIds.end()) {
        service_.violate(DrawingViolationKind::UnknownObject,
                         brush == nullptr ? "paintText given a null brush"
                                          : "paintText given a brush the service never made");
        valid = false;
    } else if (service_.recording.brushes[std::size_t(brushIt->second)].references <= 0) {
        service_.violate(DrawingViolationKind::UseWithoutReference,
                         "paintText given " + objectName("brush", brushIt->second) +
                             " while holding no reference to it");
        valid = false;
    }
    if (fontIt == service_.fontIds.end()) {
        service_.violate(DrawingViolationKind::UnknownObject,
                         font == nullptr ? "paintText given a null font"
                                         : "paintText given a font the service never made");
        valid = false;
    } else if (service_.recording.fonts[std::size_t(fontIt->second)].references <= 0) {
        service_.violate(DrawingViolationKind::UseWithoutReference,
                         "paintText given " + objectName("font", fontIt->second) +
                             " while holding no reference to it");
        valid = false;
    }
    std::string utf8;
    if (text == nullptr) {
        service_.violate(DrawingViolationKind::BadArgument, "paintText given a null text");
        valid = false;
    } else if (!utf16ToUtf8(text, kTextLimit, utf8)) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "paintText given a text with no terminator in its first " +
                             std::to_string(kTextLimit) + " units");
        valid = false;
    }
    if (alignment != quelmar::canvora::TextAlignLeft && alignment != quelmar::canvora::TextAlignRight) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "paintText given alignment " + std::to_string(alignment));
        valid = false;
    }
    if (!valid) {
        c.done();
        return;
    }
    // inject() admits only exceptions for paintText.
    if (const DrawFault* f = service_.faultFor(c.op)) {
        c.op.threw = true;
        c.done();
        if (f->action == FaultAction::ThrowInteger) throw int(f->code);
        if (f->action == FaultAction::ThrowBadAlloc) throw std::bad_alloc();
        if (f->action == FaultAction::RaiseForeign) raiseForeignException();
        throw std::runtime_error(f->message);
    }
    const RecordedBrush& b = service_.recording.brushes[std::size_t(brushIt->second)];
    const RecordedFont& fo = service_.recording.fonts[std::size_t(fontIt->second)];
    c.op.index = int(service_.recording.texts.size());
    service_.recording.texts.push_back({b.id, fo.id, fo.face, fo.size, b.colour, origin, alignment,
                                        truncationMode, truncationWidth, std::move(utf8)});
    c.done();
}

// ---- The drawing suites' functions ----

int32_t obtainSupplier(CanvoraDrawingRef drawing, CanvoraSupplierRef* supplier)
{
    Impl& s = current("obtainSupplier");
    Impl::Call c = s.begin(DrawCall::ObtainSupplier);
    c.op.objectKind = ObjectKind::Supplier;
    if (drawing != s.drawingRef()) {
        s.violate(DrawingViolationKind::UnknownObject,
                  "obtainSupplier given a drawing reference the service never handed out");
        return c.finish(ErrBadArgument);
    }
    if (!s.checkOut(supplier, c)) return c.finish(ErrBadArgument);
    if (const DrawFault* f = s.faultFor(c.op)) {
        if (f->action == FaultAction::ReturnNull) {
            *supplier = nullptr;
            return c.finish(ErrNone);
        }
        return c.finish(f->code);
    }
    *supplier = s.supplierRef();
    return c.finish(ErrNone);
}

int32_t obtainSurface(CanvoraDrawingRef drawing, CanvoraSurfaceRef* surface)
{
    Impl& s = current("obtainSurface");
    Impl::Call c = s.begin(DrawCall::ObtainSurface);
    c.op.objectKind = ObjectKind::Surface;
    if (drawing != s.drawingRef()) {
        s.violate(DrawingViolationKind::UnknownObject,
                  "obtainSurface given a drawing reference the service never handed out");
        return c.finish(ErrBadArgument);
    }
    if (!s.checkOut(surface, c)) return c.finish(ErrBadArgument);
    if (const DrawFault* f = s.faultFor(c.op)) {
        if (f->action == FaultAction::ReturnNull) {
            *surface = nullptr;
            return c.finish(ErrNone);
        }
        return c.finish(f->code);
    }
    *surface = s.surfaceRef();
    return c.finish(ErrNone);
}

int32_t createPen(CanvoraSupplierRef supplier, const CanvasColour* colour, float width,
                  CanvoraPenRef* pen)
{
    Impl& s = current("createPen");
    Impl::Call c = s.begin(DrawCall::CreatePen);
    c.op.objectKind = ObjectKind::Pen;
    if (!s.checkSupplier(supplier, c) || !s.checkOut(pen, c)) return c.finish(ErrBadArgument);
    if (colour == nullptr) {
        s.violate(DrawingViolationKind::BadArgument, "createPen given a null colour");
        return c.finish(ErrBadArgument);
    }
    if (const DrawFault* f = s.faultFor(c.op)) {
        if (f->action == FaultAction::ReturnNull) {
            *pen = nullptr;
            return c.finish(ErrNone);
        }
        return c.finish(f->code);
    }
    const int id = int(s.recording.pens.size());
    s.recording.pens.push_back({id, *colour, width, 0});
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
    if (const DrawFault* f = s.faultFor(c.op)) {
        if (f->action == FaultAction::ReturnNull) {
            *path = nullptr;
            return c.finish(ErrNone);
        }
        return c.finish(f->code);
    }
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
                  object == nullptr ? "disposeObject given null"
                                    : "disposeObject given an object the service never made");
        return c.finish(ErrBadArgument);
    }
    if (++*disposals > 1) {
        s.violate(DrawingViolationKind::DoubleDispose,
                  "disposeObject of " + objectName(kind, c.op.object) + ", already disposed");
        return c.finish(ErrBadArgument);
    }
    const DrawFault* f = s.faultFor(c.op);
    return c.finish(f != nullptr ? f->code : ErrNone);
}

int32_t strokeWithPen(CanvoraSurfaceRef surface, CanvoraPenRef pen, CanvoraPathRef path)
{
    Impl& s = current("strokeWithPen");
    Impl::Call c = s.begin(DrawCall::StrokeWithPen);
    if (!s.checkSurface(surface, c)) return c.finish(ErrBadArgument);
    RecordedPen* p = s.livePen(pen, c);
    RecordedPath* q = s.livePath(path, c);
    // The operation names the pen; the stroke it makes names both.
    c.op.objectKind = ObjectKind::Pen;
    c.op.object = p != nullptr ? p->id : -1;
    if (p == nullptr || q == nullptr) return c.finish(ErrBadArgument);
    if (const DrawFault* f = s.faultFor(c.op)) return c.finish(f->code);
    c.op.index = int(s.recording.strokes.size());
    s.recording.strokes.push_back({p->id, q->id, p->colour, p->width, q->segments});
    return c.finish(ErrNone);
}

int32_t pathMove(CanvoraPathRef path, float x, float y)
{
    Impl& s = current("pathMove");
    return s.addSegment(path, DrawCall::PathMove,
                                      {PathSegment::Kind::Move, {x, y}, {}});
}

int32_t pathLine(CanvoraPathRef path, float x, float y)
{
    Impl& s = current("pathLine");
    return s.addSegment(path, DrawCall::PathLine,
                                      {PathSegment::Kind::Line, {x, y}, {}});
}

int32_t pathRectangle(CanvoraPathRef path, const CanvasRect* rect)
{
    Impl& s = current("pathRectangle");
    if (rect == nullptr) {
        Impl::Call c = s.begin(DrawCall::PathRectangle);
        c.op.objectKind = ObjectKind::Path;
        s.violate(DrawingViolationKind::BadArgument, "pathRectangle given a null rectangle");
        return c.finish(ErrBadArgument);
    }
    return s.addSegment(path, DrawCall::PathRectangle,
                                      {PathSegment::Kind::Rectangle, {}, *rect});
}

// ---- The custom UI suites' functions ----

int32_t getDrawingRef(UiContextHandle context, CanvoraDrawingRef* drawing)
{
    Impl& s = current("getDrawingRef");
    Impl::Call c = s.begin(DrawCall::GetDrawingRef);
    if (s.registry != nullptr) s.registry->noteCall(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, "getDrawingRef");
    if (context == nullptr || context->magic != kUiContextMagic) {
        s.violate(DrawingViolationKind::UnknownObject,
                  "getDrawingRef given a UI context the host never made");
        return c.finish(ErrBadArgument);
    }
    if (!s.checkOut(drawing, c)) return c.finish(ErrBadArgument);
    if (const DrawFault* f = s.faultFor(c.op)) {
        if (f->action == FaultAction::ReturnNull) {
            *drawing = nullptr;
            return c.finish(ErrNone);
        }
        return c.finish(f->code);
    }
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
    if (const DrawFault* f = s.faultFor(c.op)) return c.finish(f->code);
    *out = value;
    return c.finish(ErrNone);
}

int32_t getForegroundColour(CanvasColour* colour)
{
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
    current("a reserved entry")
        .violate(DrawingViolationKind::UnknownOperation, "a reserved entry of a drawing suite called");
}

const CanvoraDrawSuite1 kDrawSuite{obtainSupplier, obtainSurface};
const CanvoraSupplierSuite1 kSupplierSuite{
    createPen,
    {reservedEntry, reservedEntry, reservedEntry, reservedEntry, reservedEntry},
    createPath,
    {reservedEntry, reservedEntry, reservedEntry, reservedEntry, reservedEntry},
    disposeObject};
const CanvoraSurfaceSuite2 kSurfaceSuite{
    {reservedEntry, reservedEntry, reservedEntry, reservedEntry}, strokeWithPen};
const CanvoraPathSuite1 kPathSuite{pathMove, pathLine, reservedEntry, pathRectangle};
const CustomUiSuite1 kCustomUiSuite{getDrawingRef};
const OverlayThemeSuite1 kThemeSuite{getForegroundColour, getShadowColour, getStrokeWidth};

}  // namespace

const char* drawingViolationKindName(DrawingViolationKind kind)
{
    switch (kind) {
    case DrawingViolationKind::UnknownObject: return "UnknownObject";
    case DrawingViolationKind::UseAfterDispose: return "UseAfterDispose";
    case DrawingViolationKind::DoubleDispose: return "DoubleDispose";
    case DrawingViolationKind::NotDisposed: return "NotDisposed";
    case DrawingViolationKind::ReferencesKept: return "ReferencesKept";
    case DrawingViolationKind::ReferenceUnderflow: return "ReferenceUnderflow";
    case DrawingViolationKind::UseWithoutReference: return "UseWithoutReference";
    case DrawingViolationKind::BadArgument: return "BadArgument";
    case DrawingViolationKind::SuiteNotAcquired: return "SuiteNotAcquired";
    case DrawingViolationKind::UnknownOperation: return "UnknownOperation";
    }
    return "UnknownDrawingViolation";
}

std::string DrawingViolation::describe() const
{
    return std::string(drawingViolationKindName(kind)) + ": " + text;
}

DrawingService::DrawingService() : impl_(std::make_unique<Impl>())
{
    impl_->previous = tCurrent;
    tCurrent = impl_.get();
}

DrawingService::~DrawingService()
{
    tCurrent = impl_->previous;
}

void DrawingService::registerSuites(SuiteRegistry& registry)
{
    impl_->registry = &registry;
    registry.registerSuite(CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION, &kDrawSuite);
    registry.registerSuite(CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION, &kSupplierSuite);
    registry.registerSuite(CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION, &kSurfaceSuite);
    registry.registerSuite(CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION, &kPathSuite);
    registry.registerSuite(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, &kCustomUiSuite);
    registry.registerSuite(VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION, &kThemeSuite);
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
    impl_->recording.controlOrigin = request.controlOrigin();
    return request;
}

OverlayTheme& DrawingService::theme()
{
    return impl_->theme;
}

void DrawingService::inject(DrawFault fault)
{
    const auto reject = [](const std::string& why) { throw std::invalid_argument("inject: " + why); };
    if (!fault.call.has_value()) {
        if (fault.action != FaultAction::ReturnCode) reject("a call counted in sequence can only answer a code");
    } else {
        const DrawCall call = *fault.call;
        const std::string name = drawCallName(call);
        switch (fault.action) {
        case FaultAction::ReturnCode:
            if (!answersCode(call)) reject(name + " answers no code");
            break;
        case FaultAction::ReturnNull:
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
    if (fault.action == FaultAction::ReturnCode && fault.code == ErrNone) reject("an error code of 0");
    impl_->faults.push_back(std::move(fault));
}

void DrawingService::clearFaults()
{
    impl_->faults.clear();
}

const Recording& DrawingService::recording() const
{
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
    Impl& s = *impl_;
    for (const RecordedPen& pen : s.recording.pens)
        if (pen.disposals == 0)
            s.violate(DrawingViolationKind::NotDisposed, objectName("pen", pen.id) + " never disposed");
    for (const RecordedPath& path : s.recording.paths)
        if (path.disposals == 0)
            s.violate(DrawingViolationKind::NotDisposed, objectName("path", path.id) + " never disposed");
    for (const RecordedBrush& brush : s.recording.brushes)
        if (brush.references != 0)
            s.violate(DrawingViolationKind::ReferencesKept,
                      objectName("brush", brush.id) + " still has " + std::to_string(brush.references) +
                          " reference(s)");
    for (const RecordedFont& font : s.recording.fonts)
        if (font.references != 0)
            s.violate(DrawingViolationKind::ReferencesKept,
                      objectName("font", font.id) + " still has " + std::to_string(font.references) +
                          " reference(s)");
    return s.violations.empty();
}

const CanvoraDrawSuite1* DrawingService::drawSuite() { return &kDrawSuite; }
const CanvoraSupplierSuite1* DrawingService::supplierSuite() { return &kSupplierSuite; }
const CanvoraSurfaceSuite2* DrawingService::surfaceSuite() { return &kSurfaceSuite; }
const CanvoraPathSuite1* DrawingService::pathSuite() { return &kPathSuite; }
const CustomUiSuite1* DrawingService::customUiSuite() { return &kCustomUiSuite; }
const OverlayThemeSuite1* DrawingService::overlayThemeSuite() { return &kThemeSuite; }

}  // namespace hostsim::drawing
