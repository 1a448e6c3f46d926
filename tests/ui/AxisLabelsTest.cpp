// The seven labels: texts, origins for several font sizes, face, colour,
// alignment, and what a failing label or object does to the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/AxisLabels.h"
#include "ui/DrawingWrappers.h"

namespace {

using namespace ui_test;
using quelmar::canvora::TextAlignLeft;
using quelmar::canvora::TextAlignRight;

// A translation set under this key replaces the face name of the labels, and one under the next
// key replaces the text their font size is read from.
constexpr char kFaceKey[] = "VT/Tonvane/LStr/0009";
constexpr char kSizeKey[] = "VT/Tonvane/LStr/0010";

// In painting order: five level labels, then two frequency labels. The level texts are padded with
// spaces to six characters each, and the spaces are part of what must be painted.
const std::vector<std::string> kLabelTexts = {"+12 dB", " +6 dB", "  0 dB", " -6 dB",
                                              "-12 dB", "0 Hz",   "21609 Hz"};

class AxisLabelsTest : public GraphTest {
protected:
    // drawAxisLabels called directly inside a drawing pass, as the graph calls it.
    int32_t drawLabels()
    {
        beginDirectCalls();
        // Must live until drawAxisLabels returns, since the suites handed to it come from this
        // object.
        tonvane::DrawingSuitesScope suites(&in, &out);
        return tonvane::drawAxisLabels(&in, &out, tonvane::controlFrameAt(kLeft, kTop), suites.suites(),
                                       service.drawingRef(), kThemeColour);
    }

