// Declares the effect's parameters and its custom UI to the host.
#pragma once

#include "host/HostInterface.h"

namespace tonvane {

int32_t paramsSetup(const InData* in, OutData* out);

}  // namespace tonvane
