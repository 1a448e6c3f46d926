// ParamsSetup of the built library: the thirteen declarations field by
// field, the custom UI registration, and the failures.
#include <cstring>
#include <string>

#include "LoadedEffect.h"

namespace {

// Expected content of a float slider. One min and max pair serves both the valid range and the
// slider range, which the test requires to be equal.
struct Slider {
    const char* name;
    uint32_t flags;
    double value;
    float min, max;
    int16_t display;
};

// One expected declaration. The type decides which of the later fields are compared: slider for
// float sliders, checked and label for check boxes, none of them for the no-value entry.
struct Expected {
    uint32_t type;
    const char* name;
    uint32_t flags;
    Slider slider;          // float sliders
    int32_t checked;        // check boxes
    const char* label;
};

constexpr Slider kNoSlider = {};
// The order is the order of the calls: the custom UI entry, then four rows for each of three
// bands, so 1 + 3 * 4 = 13. The bands differ in their default frequency (1000, 5000, 10000), in
// their check box, set for band 1 only, and in flag 0x20, which bands 2 and 3 carry on all four
// rows.
constexpr Expected kDeclarations[] = {
    {ParamTypeNoValue, "Frequency Response", 0, kNoSlider, 0, nullptr},
    {ParamTypeCheckBox, " ", 0x2, kNoSlider, 1, "Band 1 Enabled"},
    {ParamTypeFloatSlider, "Frequency", 0, {"", 0, 1000.0, 1.0f, 21609.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Bandwidth", 0, {"", 0, 20.0, 0.1f, 99.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Boost/Cut", 0, {"", 0, 50.0, -100.0f, 100.0f, 1}, 0, nullptr},
    {ParamTypeCheckBox, " ", 0x22, kNoSlider, 0, "Band 2 Enabled"},
    {ParamTypeFloatSlider, "Frequency", 0x20, {"", 0, 5000.0, 1.0f, 21609.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Bandwidth", 0x20, {"", 0, 20.0, 0.1f, 99.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Boost/Cut", 0x20, {"", 0, 50.0, -100.0f, 100.0f, 1}, 0, nullptr},
    {ParamTypeCheckBox, " ", 0x22, kNoSlider, 0, "Band 3 Enabled"},
    {ParamTypeFloatSlider, "Frequency", 0x20, {"", 0, 10000.0, 1.0f, 21609.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Bandwidth", 0x20, {"", 0, 20.0, 0.1f, 99.0f, 0}, 0, nullptr},
    {ParamTypeFloatSlider, "Boost/Cut", 0x20, {"", 0, 50.0, -100.0f, 100.0f, 1}, 0, nullptr},
};

// Sends GlobalSetup before each test; the inherited TearDown sends the matching setdown, because
// global data then exists.
class ParamsSetupTest : public LoadedEffect {
protected:
    void SetUp() override
    {
        LoadedEffect::SetUp();
        ASSERT_EQ(effect.session.globalSetup(), ErrNone);
    }
};

// Compares raw bytes, so it also sees those that no named field covers. A length of 0 counts as
// all zero.
bool allZero(const void* p, std::size_t n)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST_F(ParamsSetupTest, DeclaresEveryParameterAsTabled)
{
    ASSERT_EQ(effect.session.paramsSetup(), ErrNone);
    EXPECT_EQ(effect.session.lastOut().numParams, 14);
    const auto& calls = effect.host.interactCalls().addParamCalls();
    // Fatal, because the loop runs over the recorded calls and indexes the table with the same i;
    // a surplus call would read past its end.
    ASSERT_EQ(calls.size(), std::size(kDeclarations));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Expected& e = kDeclarations[i];
        const ParamRecord& def = calls[i].def;
        EXPECT_EQ(calls[i].index, -1);
        EXPECT_EQ(calls[i].effect, effect.session.effectRef());
        EXPECT_EQ(def.id, 0u);
        EXPECT_EQ(def.type, e.type);
        EXPECT_STREQ(def.name, e.name);
        EXPECT_EQ(def.flags, e.flags);
        EXPECT_EQ(def.reserved, 0u);
        if (e.type == ParamTypeNoValue) {
            EXPECT_EQ(def.uiFlags, 2u);
            EXPECT_EQ(def.uiWidth, 265);
            EXPECT_EQ(def.uiHeight, 245);
            EXPECT_TRUE(allZero(&def.u, sizeof def.u));
            continue;
        }
        EXPECT_EQ(def.uiFlags, 0u);
        EXPECT_EQ(def.uiWidth, 0);
        EXPECT_EQ(def.uiHeight, 0);
        if (e.type == ParamTypeCheckBox) {
            EXPECT_EQ(def.u.checkBox.value, e.checked);
            EXPECT_EQ(def.u.checkBox.defaultValue, e.checked);
            ASSERT_NE(def.u.checkBox.label, nullptr);
            EXPECT_STREQ(def.u.checkBox.label, e.label);
            continue;
        }
        const FloatSliderValue& s = def.u.floatSlider;
        EXPECT_EQ(s.value, e.slider.value);
        EXPECT_EQ(s.reserved, 0.0);
        EXPECT_EQ(s.valueDescription[0], '\0');
        EXPECT_EQ(s.validMin, e.slider.min);
        EXPECT_EQ(s.validMax, e.slider.max);
        EXPECT_EQ(s.sliderMin, e.slider.min);
        EXPECT_EQ(s.sliderMax, e.slider.max);
        // The table holds the value as a double while the default is checked as a float, so it is
        // narrowed here before the exact comparison.
        EXPECT_EQ(s.defaultValue, float(e.slider.value));
        EXPECT_EQ(s.precision, 1);
        EXPECT_EQ(s.displayFlags, e.slider.display);
        EXPECT_EQ(s.sliderFlags, 0u);
        EXPECT_EQ(s.sliderTolerance, 0.05f);
        // Points just behind the slider's own bytes within the union. Whatever the union holds
        // beyond them must be zero, so data left over from another kind of parameter would show
        // up.
        const auto* rest = reinterpret_cast<const unsigned char*>(&s) + sizeof s;
        EXPECT_TRUE(allZero(rest, sizeof def.u - sizeof s));
    }
    const auto& ui = effect.host.interactCalls().registerUiCalls();
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0].reserved, 0u);
    EXPECT_EQ(ui[0].eventFlags, 4u);
    EXPECT_TRUE(allZero(ui[0].more, sizeof ui[0].more));
}

TEST_F(ParamsSetupTest, FailingDeclarationEndsTheCommand)
{
    // The fifth declaration is band 1's Boost/Cut. The four before it stay declared, the host's
    // -42 is returned as it is, and the command ends before numParams is set or the custom UI is
    // registered.
    effect.host.interactCalls().failAddParam(5, -42);
    EXPECT_EQ(effect.session.paramsSetup(), -42);
    EXPECT_EQ(effect.host.declarations().size(), 4u);
    EXPECT_EQ(effect.session.lastOut().numParams, 0);
    EXPECT_TRUE(effect.host.interactCalls().registerUiCalls().empty());
}

TEST_F(ParamsSetupTest, FailingUiRegistrationStillCountsTheParameters)
{
    // All 13 declarations have succeeded by the time the UI registration fails, so numParams holds
    // 14 although the command returns the host's 9.
    effect.host.interactCalls().setRegisterUiResult(9);
    EXPECT_EQ(effect.session.paramsSetup(), 9);
    EXPECT_EQ(effect.session.lastOut().numParams, 14);
    EXPECT_EQ(effect.host.declarations().size(), 13u);
}

// A translated name longer than the name field is cut, never overflowing it.
TEST_F(ParamsSetupTest, LongTranslatedNamesAreCutToTheField)
{
    // This name has 41 characters; the expected first 31 end in "Bandes in He".
    const std::string longName = "Mittenfrequenz des Bandes in Hertz (lang)";
    effect.host.strings().setTranslation("VT/Tonvane/LStr/0004", longName);
    ASSERT_EQ(effect.session.paramsSetup(), ErrNone);
    // Index 2 is the third declaration, band 1's Frequency, after the custom UI entry and the
    // check box.
    const ParamRecord& frequency = effect.host.interactCalls().addParamCalls().at(2).def;
    EXPECT_EQ(std::string(frequency.name), longName.substr(0, 31));
}

}  // namespace
