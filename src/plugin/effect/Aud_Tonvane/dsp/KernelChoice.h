// Which filter kernel a run uses: the AVX2 kernel where the processor has
// AVX2 and the operating system saves the 256-bit registers, the SSE2
// baseline elsewhere, or wherever the environment variable
// TONVANE_FILTER_KERNEL is "sse2" (so that the baseline can run on a
// machine that would choose AVX2). The render chooses once per run,
// when it sets up the run's FilterState; nothing is decided at load time.
//
// The choice is a pure function of what the processor and the system
// report, the channel count and the variable (kernelFor, runsAvx2), so a
// test can give it any machine; chooseFilterKernel asks this one.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/FilterKernel.h"

namespace tonvane {

// What the processor and the operating system report, as the choice reads it.
struct ProcessorReport {
    uint32_t leaf1Ecx = 0;  // cpuid leaf 1, ECX: OSXSAVE (bit 27), AVX (bit 28)
    uint64_t xcr0 = 0;      // XCR0, the register states the system saves (XMM bit 1, YMM bit 2);
                            // 0 where leaf1Ecx lacks OSXSAVE
    uint32_t leaf7Ebx = 0;  // cpuid leaf 7 subleaf 0, EBX: AVX2 (bit 5)
};

// Asks this processor and system.
ProcessorReport readProcessorReport();

// Whether a processor and system that report this run AVX2 instructions.
bool runsAvx2(const ProcessorReport& report);

// Whether this processor and operating system run AVX2 instructions.
bool cpuRunsAvx2();

// The kernel for a new run of channelCount channels, where forced is
// TONVANE_FILTER_KERNEL's value (nullptr: not set) and readReport() gives
// what the processor reports. Fewer channels than the AVX2 kernel takes run
// in SSE2 registers on every machine: then, and where the baseline is
// forced, the processor is not asked.
template <typename ReadReport>
FilterKernel kernelFor(int32_t channelCount, const char* forced, ReadReport&& readReport)
{
    if (channelCount < kAvx2FewestChannels) return kKernelSse2;
    if (forced != nullptr && std::strcmp(forced, "sse2") == 0) return kKernelSse2;
    return runsAvx2(readReport()) ? kKernelAvx2 : kKernelSse2;
}

// kernelFor this process's environment and this processor.
FilterKernel chooseFilterKernel(int32_t channelCount);

}  // namespace tonvane
