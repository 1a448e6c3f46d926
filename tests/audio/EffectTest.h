// The fixture of the audio tests that drive one effect instance: the run
// must end with no handle left, and its sequence and frame data can be
// looked into.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "AudioHarness.h"
#include "dsp/FilterState.h"
#include "dsp/SequenceData.h"

namespace audiotest {

class EffectTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        effect.finish();
        EXPECT_EQ(effect.leftovers(), "");
    }

    tonvane::SequenceRecord& sequence()
    {
        return *static_cast<tonvane::SequenceRecord*>(*effect.session.sequenceData());
    }
    const tonvane::FilterState& frameState()
    {
        return *static_cast<const tonvane::FilterState*>(*effect.session.frameData());
    }

    // The kept states, as (sample, handle) of every occupied slot.
    std::vector<tonvane::StateAtSample> keptStates()
    {
        std::vector<tonvane::StateAtSample> kept;
        for (const tonvane::CacheEntry& entry : sequence().cache.entries) {
            for (const tonvane::StateAtSample& slot : entry.slots)
                if (slot.state != nullptr) kept.push_back(slot);
        }
        return kept;
    }

    EffectInstance effect;
};

}  // namespace audiotest
