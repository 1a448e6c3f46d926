// The drawing service calls the object operations by their place in the
// table of virtual operations, as code from another compiler would: these
// tests fetch the entry at each place and call it directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VtableEntry.h"
#include "canvora/CanvoraObjects.h"

namespace {

using namespace quelmar::canvora;
using drawing_test::entryAt;

// The paint test passes the alignment as the bare number 2, and this ties that number to right
// alignment.
static_assert(TextAlignLeft == 0 && TextAlignRight == 2, "alignment codes");

// Each override pushes the place its operation is expected to hold, so a call through the table
// reveals which function really sits there. The place itself is fixed by the base class's order of
// declaration, not by the order here: moving an operation in SupplierObject makes the recorded
// number differ from the one fetched.
class SupplierRecorder final : public SupplierObject {
public:
    std::vector<int> places;
    CanvasColour colour{};
    std::u16string face;
    // Starts at -1 because the test passes 0: an argument that never arrived cannot pass for one
    // that did. The size below starts at -1 for the same reason.
    int32_t zero = -1;
    float size = -1.0f;

    void reserved0() override { places.push_back(0); }
    void reserved1() override { places.push_back(1); }
    void reserved2() override { places.push_back(2); }
    void reserved3() override { places.push_back(3); }
    void reserved4() override { places.push_back(4); }
    void reserved5() override { places.push_back(5); }
    BrushInterface* brushForColour(const CanvasColour& c) override {
        places.push_back(6);
        // Copied, since the reference is only good for the length of the call and the test
        // compares the components afterwards.
        colour = c;
        return nullptr;
    }
    void reserved7() override { places.push_back(7); }
    void reserved8() override { places.push_back(8); }
    void reserved9() override { places.push_back(9); }
    void reserved10() override { places.push_back(10); }
    void reserved11() override { places.push_back(11); }
    FontInterface* fontForFace(const char16_t* f, int32_t z, float s) override {
        places.push_back(12);
        face = f;
        zero = z;
        size = s;
        return nullptr;
    }
};

class SurfaceRecorder final : public SurfaceObject {
public:
    std::vector<int> places;
    BrushInterface* brush = nullptr;
    FontInterface* font = nullptr;
    std::u16string text;
    CanvasPoint origin{};
    // The -1 starting values differ from the 2, 0 and 0.0 the paint test passes, so each argument
    // has to arrive to match.
    int32_t alignment = -1, truncationMode = -1;
    float truncationWidth = -1.0f;

// Builds the function name and the recorded number from the same n, so the two cannot drift apart.
// It is undefined again right after the list of places 0 to 24.
#define RESERVED(n) \
    void reserved##n() override { places.push_back(n); }
    RESERVED(0) RESERVED(1) RESERVED(2) RESERVED(3) RESERVED(4) RESERVED(5) RESERVED(6)
    RESERVED(7) RESERVED(8) RESERVED(9) RESERVED(10) RESERVED(11) RESERVED(12) RESERVED(13)
    RESERVED(14) RESERVED(15) RESERVED(16) RESERVED(17) RESERVED(18) RESERVED(19) RESERVED(20)
    RESERVED(21) RESERVED(22) RESERVED(23) RESERVED(24)
#undef RESERVED
    void paintText(BrushInterface* b, FontInterface* f, const char16_t* t, const CanvasPoint& o,
                   int32_t a, int32_t mode, float width) override {
        places.push_back(25);
        brush = b;
        font = f;
        text = t;
        origin = o;
        alignment = a;
        truncationMode = mode;
        truncationWidth = width;
    }
};

// Records the calls instead of keeping a count, and dropping a reference deletes nothing, so the
// tests can hold these recorders on the stack.
class CountRecorder final : public BrushInterface {
public:
    std::vector<int> places;
    void addReference() override { places.push_back(0); }
    void dropReference() override { places.push_back(1); }
};

class FontCountRecorder final : public FontInterface {
public:
    std::vector<int> places;
    void addReference() override { places.push_back(0); }
    void dropReference() override { places.push_back(1); }
};

TEST(ObjectPlaces, SupplierOperationsSitAtTheirPlaces) {
    SupplierRecorder supplier;
    const CanvasColour colour{0.25f, 0.5f, 0.75f, 1.0f};
    using BrushFn = BrushInterface* (*)(SupplierObject*, const CanvasColour*);
    // The entry is called as a free function: the object goes first, where the member function
    // expects this, and the colour reference is passed as an address. That works only where the
    // platform passes member and free function arguments alike.
    EXPECT_EQ(entryAt<BrushFn>(&supplier, 6)(&supplier, &colour), nullptr);
    using FontFn = FontInterface* (*)(SupplierObject*, const char16_t*, int32_t, float);
    EXPECT_EQ(entryAt<FontFn>(&supplier, 12)(&supplier, u"Geneva", 0, 10.0f), nullptr);

    // Comparing the whole list also shows an entry that ran twice or an extra one that ran in
    // between.
    EXPECT_EQ(supplier.places, (std::vector<int>{6, 12}));
    EXPECT_EQ(supplier.colour.red, 0.25f);
    EXPECT_EQ(supplier.colour.blue, 0.75f);
    EXPECT_EQ(supplier.face, u"Geneva");
    EXPECT_EQ(supplier.zero, 0);
    EXPECT_EQ(supplier.size, 10.0f);
}

TEST(ObjectPlaces, SupplierReservedPlacesFillTheGaps) {
    SupplierRecorder supplier;
    using ReservedFn = void (*)(SupplierObject*);
    // Places 6 and 12 are left out because they take arguments and return a pointer; calling them
    // through ReservedFn would hand them garbage.
    for (int place : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}) {
        entryAt<ReservedFn>(&supplier, place)(&supplier);
    }
    EXPECT_EQ(supplier.places, (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
}

TEST(ObjectPlaces, SurfacePaintTextSitsAtPlace25) {
    SurfaceRecorder surface;
    CountRecorder brush;
    FontCountRecorder font;
    const CanvasPoint origin{265.0f, 25.0f};
    using PaintFn = void (*)(SurfaceObject*, BrushInterface*, FontInterface*, const char16_t*,
                             const CanvasPoint*, int32_t, int32_t, float);
    entryAt<PaintFn>(&surface, 25)(&surface, &brush, &font, u"+12 dB", &origin, 2, 0, 0.0f);

    // Fatal on failure: if another entry ran, the recorded arguments below would still hold their
    // starting values and say nothing useful.
    ASSERT_EQ(surface.places, (std::vector<int>{25}));
    EXPECT_EQ(surface.brush, &brush);
    EXPECT_EQ(surface.font, &font);
    EXPECT_EQ(surface.text, u"+12 dB");
    EXPECT_EQ(surface.origin.x, 265.0f);
    EXPECT_EQ(surface.origin.y, 25.0f);
    EXPECT_EQ(surface.alignment, 2);
    EXPECT_EQ(surface.truncationMode, 0);
    EXPECT_EQ(surface.truncationWidth, 0.0f);
}

TEST(ObjectPlaces, SurfaceReservedPlacesFillTheGaps) {
    SurfaceRecorder surface;
    using ReservedFn = void (*)(SurfaceObject*);
    std::vector<int> expected;
    // Stops before 25, the painting operation, whose signature differs from ReservedFn.
    for (int place = 0; place < 25; ++place) {
        entryAt<ReservedFn>(&surface, place)(&surface);
        expected.push_back(place);
    }
    EXPECT_EQ(surface.places, expected);
}

TEST(ObjectPlaces, BrushAndFontCountThroughTheSharedBase) {
    CountRecorder brush;
    FontCountRecorder font;
    using CountFn = void (*)(CountedInterface*);
    CountedInterface* brushBase = &brush;
    CountedInterface* fontBase = &font;
    // Single inheritance: the interface pointer is the object's address.
    EXPECT_EQ(static_cast<void*>(brushBase), static_cast<void*>(&brush));
    EXPECT_EQ(static_cast<void*>(fontBase), static_cast<void*>(&font));

    entryAt<CountFn>(brushBase, 0)(brushBase);
    entryAt<CountFn>(brushBase, 1)(brushBase);
    // The font is called in the opposite order to the brush, so the expected lists {0, 1} and {1,
    // 0} show that each object's calls reach its own recorder and follow the place asked for.
    entryAt<CountFn>(fontBase, 1)(fontBase);
    entryAt<CountFn>(fontBase, 0)(fontBase);
    EXPECT_EQ(brush.places, (std::vector<int>{0, 1}));
    EXPECT_EQ(font.places, (std::vector<int>{1, 0}));
}

}  // namespace
