// The options that set the effect's band parameters, for every verb that
// runs the effect:
//
//   --set bandK.FIELD=VALUE            a constant value
//   --key bandK.FIELD=T:V[,T:V...]     keyframes, T in seconds from the layer's start
//
// K is 1, 2 or 3; FIELD is enabled (on/off, 1/0, true/false, in any case),
// frequency (Hz), bandwidth (percent) or boost (percent, negative for a cut,
// or decibels written "6dB"). Parsing checks
// the syntax alone, before the effect is loaded; once ParamsSetup has run,
// check() holds the values against the parameters the effect declared (type,
// valid range, whether it may vary over time), and apply() gives them to an
// instance. The --key options of one parameter add up to its keyframes; a
// second --set of it with another value, or a --set and a --key of it, are
// refused as contradicting each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/ParamSet.h"
#include "params/ParamLayout.h"
#include "veltrane/VeltraneParams.h"

namespace vthost {

enum class BandField { Enabled, Frequency, Bandwidth, Boost };

// The effect's bands, as its parameter layout declares them.
using tonvane::kBandCount;

// The parameter index of a band's field, band 1 ... kBandCount.
constexpr int32_t bandParamIndex(int band, BandField field)
{
    switch (field) {
    case BandField::Enabled: return tonvane::paramBandSwitch(band - 1);
    case BandField::Frequency: return tonvane::paramBandFrequency(band - 1);
    case BandField::Bandwidth: return tonvane::paramBandBandwidth(band - 1);
    case BandField::Boost: return tonvane::paramBandBoost(band - 1);
    }
    return -1;
}
// The index that "band2.frequency" names; nullopt for any other text.
std::optional<int32_t> bandParamIndex(std::string_view name);
// "band2.frequency" for index 7; "" for an index that is no band parameter.
std::string bandParamName(int32_t index);

// The centre gain of boost 100 percent in decibels: the band's gain is
// 4^(percent / 100), so 100 percent is 20 log10(4) = 12.04 dB, and the
// decibels grow in proportion to the percent.
double boostFullScaleDb();

// The boost in percent that gives a centre gain of decibels.
double boostPercentFromDecibels(double decibels);

struct ParamSetting {
    int32_t index = 0;
    std::string name;     // "band2.frequency"
    std::string written;  // the option as written, for messages: "--set band2.frequency=500"
    bool keyed = false;   // --key: keyframes; --set: value
    double value = 0.0;   // --set (a switch: 1 on, 0 off)
    std::vector<hostsim::Keyframe> keyframes;  // --key, in the order written
};

class ParamOptions {
public:
    // Adds one setting, "--set TEXT" (keyed false) or "--key TEXT".
    bool add(bool keyed, std::string_view text, std::string& error);

    const std::vector<ParamSetting>& settings() const { return settings_; }
    bool empty() const { return settings_.empty(); }

    // The first setting that the declarations (as Host::declarations(), index 1
    // first) do not allow, as one line; "" when all are allowed.
    std::string check(const std::vector<ParamRecord>& declared) const;
    // Gives the settings to params in the order written: --set replaces a
    // parameter's keyframes by the value, its --key options together
    // replace them by theirs.
    // Returns false if params refused one (run check() first).
    bool apply(hostsim::ParamSet& params) const;

private:
    // Adds setting unless it contradicts an earlier one of its parameter.
    bool keep(ParamSetting setting, std::string& error);

    std::vector<ParamSetting> settings_;
};

}  // namespace vthost
