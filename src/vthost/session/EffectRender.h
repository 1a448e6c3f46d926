// Renders a layer's audio through an effect library as the host does for one
// instance: it loads the library and runs the effect's session
// (EffectSession.h) with the layer rendered span by span through hostsim's
// render driver as its work, and collects everything the host caught on the
// way: broken host rules, handles left alive, samples left unwritten or
// written outside a span.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/session/EffectSession.h"

namespace vthost {

struct EffectRenderJob {
    std::filesystem::path plugin;
    // The layer in memory, whose output the report collects; or, when reader
    // is set, the layer read from reader and its output handed to writer as
    // it is rendered (the report's output stays empty).
    const hostsim::LayerAudio* layer = nullptr;
    hostsim::LayerReader* reader = nullptr;
    hostsim::OutputWriter* writer = nullptr;
    const ParamOptions* params = nullptr;  // null: the declared defaults
    hostsim::RenderPlan plan;
    // Called at every reportProgress with the share of the layer's output
    // reached so far, 0 ... 1; the effect is always told to go on.
    std::function<void(double)> progress;
    // Called once before anything is rendered, when the plug-in has taken
    // the parameter options, or when the run ends before that for any other
    // reason; never for options the declarations refuse (ExitUsage): those
    // are a bad command line, reported before anything about the run.
    std::function<void()> announce;
};

struct EffectRenderOutcome {
    int status = 0;               // an ExitStatus; ExitOk when all went well
    std::string failure;          // one line when status is not ExitOk
    std::vector<std::string> problems;  // what the host caught, one line each
    bool rendered = false;        // the renders ran and report holds them
    hostsim::RenderReport report;
    double renderSeconds = 0.0;   // wall time of the renders alone
};

EffectRenderOutcome renderThroughEffect(const EffectRenderJob& job);

// The first command of the renders that failed, as one line ("AudioRender of
// 0..5000 returned 514 (output span 0..5000)"); "" if none did.
std::string firstFailedCommand(const hostsim::RenderReport& report);
// Records in outcome the renders' first failed command and the host rules
// the render driver saw broken in each span.
void collectRenderFindings(const hostsim::RenderReport& report, SessionOutcome& outcome);

// The job's layer: its description (data null) and its frames.
SoundDesc layerSound(const EffectRenderJob& job);
int32_t layerFrames(const EffectRenderJob& job);

}  // namespace vthost
