/*
 * Turns a meter's figures into JSON, checking unmeasured() first because a meter that could not
 * start would give only default figures.
 */
#include "vthost/sound/LoudnessJson.h"

#include <cmath>

namespace vthost {

nlohmann::json decibelsJson(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json loudnessJson(const LoudnessMeter* meter)
{
    if (meter == nullptr) return nullptr;
    if (!meter->unmeasured().empty()) return {{"unmeasured", meter->unmeasured()}};
    // Waits until the workers have seen all frames added.
    const LoudnessFigures f = meter->figures();
    return {{"integrated_lufs", decibelsJson(f.integrated)},
            {"range_lu", f.range},
            {"true_peak_dbtp", decibelsJson(f.truePeak)}};
}

}  // namespace vthost
