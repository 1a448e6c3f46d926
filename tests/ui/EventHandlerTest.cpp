// The Event command: which events draw, when sequence data is made, and how
// an exception raised while drawing becomes the command's code.
#include <gtest/gtest.h>

#include <new>

#include "UiTestSupport.h"

namespace {

using namespace ui_test;

// Sends Event commands through a session and checks which events draw, when missing sequence data
// is made and which code comes back. One table of events drives two tests, first with sequence
// data present, then with it removed before each turn. Whether a request was served is read from
// eventOutFlags, which is set to kUntouchedFlags beforehand and becomes 1 when the handler
// answers. The last test swaps the custom UI suite for functions that throw.
class EventHandlerTest : public UntouchedFlagsTest {
protected:
    void dropSequenceData()
    {
        // The setdown is sent only when there is data to take down, so the helper can be called on
        // every turn.
        if (session.sequenceData() != nullptr) {
            ASSERT_EQ(session.sequenceSetdown(), ErrNone);
        }
        ASSERT_EQ(session.sequenceData(), nullptr);
    }
};

// One event with its expected outcome. draws also decides the flags: 1 when true, untouched when
// false.
struct EventCase {
    uint32_t kind;
    uint32_t windowKind;
    uint32_t area;
    bool draws;
    bool makesSequenceData;  // when the instance has none
};

// The first row is the one that draws; the others change its window, area or kind. A draw event in
// the wrong place still makes sequence data, while kinds 0, 1, 3, 5 and the largest uint32_t do
// nothing.
const EventCase kEventCases[] = {
    {EventKindDraw, WindowKindEffectControls, EventAreaControl, true, true},
    {EventKindDraw, WindowKindComposition, EventAreaControl, false, true},
    {EventKindDraw, WindowKindEffectControls, 1, false, true},
    {EventKindDraw, WindowKindEffectControls, 0, false, true},
    {EventKindNewContext, WindowKindEffectControls, EventAreaControl, false, true},
    {0, WindowKindEffectControls, EventAreaControl, false, false},
    {1, WindowKindEffectControls, EventAreaControl, false, false},
    {3, WindowKindEffectControls, EventAreaControl, false, false},
    {5, WindowKindEffectControls, EventAreaControl, false, false},
    {0xffffffffu, WindowKindEffectControls, EventAreaControl, false, false},
};

TEST_F(EventHandlerTest, OnlyAControlDrawInTheEffectControlsPanelDraws)
{
    for (const EventCase& c : kEventCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", windowKind " << c.windowKind << ", area "
                                          << c.area);
        block().kind = c.kind;
        block().area = c.area;
        request->context().windowKind = c.windowKind;
        // The block is shared by all turns. Without this reset, the 1 left by the first row would
        // still be there when the second, which must not answer, is checked.
        block().eventOutFlags = kUntouchedFlags;
        const VtHandle sequence = session.sequenceData();
        // The recording grows across turns, so a draw shows as growth, not as a recording that
        // isn't empty.
        const std::size_t operations = recording().operations.size();
        EXPECT_EQ(draw(), ErrNone);
        EXPECT_EQ(block().eventOutFlags, c.draws ? 1u : kUntouchedFlags);
        EXPECT_EQ(recording().operations.size() > operations, c.draws);
        // Existing sequence data must be kept: the same handle, not a new one.
        EXPECT_EQ(session.sequenceData(), sequence);
    }
}

TEST_F(EventHandlerTest, MissingSequenceDataIsMadeForKindsTwoAndFour)
{
    for (const EventCase& c : kEventCases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", windowKind " << c.windowKind << ", area "
                                          << c.area);
        // Needed on every turn, because a row that makes sequence data would leave it for the
        // next.
        dropSequenceData();
        block().kind = c.kind;
        block().area = c.area;
        request->context().windowKind = c.windowKind;
        block().eventOutFlags = kUntouchedFlags;
        const std::size_t strokes = recording().strokes.size();
        EXPECT_EQ(draw(), ErrNone);
        EXPECT_EQ(session.sequenceData() != nullptr, c.makesSequenceData);
        // A draw finds the sequence data made in the same command.
        EXPECT_EQ(recording().strokes.size() > strokes, c.draws);
        EXPECT_EQ(block().eventOutFlags, c.draws ? 1u : kUntouchedFlags);
    }
}

