// A validation case in a process of its own, so that a crash, an exit or an
// endless loop fails that case instead of ending the run: started, watched
// a slice at a time (so that a run can watch several), and its result, or
// how its process ended without one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vthost/child/ChildProcess.h"
#include "vthost/validate/harness/CaseRunner.h"

namespace vthost::validate {

class CaseProcess {
public:
    // Starts definition's case; limitSeconds 0: no limit.
    CaseProcess(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings,
                const Isolation& isolation, double limitSeconds);
    CaseProcess(const CaseProcess&) = delete;
    CaseProcess& operator=(const CaseProcess&) = delete;

    // Waits at most sliceMs; true once the process has ended.
    bool poll(int sliceMs);
    // Once poll is true: the case's result, or a failure saying how its
    // process ended without one.
    const CaseResult& result() const { return result_; }
    // How the process ended (Exited 0 with the verdict when it answered).
    const ChildEnd& end() const { return end_; }
    // Once ended: whether it was stopped at its time limit, and the command
    // it was in then (hostsim::kNoCommand: unknown).
    bool timedOut() const { return end_.kind == ChildEnd::Kind::TimedOut; }
    int32_t hungIn() const;

private:
    ChildProcess child_;
    double limit_;
    bool done_ = false;
    ChildEnd end_;
    CaseResult result_;
};

// The bit of Settings::blockedCommands for command; 0 for one it cannot hold.
uint64_t commandBit(int32_t command);

}  // namespace vthost::validate
