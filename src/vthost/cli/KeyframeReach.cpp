#include "vthost/cli/KeyframeReach.h"

#include <cstdio>

namespace vthost {

namespace {

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

}  // namespace

std::string keyframesPastEnd(const ParamOptions& options, double end)
{
    std::string named;
    const std::vector<ParamSetting>& settings = options.settings();
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const ParamSetting& setting = settings[i];
        // A later option for the same parameter replaces these keyframes.
        bool replaced = false;
        for (std::size_t later = i + 1; later < settings.size(); ++later)
            replaced = replaced || settings[later].index == setting.index;
        if (!setting.keyed || replaced) continue;
        std::string times;
        for (const hostsim::Keyframe& k : setting.keyframes)
            if (k.seconds > end) times += (times.empty() ? "" : ", ") + seconds(k.seconds);
        if (!times.empty()) named += (named.empty() ? "--key " : "; --key ") + setting.name + " at " + times;
    }
    if (named.empty()) return "";
    return "keyframes past the input's end at " + seconds(end) +
           " are never reached (the settings only move toward them): " + named;
}

}  // namespace vthost
