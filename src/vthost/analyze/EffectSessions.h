// The effect as vthost analyze drives it: the library loaded once, and for
// every render or draw request a fresh host and instance taken through the
// effect's whole session (vthost/session/EffectSession.h), so that no
// measurement inherits state from another. What the host caught on the way
// is collected with it; a broken host rule's failure names the first.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/Host.h"
#include "hostsim/Loader.h"
#include "hostsim/RenderDriver.h"
#include "hostsim/drawing/DrawingRecording.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/session/EffectSession.h"

namespace vthost::analyze {

using vthost::SessionOutcome;

// Every band parameter's value at one time, after the options.
using BandValues = tonvane::BandValues;
using EffectSettings = std::array<BandValues, kBandCount>;

class EffectSessions {
public:
    // Opens the library as every verb does (openPlugin: the file checked
    // first); false with the exit status and one line when it cannot.
    bool open(const std::filesystem::path& plugin, int& status, std::string& failure);

    // The band values that options give at seconds.
    SessionOutcome settingsAt(const ParamOptions& options, double seconds, EffectSettings& settings);
    // Renders layer by plan with options; report holds the renders when the
    // outcome is ExitOk or the plug-in broke host rules.
    SessionOutcome render(const ParamOptions& options, const hostsim::LayerAudio& layer,
                          const hostsim::RenderPlan& plan, hostsim::RenderReport& report);
    // Sends the effect-controls panel's draw request for the custom control
    // at the control's corner (0, 0) and returns what the drawing service recorded.
    SessionOutcome drawPanel(const ParamOptions& options, hostsim::drawing::Recording& recording);

private:
    hostsim::PluginLibrary library_;
};

// The options that hold every band at settings, as --set would.
ParamOptions fixedOptions(const EffectSettings& settings);

}  // namespace vthost::analyze
