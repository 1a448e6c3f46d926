// An analysis as data: CSV (a header line, one row per frequency) and JSON
// (the rows, the settings, the rate, the excitation and its length, each
// enabled band's own response, the impulse response and the warnings).
#pragma once

#include <string>

#include "vthost/analyze/Analysis.h"
#include "vthost/analyze/ResponseComparison.h"

namespace vthost::analyze {

// The columns frequency_hz, magnitude_db, phase_deg, group_delay_ms, then
// bandK_magnitude_db for each enabled band K.
std::string analysisCsv(const Analysis& analysis);
// With comparison, a "comparison" object too: the reference, the
// frequencies compared, the largest differences, the tolerance and whether
// they lie within it. With spectrogram (a JSON object, the facts of
// --spectrogram), a "spectrogram" member holding it.
std::string analysisJson(const Analysis& analysis, const std::string& plugin, const Comparison* comparison = nullptr,
                         const Tolerance& tolerance = {}, const std::string& spectrogram = "");

}  // namespace vthost::analyze
