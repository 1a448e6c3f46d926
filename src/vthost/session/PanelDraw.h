// The draw request of the effect-controls panel for the effect's custom
// control, sent as the work of the effect's session (EffectSession.h) on a
// host with the drawing service installed; what the effect drew is recorded.
#pragma once

#include <cstdint>

#include "hostsim/Loader.h"
#include "hostsim/drawing/DrawingRecording.h"
#include "hostsim/drawing/PanelLook.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/session/EffectSession.h"

namespace vthost {

struct PanelRequest {
    const ParamOptions* options = nullptr;  // null: the declared defaults
    double seconds = 0.0;                   // the time whose parameter values are drawn
    hostsim::drawing::OverlayTheme theme;
    // Where the panel puts the control; the recording is relative to it.
    int32_t left = 0;
    int32_t top = 0;
};

struct PanelDrawing {
    SessionOutcome outcome;
    bool drawn = false;  // the draw event was sent
    hostsim::drawing::Recording recording;
};

// Fails with ExitCommandFailed when the Event fails or is not served
// (eventOutFlags other than 1), besides what the session itself catches.
PanelDrawing drawPanel(const hostsim::PluginLibrary& library, const PanelRequest& request);

}  // namespace vthost
