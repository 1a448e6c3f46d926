#include "dsp/KernelChoice.h"

#include <cpuid.h>

#include <cstdlib>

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

constexpr uint32_t kCpuidOsxsave = 1u << 27;    // leaf 1, ECX
constexpr uint32_t kCpuidAvx = 1u << 28;        // leaf 1, ECX
constexpr uint32_t kCpuidAvx2 = 1u << 5;        // leaf 7 subleaf 0, EBX
constexpr uint64_t kXcr0SseAndAvxState = 0x6;   // XMM and YMM state enabled

}  // namespace

ProcessorReport readProcessorReport()
{
    // Leaf 1 exists on every x86-64 processor. Leaf 7 is read whatever
    // leaf 1 says: where the highest leaf is below 7 its answer means
    // nothing, but such a processor lacks OSXSAVE or AVX, and runsAvx2 then
    // reads no further. Every cpuid costs microseconds where a hypervisor
    // traps it, so the highest leaf is not asked for.
    ProcessorReport report;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    report.leaf1Ecx = ecx;
    // xgetbv exists only where OSXSAVE says the system uses it.
    if ((ecx & kCpuidOsxsave) != 0) report.xcr0 = extendedControlRegister0();
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    report.leaf7Ebx = ebx;
    return report;
}

bool runsAvx2(const ProcessorReport& report)
{
    if ((report.leaf1Ecx & (kCpuidOsxsave | kCpuidAvx)) != (kCpuidOsxsave | kCpuidAvx)) return false;
    if ((report.xcr0 & kXcr0SseAndAvxState) != kXcr0SseAndAvxState) return false;
    return (report.leaf7Ebx & kCpuidAvx2) != 0;
}

bool cpuRunsAvx2() { return runsAvx2(readProcessorReport()); }

FilterKernel chooseFilterKernel(int32_t channelCount)
{
    return kernelFor(channelCount, std::getenv("TONVANE_FILTER_KERNEL"), readProcessorReport);
}

}  // namespace tonvane
