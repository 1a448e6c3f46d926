// Which filter kernel a run uses: the AVX2 kernel where the processor has
// AVX2 and the operating system saves the 256-bit registers, the SSE2
// baseline elsewhere, or wherever the environment variable
// TONVANE_FILTER_KERNEL is "sse2" (so that every kernel can be tested on
// a machine that would choose another). The render chooses once per run,
// when it sets up the run's FilterState; nothing is decided at load time.
#pragma once

#include <cstdint>

#include "dsp/FilterKernel.h"

namespace tonvane {

// Whether this processor and operating system run AVX2 instructions.
bool cpuRunsAvx2();

// The kernel for a new run, as above.
FilterKernel chooseFilterKernel();

}  // namespace tonvane
