/*
 * Carries out the calls the effect makes on the supplier, the surface, brushes and fonts, and
 * writes them into the service's recording. An object's id is its place in the recording's list,
 * and a map from its interface address back to that id lets paintText recognise it. Objects start
 * with no references, so the effect must add one before painting with them. Apart from the
 * reserved operations, each call opens with begin() and reaches done() on every path, including
 * those that return early or throw.
 */
#include "hostsim/drawing/ServiceObjects.h"

#include <new>
#include <stdexcept>
#include <string>

#include "hostsim/drawing/ForeignException.h"
#include "hostsim/drawing/ServiceState.h"
#include "hostsim/Utf16Text.h"

namespace hostsim::drawing {

// Counts in the brush record for a brush and in the font record for any other kind, so callers
// must pass Brush or Font. A drop at 0 is reported and leaves the count at 0: add, drop, drop
// gives 1, 0, 0 and one violation.
void DrawingService::Impl::countReference(ObjectKind kind, int id, bool add)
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
                "dropReference of " + service::objectName(kind == ObjectKind::Brush ? "brush" : "font", id) +
                    " without a reference to drop");
    } else {
        --references;
    }
    c.done();
}

namespace service {

namespace {

// The id of a brush or font the service made and the effect holds a
// reference to; -1 and a violation otherwise.
template <class Record>
int referencedObject(Impl& s, const void* object, const std::unordered_map<const void*, int>& ids,
                     const std::vector<Record>& records, const char* kind)
{
    // The pointer is only compared as an address and not dereferenced, so one the service never
    // made can be looked up and reported.
    const auto it = object != nullptr ? ids.find(object) : ids.end();
    if (it == ids.end()) {
        s.violate(DrawingViolationKind::UnknownObject,
                  object == nullptr ? std::string("paintText given a null ") + kind
                                    : std::string("paintText given a ") + kind + " the service never made");
        return -1;
    }
    // The object still exists at a count of 0, which is what lets this be told apart from an
    // unknown pointer.
    if (records[std::size_t(it->second)].references <= 0) {
        s.violate(DrawingViolationKind::UseWithoutReference,
                  "paintText given " + objectName(kind, it->second) + " while holding no reference to it");
        return -1;
    }
    return it->second;
}

}  // namespace

void ServiceBrush::addReference() { service_.countReference(ObjectKind::Brush, id_, true); }
void ServiceBrush::dropReference() { service_.countReference(ObjectKind::Brush, id_, false); }
void ServiceFont::addReference() { service_.countReference(ObjectKind::Font, id_, true); }
void ServiceFont::dropReference() { service_.countReference(ObjectKind::Font, id_, false); }

// Reports the call through violate() alone, without begin(), and returns normally to the effect.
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
    // Whatever its action, a fault here shows up as a null result. It is tested before anything is
    // created, so no id is used up.
    if (service_.faultFor(c.op) != nullptr) {
        c.done();
        return nullptr;
    }
    // The size before the push is the new record's place, so the first brush gets id 0 and ids can
    // index the list directly.
    const int id = int(service_.recording.brushes.size());
    service_.recording.brushes.push_back({id, colour, 0});
    ServiceBrush& brush = service_.brushObjects.emplace_back(service_, id);
    // Keyed by the interface address, the one the effect receives and passes back. The effect and
    // this map both keep it, so the container must not move its elements.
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
    // The search for the terminator stops after kTextLimit units, so an unterminated name is
    // reported and refused.
    if (!utf16ToUtf8(face, kTextLimit, name)) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "fontForFace given a face name with no terminator in its first " +
                             std::to_string(kTextLimit) + " units");
        c.done();
        return nullptr;
    }
    // Reported but not fatal: the font is still made.
    if (zero != 0) {
        service_.violate(DrawingViolationKind::BadArgument,
                         "fontForFace given " + std::to_string(zero) + " where 0 belongs");
    }
    // Asked only once the face name has been accepted, so a refused call never reaches the fault
    // lookup.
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
    // Both lookups run before their results are combined, so a call with a bad brush and a bad
    // font reports both.
    const int brushId = referencedObject(service_, brush, service_.brushIds, service_.recording.brushes, "brush");
    const int fontId = referencedObject(service_, font, service_.fontIds, service_.recording.fonts, "font");
    bool valid = brushId >= 0 && fontId >= 0;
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
    // All arguments have been checked by now, so one call can report several violations. Nothing
    // is recorded as a text and no index is set, so the picture writers skip it.
    if (!valid) {
        c.done();
        return;
    }
    // inject() admits only exceptions for paintText.
    if (const DrawFault* f = service_.faultFor(c.op)) {
        // The flag and done() must come before the throw, since nothing below runs after it.
        c.op.threw = true;
        c.done();
        // The conversion fixes the thrown type as int, because a handler is matched by exact type
        // for integers.
        if (f->action == FaultAction::ThrowInteger) throw int(f->code);
        if (f->action == FaultAction::ThrowBadAlloc) throw std::bad_alloc();
        if (f->action == FaultAction::RaiseForeign) raiseForeignException();
        // Any action not matched above ends here as a runtime_error with the fault's message.
        throw std::runtime_error(f->message);
    }
    const RecordedBrush& b = service_.recording.brushes[std::size_t(brushId)];
    const RecordedFont& fo = service_.recording.fonts[std::size_t(fontId)];
    // Taken before the push, so it is the new text's place in the list.
    c.op.index = int(service_.recording.texts.size());
    // Face, size and colour are stored with the text itself, so the writers can draw it without
    // looking up the brush or font.
    service_.recording.texts.push_back({b.id, fo.id, fo.face, fo.size, b.colour, origin, alignment,
                                        truncationMode, truncationWidth, std::move(utf8)});
    c.done();
}

}  // namespace service

}  // namespace hostsim::drawing
