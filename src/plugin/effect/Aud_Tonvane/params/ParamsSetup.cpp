/*
 * Declares the graph control, then a switch and three sliders for each band, and finally registers
 * the custom UI. One ParamRecord is cleared and refilled for each declaration. The first failing
 * declaration ends the setup with the host's code.
 */
#include "params/ParamsSetup.h"

#include <cstring>

#include "host/Messages.h"
#include "host/StringTable.h"
#include "params/ParamLayout.h"

namespace tonvane {

namespace {

constexpr StringId kBandLabel[kBandCount] = {StrBand1Enabled, StrBand2Enabled, StrBand3Enabled};

// Names come from the host's dictionary: copied with the host's strcpy when
// they fit, otherwise cut to fit, so the field is always terminated.
void setName(const InData* in, ParamRecord* def, StringId id)
{
    // The strict comparison leaves room for the terminator: a name exactly as long as the field is
    // cut.
    const char* name = lookupText(in, id);
    if (std::strlen(name) < sizeof def->name)
        in->utils->strcpy(def->name, name);
    else
        copyBounded(def->name, sizeof def->name, name);
}

void fillSlider(const InData* in, ParamRecord* def, StringId name, uint32_t flags,
                const SliderRange& range)
{
    def->type = ParamTypeFloatSlider;
    setName(in, def, name);
    def->flags = flags;
    FloatSliderValue& s = def->u.floatSlider;
    s.value = range.defaultValue;
    // The slider spans the whole valid range, so each permitted value can be reached by dragging.
    s.validMin = s.sliderMin = range.min;
    s.validMax = s.sliderMax = range.max;
    s.defaultValue = range.defaultValue;
    s.precision = 1;
    s.displayFlags = range.displayFlags;
    s.sliderTolerance = 0.05f;
}

int32_t declare(const InData* in, const ParamRecord& def)
{
    // The position argument is the same -1 for each parameter, so the order of the calls has to
    // follow the indices in ParamLayout.h.
    return in->interact.addParam(in->effectRef, -1, &def);
}

}  // namespace

int32_t paramsSetup(const InData* in, OutData* out)
{
    const char* labels[kBandCount];
    // The check boxes take these pointers as they are, without a copy; the texts stay valid for
    // the current command, which covers the declarations below.
    for (int band = 0; band < kBandCount; ++band) labels[band] = lookupText(in, kBandLabel[band]);

    ParamRecord def;
    std::memset(&def, 0, sizeof def);
    def.uiFlags = ParamUiFlagCustomControl;
    def.uiWidth = kGraphWidth;
    def.uiHeight = kGraphHeight;
    def.type = ParamTypeNoValue;
    setName(in, &def, StrGraphName);
    if (int32_t err = declare(in, def)) return err;

    for (int band = 0; band < kBandCount; ++band) {
        const uint32_t group = band == 0 ? 0u : uint32_t(ParamFlagBandGroup);

        // Clearing first keeps flags and union values of the previous parameter out of this one.
        std::memset(&def, 0, sizeof def);
        def.type = ParamTypeCheckBox;
        setName(in, &def, StrSwitchName);
        def.flags = ParamFlagCannotTimeVary | group;
        def.u.checkBox.value = bandDefaultOn(band) ? 1 : 0;
        def.u.checkBox.defaultValue = bandDefaultOn(band) ? 1 : 0;
        def.u.checkBox.label = labels[band];
        if (int32_t err = declare(in, def)) return err;

        // Kept in a named local because the slider array below stores references to its ranges.
        const SliderRange frequency = frequencyRange(band);
        const struct {
            StringId name;
            const SliderRange& range;
        } sliders[] = {{StrFrequency, frequency},
                       {StrBandwidth, kBandwidthRange},
                       {StrBoostCut, kBoostRange}};
        // The array order gives the indices: for band 1, the second band, the switch is 6, and
        // frequency, bandwidth and boost/cut are 7, 8 and 9.
        for (const auto& slider : sliders) {
            std::memset(&def, 0, sizeof def);
            fillSlider(in, &def, slider.name, group, slider.range);
            if (int32_t err = declare(in, def)) return err;
        }
    }

    CustomUiInfo ui;
    std::memset(&ui, 0, sizeof ui);
    ui.eventFlags = CustomUiEventsEffectControls;
    const int32_t err = in->interact.registerUi(in->effectRef, &ui);
    // Set even if registerUi fails, but not after a failed declaration. The count of 14 is the
    // input layer, the graph and 3 * 4 band parameters.
    out->numParams = kParamCount;
    return err;
}

}  // namespace tonvane
