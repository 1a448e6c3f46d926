// The recording as an SVG picture of the control as the panel shows it:
// the panel's background, then every stroke and text in the order drawn.
#pragma once

#include <string>

#include "hostsim/drawing/DrawingRecording.h"
#include "hostsim/drawing/PanelLook.h"

namespace hostsim::drawing {

std::string recordingToSvg(const Recording& recording, const RenderOptions& options = {});

// Writes recordingToSvg to path; false (and *error, if given) when the file cannot be written.
bool writeRecordingSvg(const Recording& recording, const std::string& path,
                       const RenderOptions& options = {}, std::string* error = nullptr);

}  // namespace hostsim::drawing
