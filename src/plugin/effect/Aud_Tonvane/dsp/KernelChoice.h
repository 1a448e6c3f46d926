// Which filter kernel a run uses: the AVX2 kernel where the processor has
// AVX2 and the operating system saves the 256-bit registers, the SSE2
// baseline elsewhere, or wherever the environment variable
// TONVANE_FILTER_KERNEL is "sse2" (so that the baseline can run on a
// machine that would choose AVX2). The render chooses once per run,
// when it sets up the run's FilterState; nothing is decided at load time.
#pragma once

#include <cstdint>

#include "dsp/FilterKernel.h"

namespace tonvane {

// Whether this processor and operating system run AVX2 instructions.
bool cpuRunsAvx2();

// The fewest channels the AVX2 kernel takes (avx2Channels): fewer run in
// SSE2 registers on every machine, so their runs ask the processor nothing.
inline constexpr int32_t kAvx2FewestChannels = 3;

// The kernel for a new run of channelCount channels, as above.
FilterKernel chooseFilterKernel(int32_t channelCount);

}  // namespace tonvane
