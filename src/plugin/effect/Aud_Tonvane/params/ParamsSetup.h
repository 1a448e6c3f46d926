// Declares the effect's parameters and its custom UI to the host.
#pragma once

#include "host/HostInterface.h"

namespace tonvane {

// Size of the graph control, in panel pixels.
inline constexpr uint16_t kGraphWidth = 265;
inline constexpr uint16_t kGraphHeight = 245;

int32_t paramsSetup(const InData* in, OutData* out);

}  // namespace tonvane
