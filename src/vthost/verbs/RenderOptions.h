// The command line of `vthost render [PLUGIN] IN OUT [options]`, parsed
// before anything is opened; the parameter values are checked later against
// the plug-in's declarations (ParamOptions::check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vthost/sound/AudioFile.h"
#include "vthost/batch/Shard.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/cli/ProgressBar.h"

namespace vthost {

// Frames per AudioRender unless --chunk says otherwise: the render holds one
// command's frames at a time, so this bounds its memory. While the settings
// hold still, chunks of one run give exactly the output of one AudioRender
// over the run, as the effect carries its state from chunk to chunk.
constexpr int32_t kDefaultChunkFrames = 65536;

// --batch MANIFEST and the options only a batch takes.
struct BatchOptions {
    std::string manifest;              // "" for a single render
    std::optional<std::size_t> parallel;  // -j N; none: the cores the process may use
    double timeoutSeconds = 0.0;       // --timeout S per job; 0: no limit
    int retries = 0;                   // --retries N
    std::string log;                   // --log FILE
    bool resume = false;               // --resume
    std::optional<batch::Shard> shard; // --shard K/N; none: from the scheduler's variables
};

struct RenderOptions {
    std::string plugin;  // "" for the plug-in beside vthost
    std::string input;
    std::string output;
    int32_t quality = 1;
    std::optional<double> spanSeconds;  // output span per AudioSetup; none: the whole file
    int32_t chunkFrames = kDefaultChunkFrames;  // most frames per AudioRender
    std::optional<SampleType> format;   // none: the input file's own
    ProgressDisplay progress = ProgressDisplay::Auto;
    bool strict = false;  // --strict: a damaged input is an error, not a warning
    std::string report;   // --report FILE.json: the summary as JSON; "" for none
    std::optional<double> encoderQuality;  // --encoder-quality Q, 0 ... 1, for a lossy OUT
    ParamOptions params;
    BatchOptions batch;  // with --batch, input and output are empty
    double timeoutSeconds = 0.0;  // --timeout: the render's, or with --batch each job's; 0: none
    bool help = false;  // --help: nothing else is required
};

// The verb's time limit (Verb::timeout): a batch's jobs have theirs.
double renderTimeout(const std::vector<std::string>& args);
// Parses the arguments after the verb; false with one line in error.
bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error);
// vthost render --help.
std::string renderHelp();

// The frames of a span of seconds at a sample rate, rounded to nearest and
// at most maxFrames; nullopt when that is less than one frame.
std::optional<int32_t> spanFrames(double seconds, double sampleRate, int32_t maxFrames);

}  // namespace vthost
