// An equalizer of the validator's own, written from the effect's
// documented behaviour, to check what the plug-in renders: each band's
// peaking section designed and run in long double, while the parameter
// trajectories and the moments of design follow the documented double
// arithmetic (a band's values step by (end - start) * (1 / duration) per
// frame; a moving band is designed at every frame, a steady one when the
// run first has it on). Outputs are compared allowing for rounding only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/ParamSet.h"
#include "hostsim/RenderDriver.h"
#include "vthost/validate/harness/Case.h"
#include "vthost/validate/harness/CaseSeed.h"
#include "vthost/validate/oracles/EffectFacts.h"

namespace vthost::validate {

struct BandValues {
    bool on = false;
    double frequency = 1000.0;
    double bandwidth = 20.0;
    double boostCut = 0.0;
};
using Bands = std::array<BandValues, facts::kBandCount>;

// Random values within the declared ranges; each band on with onChance.
Bands randomBands(Random& random, double onChance);

// A band's values as the host keeps them for an instance: constant, keyframes dropped.
void setBand(hostsim::ParamSet& params, int band, const BandValues& values);
// Every band's values at a time (seconds).
Bands bandsAt(const hostsim::ParamSet& params, double seconds);

// One AudioRender as the reference replays it.
struct RenderStep {
    int32_t inStart;
    int32_t inDuration;
    int32_t outStart;
};
// One run (AudioSetup to AudioSetdown) that starts from silence.
using RunSteps = std::vector<RenderStep>;

// The runs of a report, one per span, each with the renders it sent.
std::vector<RunSteps> runsOf(const hostsim::RenderReport& report);

// What the reference computed for a layer: a value per output sample where
// some run wrote it (later runs win), in the effect's scale.
struct ReferenceOutput {
    std::vector<long double> samples;
    std::vector<bool> written;
};

// The whole layer as one run of one render from its first sample.
std::vector<RunSteps> wholeLayerRun(const hostsim::LayerAudio& layer);

// Forgets the reference's values outside the output spans of report.
void keepOnlyRendered(ReferenceOutput& reference, const hostsim::RenderReport& report);

// Replays runs over layer with the parameters as the host delivers them to
// each render (its start and end at sample / rate seconds).
ReferenceOutput referenceReplay(const hostsim::ParamSet& params, const hostsim::LayerAudio& layer,
                                const std::vector<RunSteps>& runs);

// Fails the case, naming what, where output (a layer-sized render of layer's
// format) differs from the reference by more than rounding: float32 by
// about an ulp, integers by one step. Returns the number of samples that differ.
int64_t compareWithReference(CaseContext& context, const hostsim::LayerAudio& layer,
                             const std::vector<unsigned char>& output, const ReferenceOutput& reference,
                             const std::string& what);

// One band's peaking section, (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
// designed in long double at normalised frequency min(top, f) / top.
struct PeakSection {
    long double b0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
};
PeakSection designPeak(double topFrequency, double frequency, double bandwidth, double boostCut);
// Its magnitude at the digital frequency w (radians per sample).
long double magnitudeAt(const PeakSection& section, long double w);

// The magnitude of one band's peaking section at frequency Hz for a layer
// at sampleRate, in long double: the gain a steady sine there comes out with.
long double bandGain(const BandValues& band, double sampleRate, double frequency);

}  // namespace vthost::validate