    std::vector<Point> origins() const
    {
        std::vector<Point> points;
        for (const RecordedText& t : recording().texts) points.push_back({relativeX(t.origin.x), relativeY(t.origin.y)});
        return points;
    }
};

// One translated size text, the font size it must be read as, and the seven origins that follow,
// relative to the control frame.
struct SizeCase {
    const char* sizeText;
    float fontSize;
    std::vector<Point> origins;
};

TEST_F(AxisLabelsTest, OriginsFollowTheFontSize)
{
    // With h as half the size, cut toward zero, the level labels sit at y = 20 + h and then every
    // 45 below; the sixth label is at (20 - h, 200 + 2 * size), and the seventh shares that y with
    // x fixed at 200. Size 11 gives h = 5, so 25, 15 and 222; size -6 gives h = -3, so 17, 23 and
    // 188. Text that is no number counts as size 0.
    const SizeCase cases[] = {
        {"10", 10.0f, {{265, 25}, {265, 70}, {265, 115}, {265, 160}, {265, 205}, {15, 220}, {200, 220}}},
        {"11", 11.0f, {{265, 25}, {265, 70}, {265, 115}, {265, 160}, {265, 205}, {15, 222}, {200, 222}}},
        {"big", 0.0f, {{265, 20}, {265, 65}, {265, 110}, {265, 155}, {265, 200}, {20, 200}, {200, 200}}},
        {"-6", -6.0f, {{265, 17}, {265, 62}, {265, 107}, {265, 152}, {265, 197}, {23, 188}, {200, 188}}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size \"" << c.sizeText << "\"");
        host.strings().setTranslation(kSizeKey, c.sizeText);
        // The recording keeps growing from case to case, so each case looks only at the seven
        // texts added after this point.
        const std::size_t before = recording().texts.size();
        ASSERT_EQ(draw(), ErrNone);
        ASSERT_EQ(recording().texts.size(), before + 7);
        for (std::size_t i = 0; i < 7; ++i) {
            const RecordedText& t = recording().texts[before + i];
            EXPECT_EQ((Point{relativeX(t.origin.x), relativeY(t.origin.y)}), c.origins[i]) << "label " << i + 1;
            EXPECT_EQ(t.size, c.fontSize);
        }
    }
}

TEST_F(AxisLabelsTest, TextsFaceColourAndAlignment)
{
    ASSERT_EQ(drawLabels(), ErrNone);
    EXPECT_EQ(paintedTexts(), kLabelTexts);
    ASSERT_EQ(recording().texts.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const RecordedText& t = recording().texts[i];
        EXPECT_EQ(t.face, "Geneva");
        EXPECT_EQ(t.size, 10.0f);
        EXPECT_TRUE(sameColour(t.colour, kThemeColour));
        // The level labels end at their origin and the two frequency labels start at theirs.
        EXPECT_EQ(t.alignment, i < 5 ? TextAlignRight : TextAlignLeft) << "label " << i + 1;
        EXPECT_EQ(t.truncationMode, 0);
        EXPECT_EQ(t.truncationWidth, 0.0f);
    }
    // One brush and one font, made in that order, for all seven labels.
    ASSERT_EQ(recording().brushes.size(), 1u);
    ASSERT_EQ(recording().fonts.size(), 1u);
    // One reference is taken on the brush and one on the font, and the same number must be given
    // back.
    EXPECT_EQ(recording().count(DrawCall::AddReference), 2u);
    EXPECT_EQ(recording().count(DrawCall::DropReference), 2u);
    std::vector<DrawCall> order;
    for (const Operation& op : recording().operations)
        if (op.call == DrawCall::BrushForColour || op.call == DrawCall::FontForFace ||
            op.call == DrawCall::DropReference)
            order.push_back(op.call);
    // The font ends before the brush.
    const std::vector<DrawCall> expected = {DrawCall::BrushForColour, DrawCall::FontForFace,
                                            DrawCall::DropReference, DrawCall::DropReference};
    EXPECT_EQ(order, expected);
    // Both drops look alike in the list above, so the kind of object in the first one is what
    // proves that the font went first.
    const Operation& firstDrop = *std::find_if(recording().operations.begin(), recording().operations.end(),
                                               [](const Operation& op) { return op.call == DrawCall::DropReference; });
    EXPECT_EQ(firstDrop.objectKind, ObjectKind::Font);
}

TEST_F(AxisLabelsTest, TranslatedFaceNameIsCopiedBounded)
{
    const std::string face(100, 'F');
    host.strings().setTranslation(kFaceKey, face);
    ASSERT_EQ(drawLabels(), ErrNone);
    ASSERT_EQ(recording().fonts.size(), 1u);
    // 63 characters is the longest face name that comes through; the remaining 37 are cut and the
    // labels are still drawn.
    EXPECT_EQ(recording().fonts[0].face, face.substr(0, 63));
    EXPECT_EQ(recording().texts.size(), 7u);

    // A name that fits goes through the host's strcpy whole.
    host.strings().setTranslation(kFaceKey, std::string(63, 'G'));
    // Forgets the calls of the first drawing, so that the copy looked for below can only come from
    // the second.
    host.utilsCalls().reset();
    ASSERT_EQ(drawLabels(), ErrNone);
    // Index 1 because the font of the first drawing is still in the recording.
    EXPECT_EQ(recording().fonts[1].face, std::string(63, 'G'));
    bool copiedByHost = false;
    for (const hostsim::TextCall& call : host.utilsCalls().textCalls())
        copiedByHost |= call.kind == hostsim::TextCall::Kind::Strcpy && call.text == std::string(63, 'G');
    EXPECT_TRUE(copiedByHost);
}

TEST_F(AxisLabelsTest, IntegerRaisedOnTheThirdLabelEndsTheLabelling)
{
    // The third painting call raises the integer 7. The service counts the call but records no
    // text for it, hence three calls against two texts, and the raised number itself is returned.
    service.inject(DrawFault::throwInteger(3, 7));
    EXPECT_EQ(drawLabels(), 7);
    EXPECT_EQ(paintedTexts(), (std::vector<std::string>{"+12 dB", " +6 dB"}));
    EXPECT_EQ(recording().count(DrawCall::PaintText), 3u);
}

struct ExceptionCase {
    DrawFault fault;
    int32_t code;
    const char* message;
};
// GoogleTest picks this up when it prints the parameter; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.message; }

// The fixture already derives from a test class, so only the parameter interface is added, not
// TestWithParam, which would bring in a second test base.
class LabelExceptionTest : public AxisLabelsTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(LabelExceptionTest, StandardExceptionIsTranslatedByTheMakersLibrary)
{
    const ExceptionCase& c = GetParam();
    service.inject(c.fault);
    EXPECT_EQ(drawLabels(), c.code);
    EXPECT_STREQ(out.returnMessage, c.message);
    EXPECT_NE(out.outFlags & OutFlagDisplayErrorMessage, 0u);
    // The labels before the failing one stay painted: a fault on the fifth call leaves four texts,
    // one on the first leaves none.
    EXPECT_EQ(recording().texts.size(), c.fault.nth - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LabelExceptionTest,
    ::testing::Values(
        ExceptionCase{DrawFault::throwRuntimeError(1, "surface lost"), ErrInternalStructDamaged, "surface lost"},
        ExceptionCase{DrawFault::throwBadAlloc(5), ErrOutOfMemory, "Out of memory."}));

TEST_F(AxisLabelsTest, IntegerZeroRaisedLeavesTheLabellingGoing)
{
    // A caught code of 0 is no failure: the label is lost, the rest painted.
    service.inject(DrawFault::throwInteger(2, 0));
    EXPECT_EQ(drawLabels(), ErrNone);
    // All seven calls are made, but the second records no text.
    EXPECT_EQ(recording().texts.size(), 6u);
    EXPECT_EQ(recording().count(DrawCall::PaintText), 7u);
}

// The code expected back, and how many brushes and fonts are still made when one object of the
// drawing is missing.
struct ObjectFaultCase {
    const char* name;
    DrawFault fault;
    int32_t result;
    std::size_t brushes;
    std::size_t fonts;
};
void PrintTo(const ObjectFaultCase& c, std::ostream* os) { *os << c.name; }

class MissingObjectTest : public AxisLabelsTest, public ::testing::WithParamInterface<ObjectFaultCase> {};

TEST_P(MissingObjectTest, PaintsNothing)
{
    const ObjectFaultCase& c = GetParam();
    service.inject(c.fault);
    EXPECT_EQ(drawLabels(), c.result);
    // Painting needs surface, brush and font together, so losing one of them means that no
    // painting call is made at all, not merely that the calls fail.
    EXPECT_EQ(recording().count(DrawCall::PaintText), 0u);
    // Brush and font are asked for independently: a missing brush still leaves one font made, and
    // a missing font one brush.
    EXPECT_EQ(recording().brushes.size(), c.brushes);
    EXPECT_EQ(recording().fonts.size(), c.fonts);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, MissingObjectTest,
    ::testing::Values(
        // No supplier: no brush, no font, no label; its code is returned.
        ObjectFaultCase{"obtainSupplier fails", DrawFault::failCall(DrawCall::ObtainSupplier, 1, 21), 21, 0, 0},
        ObjectFaultCase{"supplier answered null", DrawFault::nullResult(DrawCall::ObtainSupplier, 1), ErrNone, 0, 0},
        // A supplier but no surface: brush and font are made and given back unused.
        ObjectFaultCase{"obtainSurface fails", DrawFault::failCall(DrawCall::ObtainSurface, 1, 22), 22, 1, 1},
        ObjectFaultCase{"surface answered null", DrawFault::nullResult(DrawCall::ObtainSurface, 1), ErrNone, 1, 1},
        ObjectFaultCase{"no brush", DrawFault::nullResult(DrawCall::BrushForColour, 1), ErrNone, 0, 1},
        ObjectFaultCase{"no font", DrawFault::nullResult(DrawCall::FontForFace, 1), ErrNone, 1, 0}));

TEST_F(AxisLabelsTest, FailingLabelStopsTheGraph)
{
    // Through the draw request: the graph ends after the labels and the
    // request still answers 0 as served.
    service.inject(DrawFault::throwInteger(3, 7));
    EXPECT_EQ(draw(), ErrNone);
    // The event counts as handled even though the labels raised 7, which the draw request does not
    // pass on.
    EXPECT_EQ(block().eventOutFlags, 1u);
    // The two labels painted before the third one failed.
    EXPECT_EQ(recording().texts.size(), 2u);
    EXPECT_EQ(recording().strokes.size(), 1u);  // the grid only
}

}  // namespace
