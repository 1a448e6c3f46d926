// The effect instance with its global data set up, for calling the engine's
// operations directly: InData and OutData as the host fills them, callbacks
// reporting to this host and bounding returnMessage to `out`. Every test
// ends with no violation and no handle left but the global data.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dsp/FilterState.h"
#include "testkit/EffectInstance.h"

namespace tonvane {

inline constexpr char kOutOfMemoryText[] =
    "Tonvane could not allocate enough memory to render your request.";
inline constexpr char kBadCacheText[] = "Bad audio feedback cache";

class HostedTest : public ::testing::Test, protected testkit::EffectInstance {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setUp(Stage::Global), ErrNone);
        baseline = host.handles().live().size();
        beginDirectCalls();
    }

    // Only GlobalSetdown, so that sequence data a test leaves shows as a live handle.
    void TearDown() override
    {
        endDirectCalls();
        EXPECT_EQ(session.globalSetdown(), ErrNone);
        EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
        EXPECT_EQ(host.handles().describeLive(), "");
    }

    // Live handles beyond the global data.
    std::size_t liveHandles() { return host.handles().live().size() - baseline; }

    // A fresh OutData, as the host passes one to the next command.
    void newOut()
    {
        out = host.makeOutData();
    }

    // An initialised FilterState for `channels` channels whose every value
    // derives from seed: buffer b, index i holds seed + 100 b + i, and the
    // coefficients seed + 1000 + 10 b + field.
    VtHandle makeState(int32_t channels, double seed)
    {
        VtHandle handle = in.utils->newHandle(sizeof(FilterState));
        EXPECT_NE(handle, nullptr);
        auto* state = static_cast<FilterState*>(in.utils->lockHandle(handle));
        state->magic = kFilterStateMagic;
        EXPECT_EQ(initFilterState(&in, channels, state), ErrNone);
        state->initialised = 1;
        for (int band = 0; band < kBandCount; ++band) {
            for (int i = 0; i < channels * kStateValuesPerChannel; ++i)
                state->stateBuffers[band][i] = seed + 100 * band + i;
            double* c = &state->coefficients[band].b0;
            for (int field = 0; field < 5; ++field) c[field] = seed + 1000 + 10 * band + field;
        }
        in.utils->unlockHandle(handle);
        return handle;
    }

    static FilterState* stateIn(VtHandle handle) { return static_cast<FilterState*>(*handle); }

    // The seed makeState gave the state in handle, read back from its first value.
    static double seedOf(VtHandle handle) { return stateIn(handle)->stateBuffers[0][0]; }

    // Whether the state in handle holds exactly the values makeState wrote for seed.
    static bool holdsSeed(VtHandle handle, int32_t channels, double seed)
    {
        const FilterState* state = stateIn(handle);
        if (state->magic != kFilterStateMagic || state->initialised != 1 ||
            state->channelCount != channels)
            return false;
        for (int band = 0; band < kBandCount; ++band) {
            for (int i = 0; i < channels * kStateValuesPerChannel; ++i)
                if (state->stateBuffers[band][i] != seed + 100 * band + i) return false;
            const double* c = &state->coefficients[band].b0;
            for (int field = 0; field < 5; ++field)
                if (c[field] != seed + 1000 + 10 * band + field) return false;
        }
        return true;
    }

    void release(VtHandle state) { EXPECT_EQ(checkInFilterState(&in, &out, state), ErrNone); }

    std::size_t baseline = 0;
};

}  // namespace tonvane
