// The command line of `vthost render [PLUGIN] IN OUT [options]`, parsed
// before anything is opened; the parameter values are checked later against
// the plug-in's declarations (ParamOptions::check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vthost/AudioFile.h"
#include "vthost/ParamOptions.h"

namespace vthost {

enum class ProgressDisplay {
    Auto,    // on a terminal, once the render has run for a moment
    Always,  // --progress: from the first report, terminal or not
    Never,   // --no-progress
};

struct RenderOptions {
    std::string plugin;  // "" for the plug-in beside vthost
    std::string input;
    std::string output;
    int32_t quality = 1;
    std::optional<double> spanSeconds;  // output span per AudioSetup; none: the whole file
    int32_t chunkFrames = 0;            // most frames per AudioRender; 0: each input span at once
    std::optional<SampleType> format;   // none: the input file's own
    ProgressDisplay progress = ProgressDisplay::Auto;
    ParamOptions params;
    bool help = false;  // --help: nothing else is required
};

// Parses the arguments after the verb; false with one line in error.
bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error);

// The frames of a span of seconds at a sample rate, rounded to nearest and
// at most maxFrames; nullopt when that is less than one frame.
std::optional<int32_t> spanFrames(double seconds, double sampleRate, int32_t maxFrames);

}  // namespace vthost
