// What the benchmarks share: one effect instance in a hostsim Session (the
// core linked in), band settings written into its parameters, pink noise as
// a layer, and a ratio counter in nanoseconds per frame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/BandDesign.h"
#include "hostsim/Host.h"
#include "hostsim/RenderDriver.h"
#include "hostsim/SampleType.h"
#include "hostsim/Session.h"
#include "testkit/EffectInstance.h"

namespace bench {

using hostsim::SampleType;

using BandPoint = testkit::BandSettings;

// Three bands of a typical setting: a low boost, a mid cut, a high boost.
inline constexpr BandPoint kBands[3] = {{true, 200.0, 20.0, 40.0},
                                        {true, 2500.0, 30.0, -60.0},
                                        {true, 9000.0, 25.0, 50.0}};
inline constexpr BandPoint kOff{false, 1000.0, 20.0, 0.0};

// Where moving bands go within each span, and which of their settings move.
inline constexpr BandPoint kMovedTo[3] = {{true, 400.0, 35.0, -20.0},
                                          {true, 4000.0, 15.0, 30.0},
                                          {true, 6000.0, 40.0, 90.0}};
inline constexpr unsigned kMoveSets[] = {tonvane::kMovesFrequency,
                                         tonvane::kMovesFrequency | tonvane::kMovesBandwidth,
                                         tonvane::kMovesFrequency | tonvane::kMovesBandwidth |
                                             tonvane::kMovesBoostCut};

// One instance through GlobalSetup, ParamsSetup and SequenceSetup, torn down
// by the destructor.
class BenchEffect : public testkit::EffectInstance {
public:
    explicit BenchEffect(FilterMainFn entry = &tonvane::dispatchCommand) : testkit::EffectInstance(entry)
    {
        setUp();
    }
    ~BenchEffect() { setDown(); }
};

// Pink noise (1/f spectrum, about -12 dBFS RMS), the same on every platform.
hostsim::LayerAudio pinkNoise(SampleType format, int channels, int32_t frames, uint64_t seed,
                              double sampleRate = 44100.0);

// Frames per second as items_per_second, and "time/frame" (seconds per frame) as its inverse.
void setFrameCounters(benchmark::State& state, int64_t framesPerIteration);

}  // namespace bench
