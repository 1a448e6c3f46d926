// Canvora drawing service: the object interfaces of the supplier and the
// surface a drawing reference hands out, and of the brushes and fonts the
// supplier makes.
//
// The service is built by another compiler, so each operation's place in
// its class's table of virtual operations is part of the contract. Both
// compilers agree on that place only for plain single inheritance with the
// operations in declaration order and the rules below; lower places the
// effect does not use are held by named reserved operations. Destructors
// are protected and non-virtual: the service owns every object and the
// effect never deletes one.
//
// [Event, one drawing pass] The objects are the service's and live at least
// as long as the pass; every operation is called on a non-null object the
// service handed out in this pass, with non-null arguments.
//
// Rules for every interface here (the abi.* tests hold both compilers to them):
//   - no virtual destructor: the Microsoft compiler gives it one place,
//     mingw two;
//   - no overloaded name among virtual operations: the Microsoft compiler
//     groups overloads together, in reverse order;
//   - no record returned by value from a virtual operation: the Microsoft
//     compiler returns it through a hidden pointer, mingw in registers.
#pragma once

#include <cstdint>

#include "canvora/CanvoraSuites.h"
#include "canvora/CanvoraTypes.h"

namespace quelmar::canvora {

// Text alignment codes for SurfaceObject::paintText.
inline constexpr int32_t TextAlignLeft = 0;   // the text starts at the origin
inline constexpr int32_t TextAlignRight = 2;  // the text ends at the origin

// The counting base shared by brushes and fonts. Objects come from the
// supplier without a reference of the caller's; a caller that keeps one
// takes a reference and drops it when done. Both operations are reached
// through this base, whichever interface the pointer names.
class CountedInterface {
public:
    // Place 0: one more reference of the caller's; held while the object
    // paints.
    virtual void addReference() = 0;
    // Place 1: one reference fewer; only one the caller took, and each it
    // took is dropped before the pass ends.
    virtual void dropReference() = 0;

protected:
    ~CountedInterface() = default;
};

// A solid colour for text, from SupplierObject::brushForColour.
class BrushInterface : public CountedInterface {
protected:
    ~BrushInterface() = default;
};

// A typeface at a size, from SupplierObject::fontForFace.
class FontInterface : public CountedInterface {
protected:
    ~FontInterface() = default;
};

// The maker of brushes and fonts of one drawing reference, from the draw
// suite's obtainSupplier; the service's for as long as that reference.
class SupplierObject {
public:
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    // Place 6: a brush of the colour (read during the call), or null. The
    // supplier keeps it alive at least for the drawing pass.
    virtual BrushInterface* brushForColour(const CanvasColour& colour) = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void reserved9() = 0;
    virtual void reserved10() = 0;
    virtual void reserved11() = 0;
    // Place 12: a font of the face (UTF-16, terminated) at size, or null;
    // zero is always 0. The face is read during the call only. The supplier
    // keeps the font alive at least for the drawing pass.
    virtual FontInterface* fontForFace(const char16_t* face, int32_t zero, float size) = 0;

protected:
    ~SupplierObject() = default;
};

// The surface of one drawing reference, which receives strokes and text,
// from the draw suite's obtainSurface; the service's for as long as that
// reference.
class SurfaceObject {
public:
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void reserved9() = 0;
    virtual void reserved10() = 0;
    virtual void reserved11() = 0;
    virtual void reserved12() = 0;
    virtual void reserved13() = 0;
    virtual void reserved14() = 0;
    virtual void reserved15() = 0;
    virtual void reserved16() = 0;
    virtual void reserved17() = 0;
    virtual void reserved18() = 0;
    virtual void reserved19() = 0;
    virtual void reserved20() = 0;
    virtual void reserved21() = 0;
    virtual void reserved22() = 0;
    virtual void reserved23() = 0;
    virtual void reserved24() = 0;
    // Place 25: paints text (UTF-16, terminated) with the brush's colour in
    // the font, its baseline at origin, aligned by alignment (TextAlignLeft
    // or TextAlignRight). truncationMode 0 and truncationWidth 0.0 paint the
    // whole text. The caller holds a reference to brush and font for the
    // call; text and origin are read during it. Gives no result; may raise
    // an exception.
    virtual void paintText(BrushInterface* brush, FontInterface* font, const char16_t* text,
                           const CanvasPoint& origin, int32_t alignment, int32_t truncationMode,
                           float truncationWidth) = 0;

protected:
    ~SurfaceObject() = default;
};

}  // namespace quelmar::canvora
