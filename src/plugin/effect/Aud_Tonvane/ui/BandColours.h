// The colour each band's response curve is drawn in, band 1 to 3: 16-bit
// values over 65535, opaque. Tools that read the panel's drawing tell the
// bands apart by them.
#pragma once

#include "canvora/CanvoraTypes.h"
#include "params/ParamLayout.h"

namespace tonvane {

inline constexpr CanvasColour kBandColour[kBandCount] = {
    {float(56683.0 / 65535.0), float(2242.0 / 65535.0), float(1698.0 / 65535.0), 1.0f},
    {float(2242.0 / 65535.0), float(56683.0 / 65535.0), float(1698.0 / 65535.0), 1.0f},
    {0.0f, 0.0f, float(54272.0 / 65535.0), 1.0f},
};

}  // namespace tonvane
