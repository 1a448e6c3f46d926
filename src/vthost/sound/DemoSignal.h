// The demo's own test signal: ten seconds of stereo at 44100 Hz, pink-ish
// noise (different in each channel) under a logarithmic sine sweep from 20 Hz
// to 20 kHz (the same in both), faded in and out over 10 ms. The same
// samples on every run and platform.
#pragma once

#include "hostsim/RenderDriver.h"

namespace vthost {

inline constexpr double kDemoSeconds = 10.0;
inline constexpr double kDemoSampleRate = 44100.0;

// As 16-bit integer samples.
hostsim::LayerAudio makeDemoSignal();

}  // namespace vthost
