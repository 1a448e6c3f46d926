// The magnitude response of one band in decibels, at evenly spaced digital
// frequencies from 0 to pi, for the response graph.
#pragma once

#include <cstdint>

#include "dsp/BandDesign.h"
#include "host/HostInterface.h"

namespace tonvane {

// Fills out[0 .. pointCount - 1] with 20 log10 |H(e^jw)| of the band's
// section at w = pi i / (pointCount - 1), floored at -80 dB (a magnitude of
// 0.0001; also where it is not a number, as the single point of a count of
// 1 is). The maths comes from the host's utility table. A count of 0 or
// less writes nothing.
void bandResponseDb(const InData* in, const BandCoefficients* band, int32_t pointCount, double* out);

}  // namespace tonvane
