// Keyframes that a sound file of a given length never reaches: the settings
// move toward a keyframe past the end but never arrive, which a user asking
// for it should hear about once.
#pragma once

#include <string>

#include "vthost/cli/ParamOptions.h"

namespace vthost {

// One line naming every keyframe later than seconds, by the --key that
// gives it ("keyframes past the input's end at 10 s are never reached (the
// settings only move toward them): --key band2.frequency at 12 s, 15 s;
// --key band1.boost at 11 s"); "" when there is none.
std::string keyframesPastEnd(const ParamOptions& options, double seconds);

}  // namespace vthost
