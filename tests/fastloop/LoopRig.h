// What the block-loop tests share: a hostsim host behind the callbacks,
// filter states in the host's handles, band settings, sample buffers, and
// the two loops run on one span side by side.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "StraightSampleLoop.h"
#include "dsp/BlockSampleLoop.h"
#include "dsp/FilterState.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"

namespace fastloop {

enum class Format { Float32, Int16, Int8 };

inline int bytesOf(Format format) { return format == Format::Float32 ? 4 : format == Format::Int16 ? 2 : 1; }
inline const char* nameOf(Format format)
{
    return format == Format::Float32 ? "float32" : format == Format::Int16 ? "int16" : "int8";
}

enum class Loop { Block, Straight };

// splitmix64: the same numbers everywhere.
inline uint64_t nextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}
inline double uniform(uint64_t& state, double low, double high)
{
    return low + (high - low) * (double(nextRandom(state) >> 11) * 0x1.0p-53);
}

// A FilterState in a host handle, locked while it lives, with zeroed buffers
// for `channels` channels.
class StateHandle {
public:
    StateHandle(const InData& in, int32_t channels) : in_(in)
    {
        handle_ = in.utils->newHandle(sizeof(tonvane::FilterState));
        state_ = static_cast<tonvane::FilterState*>(in.utils->lockHandle(handle_));
        state_->magic = tonvane::kFilterStateMagic;
        EXPECT_EQ(tonvane::initFilterState(&in, channels, state_), ErrNone);
        state_->channelCount = channels;
        state_->initialised = 1;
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

// Runs one loop over input frames [inStart, inStart + frames) with the
// output from outStart on; the settings are stepped in place.
inline int32_t runLoop(Loop loop, Format format, InData& in, int32_t inStart, int32_t frames,
                       int32_t outStart, double topFrequency, tonvane::BandSettings& bands,
                       tonvane::FilterState* state, const void* input, void* output)
{
    OutData out{};
    in.startSample = inStart;
    in.durationSamples = frames;
    out.startSample = outStart;
    out.durationSamples = inStart + frames - outStart;
    auto run = [&](auto samples) -> int32_t {
        using F = decltype(samples);
        const auto* source = static_cast<const typename F::Sample*>(input);
        auto* dest = static_cast<typename F::Sample*>(output);
        if (loop == Loop::Block)
            return tonvane::runBlockSampleLoop<F>(&in, &out, topFrequency, bands, state, source, dest);
        return runStraightSampleLoop<F>(&in, &out, topFrequency, bands, state, source, dest);
    };
    switch (format) {
    case Format::Float32: return run(tonvane::Float32Samples{});
    case Format::Int16: return run(tonvane::Int16Samples{});
    case Format::Int8: return run(tonvane::Int8Samples{});
    }
    return ErrBadArgument;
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
inline int64_t firstDifference(Format format, const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b)
{
    if (a.size() != b.size()) return 0;
    const std::size_t size = std::size_t(bytesOf(format));
    std::size_t i = 0;
    for (; i + size <= a.size(); i += size) {
        if (std::memcmp(&a[i], &b[i], size) == 0) continue;
        if (format != Format::Float32) return int64_t(i / size);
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

}  // namespace fastloop
