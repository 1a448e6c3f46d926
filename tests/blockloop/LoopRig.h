// What the block-loop tests share: a hostsim host behind the callbacks,
// filter states in the host's handles, band settings, sample buffers, and
// the two loops run on one span side by side.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StraightSampleLoop.h"
#include "dsp/BlockSampleLoop.h"
#include "dsp/FilterState.h"
#include "dsp/KernelChoice.h"
#include "dsp/SampleFormats.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "hostsim/Random.h"
#include "hostsim/SampleType.h"

namespace blockloop {

using hostsim::SampleType;

// Calls visit with the effect's record of the format.
template <typename Visit>
void withFormat(SampleType format, Visit&& visit)
{
    switch (format) {
    case SampleType::Float32: visit(tonvane::Float32Samples{}); break;
    case SampleType::Int16: visit(tonvane::Int16Samples{}); break;
    case SampleType::Int8: visit(tonvane::Int8Samples{}); break;
    }
}

// The kernels, by name; a test of the AVX2 kernel is skipped where the
// processor cannot run it.
inline const char* kernelName(tonvane::FilterKernel kernel) { return kernel == tonvane::kKernelAvx2 ? "avx2" : "sse2"; }
inline bool kernelRunsHere(tonvane::FilterKernel kernel)
{
    return kernel != tonvane::kKernelAvx2 || tonvane::cpuRunsAvx2();
}

enum class Loop { Block, Straight };

using hostsim::nextRandom;
inline double uniform(uint64_t& state, double low, double high)
{
    return low + (high - low) * (double(nextRandom(state) >> 11) * 0x1.0p-53);
}

// A FilterState in a host handle, locked while it lives, with zeroed buffers
// for `channels` channels, run by the given kernel.
class StateHandle {
public:
    StateHandle(const InData& in, int32_t channels, tonvane::FilterKernel kernel = tonvane::kKernelSse2)
        : in_(in)
    {
        handle_ = in.utils->newHandle(sizeof(tonvane::FilterState));
        state_ = static_cast<tonvane::FilterState*>(in.utils->lockHandle(handle_));
        state_->magic = tonvane::kFilterStateMagic;
        EXPECT_EQ(tonvane::initFilterState(&in, channels, state_), ErrNone);
        state_->channelCount = channels;
        state_->initialised = 1;
        state_->kernel = kernel;
    }
    ~StateHandle()
    {
        in_.utils->unlockHandle(handle_);
        OutData out{};
        tonvane::checkInFilterState(&in_, &out, handle_);
    }
    StateHandle(const StateHandle&) = delete;
    StateHandle& operator=(const StateHandle&) = delete;

    tonvane::FilterState* operator->() { return state_; }
    tonvane::FilterState* get() { return state_; }

    // All doubles of the three buffers, band after band.
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (int band = 0; band < tonvane::kBandCount; ++band) {
            const double* b = state_->stateBuffers[band];
            v.insert(v.end(), b, b + state_->channelCount * tonvane::kStateValuesPerChannel);
        }
        return v;
    }

private:
    const InData& in_;
    VtHandle handle_ = nullptr;
    tonvane::FilterState* state_ = nullptr;
};

// Runs one loop (the block loop with the state's kernel) over input frames [inStart, inStart + frames) with the
// output from outStart on; the settings are stepped in place.
inline int32_t runLoop(Loop loop, SampleType format, InData& in, int32_t inStart, int32_t frames,
                       int32_t outStart, double topFrequency, tonvane::BandSettings& bands,
                       tonvane::FilterState* state, const void* input, void* output)
{
    OutData out{};
    in.startSample = inStart;
    in.durationSamples = frames;
    out.startSample = outStart;
    out.durationSamples = inStart + frames - outStart;
    int32_t result = ErrBadArgument;
    withFormat(format, [&](auto samples) {
        using F = decltype(samples);
        const auto* source = static_cast<const typename F::Sample*>(input);
        auto* dest = static_cast<typename F::Sample*>(output);
        result = loop == Loop::Block
                     ? tonvane::runBlockSampleLoop<F>(&in, &out, topFrequency, bands, state, source, dest)
                     : runStraightSampleLoop<F>(&in, &out, topFrequency, bands, state, source, dest);
    });
    return result;
}

// Bit for bit, except that any NaN equals any NaN: when two NaNs meet in an
// addition or multiplication, which one the result carries is not fixed by
// the language, and the compiler picks the operand order of each loop on
// its own. A NaN arises only from NaN settings or input, or from a filter
// that a setting out of range made unstable.
inline bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameDouble(a[i], b[i])) return false;
    }
    return true;
}

// Index of the first sample of format where two outputs differ (NaN equal
// to NaN, as above), or -1. Bytes after the last whole sample count as one
// more sample.
inline int64_t firstDifference(SampleType format, const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b)
{
    if (a.size() != b.size()) return 0;
    const std::size_t size = std::size_t(hostsim::bytesPerSampleOf(format));
    std::size_t i = 0;
    for (; i + size <= a.size(); i += size) {
        if (std::memcmp(&a[i], &b[i], size) == 0) continue;
        if (format != SampleType::Float32) return int64_t(i / size);
        float x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if (!std::isnan(x) || !std::isnan(y)) return int64_t(i / size);
    }
    return std::memcmp(a.data() + i, b.data() + i, a.size() - i) == 0 ? -1 : int64_t(i / size);
}

inline bool sameCoefficients(const tonvane::BandCoefficients (&a)[tonvane::kBandCount],
                             const tonvane::BandCoefficients (&b)[tonvane::kBandCount])
{
    const double* x = &a[0].b0;
    const double* y = &b[0].b0;
    for (int i = 0; i < 5 * tonvane::kBandCount; ++i) {
        if (!sameDouble(x[i], y[i])) return false;
    }
    return true;
}

// A host made current for the test's thread, with InData as it fills it.
class HostedLoopTest : public ::testing::Test {
protected:
    HostedLoopTest() : scope_(host) { in = host.makeInData(); }

    hostsim::Host host;
    InData in{};

private:
    hostsim::HostScope scope_;
};

// A hosted test run once per kernel: kernel() names it.
class KernelLoopTest : public HostedLoopTest, public ::testing::WithParamInterface<tonvane::FilterKernel> {
protected:
    void SetUp() override
    {
        if (!kernelRunsHere(kernel())) GTEST_SKIP() << "this processor has no AVX2";
    }
    tonvane::FilterKernel kernel() const { return GetParam(); }
};

// INSTANTIATE_TEST_SUITE_P(Kernels, Suite, everyKernel(), kernelParamName)
inline auto everyKernel() { return ::testing::Values(tonvane::kKernelSse2, tonvane::kKernelAvx2); }
inline std::string kernelParamName(const ::testing::TestParamInfo<tonvane::FilterKernel>& info)
{
    return kernelName(info.param);
}

}  // namespace blockloop
