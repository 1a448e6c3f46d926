// The recording as JSON: the control's frame and every operation in order,
// with what it passed and made; positions relative to the control's
// top-left corner.
#pragma once

#include <string>

#include "hostsim/drawing/DrawingRecording.h"

namespace hostsim::drawing {

std::string recordingToJson(const Recording& recording);

// Writes recordingToJson to path; false (and *error, if given) when the file cannot be written.
bool writeRecordingJson(const Recording& recording, const std::string& path,
                        std::string* error = nullptr);

}  // namespace hostsim::drawing
