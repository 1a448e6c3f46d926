/*
 * Turns the text of --set and --key options into a list of settings, holds that list against the
 * parameters the plug-in declares, and hands it to a parameter set. add() splits and parses one
 * option, then keep() compares it with the settings already stored before appending it. check()
 * reports the first setting that does not fit, and apply() replays the list in order. Names,
 * indices and kinds are converted by arithmetic that needs each band's parameters to lie side by
 * side in BandField's order.
 */
#include "vthost/cli/ParamOptions.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "vthost/cli/OptionValue.h"

namespace vthost {

namespace {

// Indexed by BandField's values, so the order must follow the enum: bandParamIndex() casts a
// position here to a field, and bandParamName() goes the other way.
constexpr const char* kFieldNames[] = {"enabled", "frequency", "bandwidth", "boost"};

// Ten significant digits without trailing zeros, so 0.1 prints as "0.1" and 500 as "500".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A declared bound, with the digits a float holds: 0.1f as "0.1".
std::string bound(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", double(value));
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes the length from a alone. The casts
    // matter too: std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A switch's value as 1 or 0, the words in any case.
std::optional<double> parseSwitch(std::string_view text)
{
    for (const char* on : {"on", "1", "true", "yes"})
        if (equalsIgnoringCase(text, on)) return 1.0;
    for (const char* off : {"off", "0", "false", "no"})
        if (equalsIgnoringCase(text, off)) return 0.0;
    return std::nullopt;
}

// A band's parameters follow one another in BandField's order, band after band.
constexpr int32_t kFirstBandParam = tonvane::paramBandSwitch(0);
// The distance from a field to the same field of the next band.
constexpr int32_t kBandStride = tonvane::paramBandSwitch(1) - kFirstBandParam;
// Stops the build if Boost is not the last of a band's parameters or a band's length differs from
// the enum's. fieldOf() and bandParamName() would then give wrong fields.
static_assert(bandParamIndex(1, BandField::Boost) == kFirstBandParam + int32_t(BandField::Boost) &&
              kBandStride == int32_t(BandField::Boost) + 1);

// The field of a band parameter's index (band1.enabled ... band3.boost).
BandField fieldOf(int32_t index) { return BandField((index - kFirstBandParam) % kBandStride); }
// Only for indices of band parameters: fieldOf() takes a remainder and does not check the range.
bool isSwitch(int32_t index) { return fieldOf(index) == BandField::Enabled; }
bool isBoost(int32_t index) { return fieldOf(index) == BandField::Boost; }

// A boost in percent, or in decibels with "dB" after the number.
std::optional<double> parseBoost(std::string_view text)
{
    constexpr std::string_view unit = "dB";
    // The text must be longer than the unit, so a bare "dB" goes on to parseFiniteNumber() and is
    // refused there. The unit matches in any case, "6db" included.
    if (text.size() > unit.size() && equalsIgnoringCase(text.substr(text.size() - unit.size()), unit)) {
        const std::optional<double> decibels = parseFiniteNumber(text.substr(0, text.size() - unit.size()));
        if (!decibels) return std::nullopt;
        return boostPercentFromDecibels(*decibels);
    }
    return parseFiniteNumber(text);
}

// Picks the parser by the parameter's kind. On failure error gets the reason alone; add() puts the
// option as written before it.
std::optional<double> parseValue(int32_t index, std::string_view text, std::string& error)
{
    const std::optional<double> value = isSwitch(index) ? parseSwitch(text)
                                        : isBoost(index) ? parseBoost(text)
                                                         : parseFiniteNumber(text);
    if (!value)
        error = "\"" + std::string(text) + "\" is not " +
                (isSwitch(index)  ? "on or off"
                 : isBoost(index) ? "a finite number (percent, or decibels with dB)"
                                  : "a finite number");
    return value;
}

// Within a float slider's valid range. A value written with fewer digits than
// the bound's float (0.1 against 0.1f, which is a little more) counts as it.
bool withinRange(double value, float low, float high)
{
    if (value >= double(low) && value <= double(high)) return true;
    // Converting a double beyond float's range is undefined, so such values, infinity included,
    // are turned away before the cast.
    if (std::fabs(value) > double(FLT_MAX)) return false;
    // Rounding to float means that a value a tiny fraction of a float step outside a bound can
    // land on it and pass.
    const float narrowed = float(value);
    return narrowed >= low && narrowed <= high;
}

// Why value does not suit the declaration, or "".
std::string valueProblem(const ParamRecord& def, double value)
{
    // Exact comparison is enough, as parseSwitch() yields just 1.0 or 0.0.
    if (def.type == ParamTypeCheckBox) return value == 0.0 || value == 1.0 ? "" : number(value) + " is not on or off";
    // check() has matched the type to the parameter's kind by now, so a declaration that is no
    // check box is a float slider.
    const FloatSliderValue& slider = def.u.floatSlider;
    if (withinRange(value, slider.validMin, slider.validMax)) return "";
    return number(value) + " is out of range " + bound(slider.validMin) + " .. " + bound(slider.validMax);
}

}  // namespace

double boostFullScaleDb() { return std::log10(4.0) * 20.0; }

// 6 dB gives 600 / 12.04, about 49.8 percent; negative decibels give a negative percentage, a cut.
double boostPercentFromDecibels(double decibels) { return decibels * 100.0 / boostFullScaleDb(); }

std::optional<int32_t> bandParamIndex(std::string_view name)
{
    constexpr std::string_view prefix = "band";
    // The shortest text let through is the prefix, a digit, a dot and one more character, which
    // keeps the indexing below inside the text.
    if (name.size() < prefix.size() + 3 || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    const char digit = name[prefix.size()];
    // Reads a single digit, so the scheme needs kBandCount to stay below 10. "band12.boost" is
    // refused because '2' stands where the dot must be.
    if (digit < '1' || digit > char('0' + kBandCount) || name[prefix.size() + 1] != '.') return std::nullopt;
    const std::string_view field = name.substr(prefix.size() + 2);
    // Field names must match exactly, case included, unlike the words for a switch's value.
    for (int f = 0; f < int(std::size(kFieldNames)); ++f)
        if (field == kFieldNames[f]) return bandParamIndex(digit - '0', BandField(f));
    return std::nullopt;
}

std::string bandParamName(int32_t index)
{
    // The bounds come first, since an index below the first band would give a negative offset into
    // kFieldNames.
    if (index < bandParamIndex(1, BandField::Enabled) || index > bandParamIndex(kBandCount, BandField::Boost))
        return "";
    const int32_t offset = index - kFirstBandParam;
    // With a stride of 4, offset 5 gives band 5 / 4 + 1 = 2 and field 5 % 4 = 1, "frequency".
    return "band" + std::to_string(offset / kBandStride + 1) + "." + kFieldNames[offset % kBandStride];
}

// Works on a local setting that reaches the list only through keep(), so a refused option leaves
// the list unchanged. Each false return has filled error; on success error is not touched.
bool ParamOptions::add(bool keyed, std::string_view text, std::string& error)
{
    ParamSetting setting;
    setting.keyed = keyed;
    setting.written = std::string(keyed ? "--key " : "--set ") + std::string(text);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = setting.written + ": expected NAME=" + (keyed ? "TIME:VALUE[,TIME:VALUE...]" : "VALUE");
        return false;
    }
    setting.name = std::string(text.substr(0, equals));
    const std::optional<int32_t> index = bandParamIndex(setting.name);
    if (!index) {
        error = setting.written + ": unknown parameter \"" + setting.name +
                "\" (band1 ... band3 with .enabled, .frequency, .bandwidth or .boost)";
        return false;
    }
    setting.index = *index;
    const std::string_view rest = text.substr(equals + 1);
    std::string why;

    if (!keyed) {
        const std::optional<double> value = parseValue(setting.index, rest, why);
        if (!value) {
            error = setting.written + ": " + why;
            return false;
        }
        setting.value = *value;
        return keep(std::move(setting), error);
    }

    // Without this test the loop would run once on an empty pair and complain about TIME:VALUE
    // instead.
    if (rest.empty()) {
        error = setting.written + ": no keyframes";
        return false;
    }
    std::size_t start = 0;
    // The <= lets a trailing comma produce one last, empty pair, which is refused: in "1:2," the
    // start moves to 4, the text's size. Without that comma the start becomes size + 1 and the
    // loop ends.
    while (start <= rest.size()) {
        const std::size_t comma = std::min(rest.find(',', start), rest.size());
        const std::string_view pair = rest.substr(start, comma - start);
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos) {
            error = setting.written + ": \"" + std::string(pair) + "\" is not TIME:VALUE";
            return false;
        }
        const std::optional<double> seconds = parseFiniteNumber(pair.substr(0, colon));
        if (!seconds) {
            error = setting.written + ": time \"" + std::string(pair.substr(0, colon)) + "\" is not a finite number";
            return false;
        }
        // "-0" passes here and equals 0 in the duplicate test below.
        if (*seconds < 0.0) {
            error = setting.written + ": time " + number(*seconds) + " is before the layer's start";
            return false;
        }
        // Keyframes stay in the order written, not sorted by time, so each new time is compared
        // with all the earlier ones.
        for (const hostsim::Keyframe& k : setting.keyframes) {
            if (k.seconds == *seconds) {
                error = setting.written + ": two keyframes at " + number(*seconds) + " s";
                return false;
            }
        }
        const std::optional<double> value = parseValue(setting.index, pair.substr(colon + 1), why);
        if (!value) {
            error = setting.written + ": " + why;
            return false;
        }
        setting.keyframes.push_back(hostsim::Keyframe{*seconds, *value});
        start = comma + 1;
    }
    return keep(std::move(setting), error);
}

// Decides how a parsed setting combines with earlier ones of the same parameter; settings of other
// parameters never conflict.
bool ParamOptions::keep(ParamSetting setting, std::string& error)
{
    for (const ParamSetting& earlier : settings_) {
        if (earlier.index != setting.index) continue;
        // Repeating a --set with an equal value succeeds without a second entry. Parsed values are
        // compared, so "on" followed by "1" agrees.
        if (!earlier.keyed && !setting.keyed && earlier.value == setting.value) return true;
        if (earlier.keyed != setting.keyed || !setting.keyed) {
            error = setting.written + ": contradicts " + earlier.written +
                    " (a parameter takes one --set, or the keyframes of its --key options)";
            return false;
        }
        // Both are --key options from here on. add() compared times within one option only, so
        // times shared between two options are caught here.
        for (const hostsim::Keyframe& k : setting.keyframes)
            for (const hostsim::Keyframe& e : earlier.keyframes)
                if (k.seconds == e.seconds) {
                    error = setting.written + ": a keyframe at " + number(k.seconds) + " s, as in " + earlier.written;
                    return false;
                }
    }
    // Several --key options of one parameter stay separate entries, each with its own text for
    // messages; apply() joins their keyframes.
    settings_.push_back(std::move(setting));
    return true;
}

std::string ParamOptions::check(const std::vector<ParamRecord>& declared) const
{
    for (const ParamSetting& s : settings_) {
        // declared[0] is parameter 1: the input layer is the host's own.
        if (s.index < 1 || std::size_t(s.index) > declared.size())
            return s.written + ": the plug-in declares no parameter " + std::to_string(s.index);
        const ParamRecord& def = declared[std::size_t(s.index) - 1];
        // The field alone decides the type expected: a check box for enabled, a float slider for
        // the other three.
        const uint32_t wanted = isSwitch(s.index) ? uint32_t(ParamTypeCheckBox) : uint32_t(ParamTypeFloatSlider);
        if (def.type != wanted)
            return s.written + ": parameter " + std::to_string(s.index) + " is declared as type " +
                   std::to_string(def.type) + ", not " + (isSwitch(s.index) ? "a check box" : "a float slider");
        if (!s.keyed) {
            const std::string problem = valueProblem(def, s.value);
            if (!problem.empty()) return s.written + ": " + problem;
            continue;
        }
        // Tested for keyed settings only, so a parameter that cannot vary still takes a constant
        // through --set.
        if ((def.flags & ParamFlagCannotTimeVary) != 0)
            return s.written + ": " + s.name + " cannot vary over time (use --set)";
        for (const hostsim::Keyframe& k : s.keyframes) {
            const std::string problem = valueProblem(def, k.value);
            if (!problem.empty()) return s.written + ": " + problem + " (keyframe at " + number(k.seconds) + " s)";
        }
    }
    return "";
}

// Stops at the first refusal and undoes nothing, so settings given before it remain in params.
bool ParamOptions::apply(hostsim::ParamSet& params) const
{
    std::vector<int32_t> keyed;  // the parameters whose keyframes are cleared once, before their first --key
    for (const ParamSetting& s : settings_) {
        if (!s.keyed) {
            if (!params.setValue(s.index, s.value)) return false;
            continue;
        }
        // Clearing before a later --key of the same parameter would drop the keyframes that the
        // earlier one had just set.
        const bool first = std::find(keyed.begin(), keyed.end(), s.index) == keyed.end();
        if (first) keyed.push_back(s.index);
        if (first && !params.clearKeyframes(s.index)) return false;
        for (const hostsim::Keyframe& k : s.keyframes)
            if (!params.setKeyframe(s.index, k.seconds, k.value)) return false;
    }
    return true;
}

}  // namespace vthost
