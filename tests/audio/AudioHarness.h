// What the audio tests share: one effect instance set up in a hostsim
// Session (the core linked in, or the built library loaded), band settings
// written into its parameters, test signals, and a replay of a render report
// through the reference equalizer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReferenceEqualizer.h"
#include "hostsim/Host.h"
#include "hostsim/RenderDriver.h"
#include "hostsim/Session.h"
#include "testkit/EffectInstance.h"

namespace audiotest {

// Three bands on, low boost, middle cut, high boost: the tests' usual setting.
inline constexpr BandPoint kBands[3] = {{true, 1000.0, 20.0, 50.0},
                                        {true, 5000.0, 40.0, -70.0},
                                        {true, 12000.0, 10.0, 100.0}};

// One instance through GlobalSetup, ParamsSetup and SequenceSetup; the
// destructor sends the setdowns if finish() has not.
class EffectInstance : public testkit::EffectInstance {
public:
    explicit EffectInstance(FilterMainFn entry = &tonvane::dispatchCommand);
    ~EffectInstance();

    // All three bands at constant settings.
    void setBands(const BandPoint (&bands)[3])
    {
        for (int b = 0; b < 3; ++b) setBand(b, bands[b]);
    }
    // Band 0..2 moving linearly from one setting to another between two
    // times (seconds); its switch takes from's.
    void moveBand(int band, double fromSeconds, const BandPoint& from, double toSeconds,
                  const BandPoint& to);
    // The band as the host delivers it for a render of frames [start, end).
    BandSpan bandOver(int band, int32_t start, int32_t end, double sampleRate) const;

    // The setdowns; afterwards no handle may be live.
    void finish() { setDown(); }
};

// A layer of frames frames: for float32 a mix of three sines and noise near
// full scale, with some samples beyond +-1; for integers full-range noise
// with the extreme values included. Deterministic in seed.
hostsim::LayerAudio makeLayer(SampleType format, double sampleRate, int channels, int32_t frames,
                              uint64_t seed);

// The reference output of the renders a report records, each span's run
// starting from a fresh state: the layer's size, poison where nothing was
// rendered. Valid for runs that start without a kept state.
std::vector<unsigned char> replayReference(const EffectInstance& effect,
                                           const hostsim::LayerAudio& layer,
                                           const hostsim::RenderReport& report);

// Index of the first sample where two outputs of a layer differ (compared
// bit for bit), or -1 when they are equal.
int64_t firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                        int bytesPerSample);

// The samples of an output as doubles, in the effect's own scale.
std::vector<double> asDoubles(SampleType format, const std::vector<unsigned char>& bytes);

}  // namespace audiotest
