/*
 * Collects the times after the input's end from the keyed settings into one message, with commas
 * between the times of one setting and semicolons between settings.
 */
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
    for (const ParamSetting& setting : settings) {
        // The comparison below is strict: with an end of 10, a keyframe at 10 counts as reached
        // and one at 10.5 is listed.
        if (!setting.keyed) continue;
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
