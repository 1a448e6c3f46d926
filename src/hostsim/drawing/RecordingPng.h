// The recording as a PNG picture of the control as the panel shows it,
// painted with cairo: the panel's background, then every stroke and text in
// the order drawn. Text uses cairo's own font selection for the recorded face.
#pragma once

#include <string>

#include "hostsim/drawing/DrawingRecording.h"
#include "hostsim/drawing/PanelLook.h"

namespace hostsim::drawing {

// The picture's PNG bytes in png; false with why in error when it cannot be made.
bool recordingToPng(const Recording& recording, const RenderOptions& options, std::string& png, std::string& error);

// Writes recordingToPng to path; false (and *error, if given) when the
// picture cannot be made or written.
bool writeRecordingPng(const Recording& recording, const std::string& path,
                       const RenderOptions& options = {}, std::string* error = nullptr);

}  // namespace hostsim::drawing
