// What the verbs that render print about a render once it is over: the plan,
// the frames filtered against the frames written, the wall time against the
// audio's own duration, and every problem the host caught.
#pragma once

#include <cstdio>
#include <string>

#include "vthost/session/EffectRender.h"

namespace vthost {

// "0.25", "10", "0.0333333": seconds for messages.
std::string formatSeconds(double seconds);

// "2 channels, 44100 Hz, 441000 frames (10.000 s)".
std::string describeLayer(const hostsim::LayerAudio& layer);
std::string describeLayer(const SoundDesc& sound, int32_t frames);

void printRenderSummary(std::FILE* to, const EffectRenderJob& job, const EffectRenderOutcome& outcome);

}  // namespace vthost
