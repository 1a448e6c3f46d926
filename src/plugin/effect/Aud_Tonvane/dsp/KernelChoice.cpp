#include "dsp/KernelChoice.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace tonvane {

namespace {

// XCR0, the register in which the operating system enables the register
// states it saves on a context switch.
uint64_t extendedControlRegister0()
{
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

constexpr unsigned kCpuidOsxsave = 1u << 27;    // leaf 1, ECX
constexpr unsigned kCpuidAvx = 1u << 28;        // leaf 1, ECX
constexpr unsigned kCpuidAvx2 = 1u << 5;        // leaf 7 subleaf 0, EBX
constexpr uint64_t kXcr0SseAndAvxState = 0x6;   // XMM and YMM state enabled

}  // namespace

bool cpuRunsAvx2()
{
    // Leaf 1 exists on every x86-64 processor, and one with OSXSAVE has leaf
    // 0xD and so leaf 7 as well: the highest leaf need not be asked for.
    // Every cpuid costs microseconds where a hypervisor traps it.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    // xgetbv exists only where OSXSAVE says the system uses it.
    if ((ecx & (kCpuidOsxsave | kCpuidAvx)) != (kCpuidOsxsave | kCpuidAvx)) return false;
    if ((extendedControlRegister0() & kXcr0SseAndAvxState) != kXcr0SseAndAvxState) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & kCpuidAvx2) != 0;
}

FilterKernel chooseFilterKernel(int32_t channelCount)
{
    if (channelCount < kAvx2FewestChannels) return kKernelSse2;
    const char* forced = std::getenv("TONVANE_FILTER_KERNEL");
    if (forced != nullptr && std::strcmp(forced, "sse2") == 0) return kKernelSse2;
    return cpuRunsAvx2() ? kKernelAvx2 : kKernelSse2;
}

}  // namespace tonvane
