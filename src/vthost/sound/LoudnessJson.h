// A meter's loudness figures as JSON, as render's report and analyze's
// JSON give them: {"integrated_lufs", "range_lu", "true_peak_dbtp"}, null
// for -inf (JSON has no infinities), or {"unmeasured": why}.
#pragma once

#include <nlohmann/json.hpp>

#include "vthost/sound/Loudness.h"

namespace vthost {

// A level in decibels, or null for -inf.
nlohmann::json decibelsJson(double value);
// null when there is no meter.
nlohmann::json loudnessJson(const LoudnessMeter* meter);

}  // namespace vthost
