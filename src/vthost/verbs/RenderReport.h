// The render's summary as JSON, for --report FILE.json: the input and its
// decoding, the output and its container, the plan and what it took, the
// levels and the loudness of both, the host's problems and the result.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "vthost/session/EffectRender.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/Loudness.h"
#include "vthost/sound/OutputLevels.h"

namespace vthost {

struct RenderFacts {
    std::string input;   // IN and OUT as given
    std::string output;
    const AudioFileInfo* info = nullptr;
    const OutputEncoding* encoding = nullptr;
    const EffectRenderJob* job = nullptr;
    const EffectRenderOutcome* outcome = nullptr;
    // Set once the render has run to its end.
    const LevelMeter* levels = nullptr;
    const LoudnessMeter* inputLoudness = nullptr;
    const LoudnessMeter* outputLoudness = nullptr;
    int64_t inputNotFinite = 0;
    int status = 0;      // vthost's exit status
    std::string error;   // its one error line's message, or ""
    bool written = false;  // OUT took the output
};

nlohmann::json renderReportJson(const RenderFacts& facts);

// Writes json as the whole of path, as every output is written; "" when
// done, else one line naming the file and why not.
std::string writeJsonFile(const std::filesystem::path& path, const nlohmann::json& json);

}  // namespace vthost
