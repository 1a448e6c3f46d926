// Declarations the host accepts or refuses, keyframe interpolation and the
// state tokens of the param utils suite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hostsim/Host.h"

namespace hostsim {
namespace {

// Builds a valid declaration with both ranges equal and the value at its default, so that a test
// can break one field at a time. The name has to fit the record's 32 bytes with its terminator.
ParamRecord slider(const char* name, float min, float max, float def)
{
    ParamRecord r{};
    r.type = ParamTypeFloatSlider;
    std::strcpy(r.name, name);
    FloatSliderValue& s = r.u.floatSlider;
    s.value = def;
    s.validMin = s.sliderMin = min;
    s.validMax = s.sliderMax = max;
    s.defaultValue = def;
    s.precision = 1;
    return r;
}

ParamRecord checkBox(const char* name, uint8_t def)
{
    ParamRecord r{};
    r.type = ParamTypeCheckBox;
    std::strcpy(r.name, name);
    r.u.checkBox.value = def;
    r.u.checkBox.defaultValue = def;
    // A literal lives as long as the program, so the record may be copied without the label going
    // away.
    r.u.checkBox.label = "On";
    return r;
}

TEST(ParamDeclarations, HostRefusesBadOnes)
{
    struct Case {
        const char* what;
        void (*spoil)(ParamRecord&);
        bool accepted;
    };
    // Each case changes a slider that runs from 0 to 100 with default 50. Lowering only sliderMax
    // to 10 leaves 50 outside that range, so the default is checked against the slider range as
    // well as the valid one.
    const Case cases[] = {
        {"good slider", [](ParamRecord&) {}, true},
        {"slider ranges differ", [](ParamRecord& r) { r.u.floatSlider.validMin = -5.0f; }, true},
        {"type 5", [](ParamRecord& r) { r.type = 5; }, false},
        {"name fills 32 bytes", [](ParamRecord& r) { std::memset(r.name, 'n', sizeof r.name); }, false},
        {"default above slider max", [](ParamRecord& r) { r.u.floatSlider.sliderMax = 10.0f; }, false},
        {"default below valid min", [](ParamRecord& r) { r.u.floatSlider.validMin = 60.0f; }, false},
        {"NaN default", [](ParamRecord& r) { r.u.floatSlider.defaultValue = std::nanf(""); }, false},
        {"negative precision", [](ParamRecord& r) { r.u.floatSlider.precision = -1; }, false},
        {"display flags 2", [](ParamRecord& r) { r.u.floatSlider.displayFlags = 2; }, false},
        {"good check box", [](ParamRecord& r) { r = checkBox(" ", 1); }, true},
        {"check box default 2", [](ParamRecord& r) { r = checkBox(" ", 1), r.u.checkBox.defaultValue = 2; }, false},
        {"check box without label", [](ParamRecord& r) { r = checkBox(" ", 0), r.u.checkBox.label = nullptr; }, false},
        {"no value", [](ParamRecord& r) { r = ParamRecord{}, r.type = ParamTypeNoValue; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        ParamRecord r = slider("Gain", 0.0f, 100.0f, 50.0f);
        c.spoil(r);
        // An empty problem text means the declaration is acceptable, and the host must come to the
        // same verdict below.
        EXPECT_EQ(declarationProblem(r).empty(), c.accepted) << declarationProblem(r);
        int32_t result = host.declareParam(host.effectRef(), -1, &r);
        EXPECT_EQ(result, c.accepted ? ErrNone : ErrBadArgument);
        // The input layer always takes index 0, so an accepted declaration makes 2 parameters and
        // a refused one leaves 1.
        EXPECT_EQ(host.params().count(), c.accepted ? 2 : 1);
        EXPECT_EQ(host.violations().count(ViolationKind::BadParamDeclaration), c.accepted ? 0u : 1u);
        // Refused declarations are recorded too, together with the result the effect was given.
        ASSERT_EQ(host.interactCalls().addParamCalls().size(), 1u);
        EXPECT_EQ(host.interactCalls().addParamCalls()[0].result, result);
    }
}

TEST(ParamDeclarations, IndexFaultAndCommandAreChecked)
{
    Host host;
    ParamRecord r = slider("Gain", 0.0f, 100.0f, 50.0f);
    EXPECT_EQ(host.declareParam(host.effectRef(), 1, &r), ErrNone);   // the next index
    // The next free index is 2, so 5 would leave a gap.
    EXPECT_EQ(host.declareParam(host.effectRef(), 5, &r), ErrBadArgument);
    // Counted from here: the first declaration after it succeeds, the second gets 77, and the
    // third succeeds again because the fault strikes once.
    host.interactCalls().failAddParam(2, 77);
    EXPECT_EQ(host.declareParam(host.effectRef(), -1, &r), ErrNone);
    EXPECT_EQ(host.declareParam(host.effectRef(), -1, &r), 77);
    EXPECT_EQ(host.declareParam(host.effectRef(), -1, &r), ErrNone);
    int other = 0;
    EXPECT_EQ(host.declareParam(reinterpret_cast<VtEffectRef>(&other), -1, &r), ErrBadArgument);
    EXPECT_EQ(host.declareParam(host.effectRef(), -1, nullptr), ErrBadArgument);
    // A declaration that was fine while no command was set is refused during an audio render.
    host.violations().setCurrentCommand(CmdAudioRender);
    EXPECT_EQ(host.declareParam(host.effectRef(), -1, &r), ErrBadArgument);
    host.violations().setCurrentCommand(kNoCommand);

    // Three accepted declarations and the input layer make 4. The injected 77 added no parameter.
    EXPECT_EQ(host.params().count(), 4);
    EXPECT_EQ(host.declarations().size(), 3u);
    EXPECT_EQ(host.violations().count(ViolationKind::BadParamDeclaration), 1u);
    EXPECT_EQ(host.violations().count(ViolationKind::UnknownEffectRef), 1u);
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 1u);
    EXPECT_EQ(host.violations().count(ViolationKind::ProtocolError), 1u);
    // The record holds every attempt, 3 accepted and 5 turned down, including those with a foreign
    // effect reference or a null record.
    EXPECT_EQ(host.interactCalls().addParamCalls().size(), 8u);
}

class Keyframes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new set already holds the input layer at index 0, so the first appended parameter gets
        // index 1.
        set.append(slider("Frequency", 1.0f, 21609.0f, 1000.0f));  // 1
        set.append(checkBox(" ", 0));                               // 2
        set.append(ParamRecord{0, 0, 0, 0, ParamTypeNoValue, "Graph", 0, 0, {}});  // 3
    }
    ParamSet set;
};

TEST_F(Keyframes, SlidersMoveLinearlyAndHoldOutside)
{
    EXPECT_EQ(set.valueAt(1, 7.0), 1000.0);  // the default, without keyframes
    // The keyframes are added out of time order, at 3, 1 and 5 seconds, so the set has to sort
    // them before it can interpolate.
    ASSERT_TRUE(set.setKeyframe(1, 3.0, 30.0));
    ASSERT_TRUE(set.setKeyframe(1, 1.0, 10.0));
    ASSERT_TRUE(set.setKeyframe(1, 5.0, 0.0));
    ASSERT_TRUE(set.setKeyframe(1, 5.0, -10.0));  // replaces the one at 5 s
    ASSERT_EQ(set.keyframes(1).size(), 3u);
    // At 4 s the slider is halfway from 30 at 3 s to -10 at 5 s: 30 - 40 * 0.5 = 10. Before the
    // first and after the last keyframe the nearest value holds. The -10 lies below the slider's
    // minimum of 1 and is kept as it is.
    const struct {
        double t, expected;
    } cases[] = {{-1.0, 10.0}, {1.0, 10.0}, {2.0, 20.0}, {2.5, 25.0}, {3.0, 30.0},
                 {4.0, 10.0},  {4.5, 0.0},  {5.0, -10.0}, {9.0, -10.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(set.valueAt(1, c.t), c.expected) << "t = " << c.t;
    // The record stores a float while valueAt returns a double. 25 is exact in both, so plain
    // equality works here.
    EXPECT_EQ(set.recordAt(1, 2.5).u.floatSlider.value, set.valueAt(1, 2.5));

    // A fixed value replaces the whole animation: the keyframes are gone and each time gives 440.
    ASSERT_TRUE(set.setValue(1, 440.0));
    EXPECT_TRUE(set.keyframes(1).empty());
    EXPECT_EQ(set.valueAt(1, 2.5), 440.0);
}

TEST_F(Keyframes, CheckBoxesStepAndOthersRefuse)
{
    ASSERT_TRUE(set.setKeyframe(2, 1.0, 1.0));
    ASSERT_TRUE(set.setKeyframe(2, 2.0, 0.0));
    // A check box does not interpolate. It keeps 1 up to 1.99 s and changes at exactly 2 s. Before
    // the first keyframe it takes that keyframe's value.
    const struct {
        double t, expected;
    } cases[] = {{0.0, 1.0}, {1.0, 1.0}, {1.99, 1.0}, {2.0, 0.0}, {8.0, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(set.valueAt(2, c.t), c.expected) << "t = " << c.t;
    // A value other than 0 or 1 is accepted here but reaches the record as 1, so an effect never
    // reads 5 from this check box.
    ASSERT_TRUE(set.setValue(2, 5.0));
    EXPECT_EQ(set.recordAt(2, 0.0).u.checkBox.value, 1);

    EXPECT_FALSE(set.setValue(0, 1.0));  // the input layer
    EXPECT_FALSE(set.setValue(3, 1.0));  // no value
    // The set holds indices 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(set.setKeyframe(4, 0.0, 1.0));
    // A NaN time compares as neither before nor after another time, so it could not be given a
    // place among sorted keyframes.
    EXPECT_FALSE(set.setKeyframe(1, std::nan(""), 1.0));
    // A parameter without a value answers NaN. It takes isnan to test for that, since NaN is not
    // equal even to itself.
    EXPECT_TRUE(std::isnan(set.valueAt(3, 0.0)));
}

TEST(ParamSetLabels, CheckBoxLabelIsTheHostsCopy)
{
    char label[16] = "Band 1 Enabled";
    ParamRecord box = checkBox(" ", 1);
    box.u.checkBox.label = label;
    ParamSet set;
    set.append(box);
    // Overwrites the caller's buffer. If the set had kept only the pointer, both checks below
    // would read the new text.
    std::strcpy(label, "gone");
    EXPECT_STREQ(set.declaration(1).u.checkBox.label, "Band 1 Enabled");
    EXPECT_STREQ(set.listAt(0.0).list()[1]->u.checkBox.label, "Band 1 Enabled");
    ParamSet copy = set;
    // The copy must not borrow label storage from the original, or its pointer would dangle after
    // this reset.
    set.reset();
    EXPECT_STREQ(copy.declaration(1).u.checkBox.label, "Band 1 Enabled");
}

TEST_F(Keyframes, AudioListHoldsStartThenEnd)
{
    set.setKeyframe(1, 0.0, 100.0);
    set.setKeyframe(1, 4.0, 500.0);
    // The arguments are the start and end times. The slider rises 100 per second from 100, which
    // gives 200 at 1 s and 300 at 2 s.
    ParamListBuffer list = set.audioList(1.0, 2.0);
    // The four parameters appear twice, first as they are at the start and then at the end. A
    // parameter's end record sits 4 places after its start record, so slider 1 is found again at
    // index 5.
    ASSERT_EQ(list.size(), 8u);
    ParamList entries = list.list();
    EXPECT_EQ(entries[1]->u.floatSlider.value, 200.0);
    EXPECT_EQ(entries[5]->u.floatSlider.value, 300.0);
    EXPECT_STREQ(entries[7]->name, "Graph");
    EXPECT_EQ(entries[0]->type, 0u);  // the input layer
    ParamListBuffer moved = std::move(list);
    // The list is made of pointers to records, so moving the buffer must not relocate the records
    // those pointers lead to.
    EXPECT_EQ(moved.list()[5]->u.floatSlider.value, 300.0);  // records stay where the list points
}

class ParamUtils : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParamRecord r = slider("Gain", 0.0f, 100.0f, 50.0f);
        // Two equal sliders take indices 1 and 2. Tests change one of them and use the other to
        // show that it was not affected.
        host.declareParam(host.effectRef(), -1, &r);
        host.declareParam(host.effectRef(), -1, &r);
        const void* table = nullptr;
        // This acquire is paired with the release in TearDown. Until then the suite counts as one
        // outstanding use.
        ASSERT_EQ(in.suiteBroker->acquire(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION, &table), ErrNone);
        suite = static_cast<const ParamUtilsSuite3*>(table);
        ASSERT_NE(suite, nullptr);
    }
    void TearDown() override { in.suiteBroker->release(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION); }

    // By default the token covers the state of all parameters. With an index it covers that
    // parameter alone.
    ParamStateToken capture(int32_t index = VT_PARAM_INDEX_ALL)
    {
        ParamStateToken token{};
        EXPECT_EQ(suite->captureParamState(in.effectRef, index, nullptr, nullptr, &token), ErrNone);
        return token;
    }
    bool same(const ParamStateToken& a, const ParamStateToken& b)
    {
        // Starts at a value that is no valid answer, so a comparison that returns success without
        // writing the flag is caught below.
        uint8_t flag = 7;
        EXPECT_EQ(suite->compareParamStates(in.effectRef, &a, &b, &flag), ErrNone);
        EXPECT_TRUE(flag == 0 || flag == 1);
        return flag != 0;
    }

    Host host;
    HostScope scope{host};
    InData in = host.makeInData();
    const ParamUtilsSuite3* suite = nullptr;
};

TEST_F(ParamUtils, TokensChangeWithEveryChange)
{
    ParamStateToken zero{};
    ParamStateToken first = capture();
    // A token that was never captured must not match a real state, or a first comparison against
    // it would report that nothing changed.
    EXPECT_FALSE(same(zero, first));
    EXPECT_TRUE(same(first, capture()));

    struct Change {
        const char* what;
        bool (*apply)(ParamSet&);
    };
    // The order matters, as each change builds on the one before: the second keyframe at 1 s
    // replaces the first with a new value, and the last step needs keyframes to drop.
    const Change changes[] = {
        {"value", [](ParamSet& p) { return p.setValue(2, 12.5); }},
        {"keyframe added", [](ParamSet& p) { return p.setKeyframe(2, 1.0, 3.0); }},
        {"keyframe moved", [](ParamSet& p) { return p.setKeyframe(2, 1.0, 4.0); }},
        {"keyframes dropped", [](ParamSet& p) { return p.clearKeyframes(2); }},
    };
    ParamStateToken before = first;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Taken before the change to parameter 2, so the comparison further down spans that
        // change.
        ParamStateToken one = capture(1);
        ASSERT_TRUE(c.apply(host.params()));
        ParamStateToken after = capture();
        EXPECT_FALSE(same(before, after));
        // Capturing must not alter the state itself, so two captures in a row have to be equal.
        EXPECT_TRUE(same(after, capture()));
        EXPECT_TRUE(same(one, capture(1)));  // parameter 1 did not change
        before = after;
    }
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
    EXPECT_EQ(host.suites().counts(VT_PARAM_UTILS_SUITE, 3).outstanding, 1);
}

TEST_F(ParamUtils, KeyframeCountAndRefusedCalls)
{
    host.params().setKeyframe(1, 0.0, 1.0);
    host.params().setKeyframe(1, 2.0, 9.0);
    int32_t count = -1;
    EXPECT_EQ(suite->keyframeCount(in.effectRef, 1, &count), ErrNone);
    EXPECT_EQ(count, 2);
    // A parameter without keyframes gives a count of 0 and success. It is not an error.
    EXPECT_EQ(suite->keyframeCount(in.effectRef, 2, &count), ErrNone);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(host.violations().empty());

    ParamStateToken token{};
    uint8_t flag = 0;
    int stranger = 0;
    auto unknown = reinterpret_cast<VtEffectRef>(&stranger);
    // Indices 0 to 2 exist, so 3 is the first one past the end, both here and for the capture
    // below.
    EXPECT_EQ(suite->keyframeCount(in.effectRef, 3, &count), ErrBadArgument);
    EXPECT_EQ(suite->captureParamState(in.effectRef, 3, nullptr, nullptr, &token), ErrBadArgument);
    EXPECT_EQ(suite->captureParamState(in.effectRef, -2, nullptr, nullptr, nullptr), ErrBadArgument);
    EXPECT_EQ(suite->compareParamStates(in.effectRef, &token, nullptr, &flag), ErrBadArgument);
    // One violation for each of the four refused calls above. Two of them also show that a null
    // token pointer is refused.
    EXPECT_EQ(host.violations().count(ViolationKind::BadArgument), 4u);
    EXPECT_EQ(suite->captureParamState(unknown, -2, nullptr, nullptr, &token), ErrBadArgument);
    EXPECT_EQ(host.violations().count(ViolationKind::UnknownEffectRef), 1u);
    // The token was zeroed before the refused captures, so a nonzero byte here would mean that one
    // of them wrote to it.
    EXPECT_EQ(token.bytes[0], 0);  // nothing written
}

}  // namespace
}  // namespace hostsim
