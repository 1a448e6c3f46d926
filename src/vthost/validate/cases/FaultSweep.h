// The whole session that the fault sweeps repeat: global setup, About,
// parameters, an instance's sequence setup, runs of renders at quality 0
// and 1 (playback and seeks), a draw, a second instance made by its first
// draw request, flatten, resetup and the setdowns. Each repetition carries
// one host fault; every command it hits must answer the documented error
// and message, nothing may leak, and the instance must go on working.
//
// A transient fault (the n-th newHandle or lockHandle, one drawing call)
// hits once: the failed step is sent again and the session must end with
// the same audio and graph as without the fault. A persistent one (every
// newHandle or lockHandle from the n-th on, a missing suite, no broker)
// stays until the session ends; then it is taken away and a new instance
// must render and draw as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/HandleTable.h"
#include "hostsim/drawing/DrawingFaults.h"
#include "vthost/validate/harness/Case.h"
#include "vthost/validate/oracles/DrawFaults.h"
#include "vthost/validate/oracles/GraphChecks.h"

namespace vthost::validate {

struct SweepFault {
    enum class Kind { None, NewHandle, LockHandle, MissingSuite, NoBroker, DrawingCall };
    Kind kind = Kind::None;
    uint64_t n = 0;                                  // NewHandle, LockHandle: the call that fails first
    hostsim::FaultMode mode = hostsim::FaultMode::Once;
    std::string suite;                               // MissingSuite
    int32_t version = 0;
    DrawFaultPlan draw{};                            // DrawingCall

    bool persistent() const;
    // "newHandle 12 failing", "every lockHandle from 3 on failing", ...
    std::string describe() const;
};

// What a session produced: the layer rendered at quality 0 and 1, and the
// first instance's graph; and what it asked of the host.
struct SessionOutcome {
    std::vector<unsigned char> quality0;
    std::vector<unsigned char> quality1;
    Picture picture;
    std::vector<hostsim::drawing::Operation> drawOperations;  // of the first instance's draw
    std::vector<bool> restores;  // per quality 1 span: whether its input started at a kept state
    uint64_t newHandles = 0;
    uint64_t lockHandles = 0;
    int64_t faultsHit = 0;  // commands a fault made fail
    bool clean = false;     // every expectation held
};

// Runs the session with fault; baseline is the same session without one
// (null when this run is the baseline). Fails the case for every
// expectation broken.
SessionOutcome runFaultSession(CaseContext& context, const SweepFault& fault, const SessionOutcome* baseline);

}  // namespace vthost::validate
