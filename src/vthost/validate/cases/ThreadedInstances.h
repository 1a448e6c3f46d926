// Instances of the effect run at once on threads of their own, as a host may
// send different instances' commands: each instance on a hostsim Host of its
// own (a Host and its sessions belong to one thread at a time), its commands
// in order on its thread: GlobalSetup, ParamsSetup, SequenceSetup, renders of
// two layers of different formats by several plans with a draw request after
// each, and the setdowns. The same script run alone must give the same
// outputs, bit for bit, and the same pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "veltrane/VeltraneHost.h"
#include "vthost/validate/oracles/GraphChecks.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

struct LayerRenders {
    hostsim::LayerAudio layer;
    std::vector<hostsim::RenderPlan> plans;
};

struct InstanceScript {
    Bands bands;
    std::vector<LayerRenders> layers;
    int32_t drawLeft = 0;  // the graph control's corner for every draw
    int32_t drawTop = 0;
};

struct InstanceRun {
    std::vector<std::vector<unsigned char>> outputs;  // one per plan, layer after layer
    std::vector<Picture> pictures;                    // one draw after each plan
    std::vector<std::string> problems;                // answers, host rules, leftovers
    int64_t commands = 0;
    uint64_t handlesMoved = 0;
    double audioSeconds = 0.0;
};

// Instance index's script: two layers, each of its own format, rate and
// channel count, band settings, plans for each (quality 0 by video frames,
// quality 1 by seeks that use the kept states, pass-through) and a draw
// position. Deterministic in seed.
InstanceScript instanceScript(int index, uint64_t seed, bool quick);

// The script's whole life on a Host of its own, on the calling thread.
InstanceRun runInstance(FilterMainFn entry, const InstanceScript& script, bool movingHandles);

// Every script on a thread of its own, all started together.
std::vector<InstanceRun> runTogether(FilterMainFn entry, const std::vector<InstanceScript>& scripts,
                                     bool movingHandles);

// Where a run differs from the same script run alone, one line each; empty when nowhere.
std::vector<std::string> differences(const InstanceScript& script, const InstanceRun& alone,
                                     const InstanceRun& together);

}  // namespace vthost::validate