TEST_F(EventHandlerTest, FailedSequenceSetupIsTheResultAndNothingIsDrawn)
{
    dropSequenceData();
    // Armed after the old data is gone, so that the failure falls within the Event command.
    host.handles().failNewHandle(1);
    EXPECT_EQ(draw(), ErrNoSequenceMemory);
    EXPECT_EQ(session.sequenceData(), nullptr);
    EXPECT_STREQ(session.lastOut().returnMessage, "Not enough memory to executeNAME");
    EXPECT_TRUE(recording().operations.empty());
    // The request was still served: there was nothing to draw.
    EXPECT_EQ(block().eventOutFlags, 1u);
}

TEST_F(EventHandlerTest, BlockWithoutContextOrNoBlockAtAll)
{
    block().context = nullptr;
    EXPECT_EQ(draw(), ErrNone);
    EXPECT_EQ(block().eventOutFlags, kUntouchedFlags);

    // A request without an event block is an error, unlike a block without a context, which is
    // passed over with ErrNone.
    hostsim::Request noBlock;
    EXPECT_EQ(session.send(CmdEvent, noBlock), ErrBadArgument);
    EXPECT_TRUE(recording().operations.empty());
}

// Stand-ins for the custom UI suite's one function that raise what the
// drawing service itself cannot, to reach the handler's last guards. The
// raise skips the helper's release of that suite, which the host then
// reports; functions of a suite never raise, so only the guard is tested.
struct Unlisted {};
int32_t raiseBadAlloc(UiContextHandle, CanvoraDrawingRef*) { throw std::bad_alloc(); }
int32_t raiseUnlisted(UiContextHandle, CanvoraDrawingRef*) { throw Unlisted(); }
int32_t raiseInteger(UiContextHandle, CanvoraDrawingRef*) { throw int(12); }
// These tables live as long as the program, so the pointers given to registerSuite cannot dangle.
const CustomUiSuite1 kBadAllocSuite{raiseBadAlloc};
const CustomUiSuite1 kUnlistedSuite{raiseUnlisted};
const CustomUiSuite1 kIntegerSuite{raiseInteger};

struct RaisedCase {
    const char* name;
    const CustomUiSuite1* suite;
    int32_t code;
    const char* message;  // null: returnMessage untouched
};

TEST_F(EventHandlerTest, AnythingRaisedWhileDrawingBecomesTheCommandsCode)
{
    // A known exception gives its own code and message, an unlisted type gives a general code
    // without one, and an int is itself the code: 12 raised is 12 returned.
    const RaisedCase cases[] = {
        {"std::bad_alloc", &kBadAllocSuite, ErrOutOfMemory, "Out of memory."},
        {"unlisted type", &kUnlistedSuite, ErrInternalStructDamaged, nullptr},
        {"int", &kIntegerSuite, 12, nullptr},
    };
    for (const RaisedCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.suites().registerSuite(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, c.suite);
        block().eventOutFlags = kUntouchedFlags;
        EXPECT_EQ(draw(), c.code);
        // The flags are untouched because the exception cuts the drawing short before the request
        // is answered.
        EXPECT_EQ(block().eventOutFlags, kUntouchedFlags);
        if (c.message != nullptr)
            EXPECT_STREQ(session.lastOut().returnMessage, c.message);
        else
            EXPECT_STREQ(session.lastOut().returnMessage, "");
        EXPECT_EQ(host.violations().count(hostsim::ViolationKind::SuiteStillAcquired), 1u);
        EXPECT_EQ(host.violations().count(hostsim::ViolationKind::ExceptionEscaped), 0u);
        // The suite left acquired must be the only violation, so anything else the raise upset
        // would show here.
        EXPECT_EQ(host.violations().size(), 1u) << host.violations().describeAll();
        // Cleared on each turn, or the second would count 2; it also leaves none of these expected
        // reports behind.
        host.violations().clear();
    }
    // The real suite goes back under the same name and version, replacing the last one that
    // throws.
    host.suites().registerSuite(VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION, DrawingService::customUiSuite());
    EXPECT_TRUE(recording().operations.empty());
}

}  // namespace
