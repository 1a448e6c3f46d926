// The commands that belong to the effect as a whole: About, GlobalSetup and
// GlobalSetdown. The global data is one handle holding the string-table
// reference.
#pragma once

#include "host/HostInterface.h"

namespace tonvane {

int32_t about(const InData* in, OutData* out);
int32_t globalSetup(InData* in, OutData* out);
int32_t globalSetdown(InData* in, OutData* out);

}  // namespace tonvane
