// The one command switch: each command goes to its subsystem's handler and
// the handler's code goes back to the host unchanged.
#pragma once

#include "host/HostInterface.h"

namespace tonvane {

int32_t dispatchCommand(int32_t command, InData* in, OutData* out, ParamList params, void* output,
                        void* extra);

}  // namespace tonvane
