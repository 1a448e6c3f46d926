// Runs validation cases against a plug-in: each one in a child process of
// its own with a time limit (CaseProcess), several at once when asked, and
// adds up the results in the order the cases were planned.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vthost/validate/harness/Case.h"
#include "vthost/validate/harness/CaseSelection.h"

namespace vthost::validate {

class PluginUnderTest;

struct CaseReport {
    const CaseDefinition* definition;
    CaseResult result;
    double seconds = 0.0;  // wall time from its start to its end
    uint64_t seed = 1;     // the seed of its round (Settings::seed)
};

struct RunSummary {
    std::vector<CaseReport> cases;
    Figures figures;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    int warnings = 0;
    // Cases not run because the plug-in cannot be loaded here: it failed
    // the load check, or it is another platform's.
    int notRun = 0;
    // The interrupt that stopped the run (SIGINT: 2), 0 for none; the cases
    // under way then and after it are not reported.
    int interruptSignal = 0;
    double seconds = 0.0;  // the run's wall time
};

// A case's time limit unless --timeout says otherwise, in seconds.
inline constexpr double kDefaultCaseTimeout = 300.0;

struct Isolation {
    bool enabled = true;                      // each case in a process of its own
    double timeoutSeconds = kDefaultCaseTimeout;  // per case (the soak adds its audio's length); 0: none
    // Case processes at once. Cases that measure time run with no other.
    int jobs = 1;
    // Windows, where a case's process is vthost started again: the vthost
    // to start (empty: this executable).
    std::filesystem::path executable;
};

// Runs one case in this process. An exception from the validator's own code
// fails the case; a case that needs what the plug-in cannot give is skipped.
CaseResult runCase(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings);

// Whether runCases can run a case in a child process here.
bool isolationAvailable();

// The check that the library loads and both entry points resolve, run in a
// process of its own before the cases that need them; when it fails it is
// reported as a case, and those cases are not run.
const CaseDefinition& loadCheck();

// Whether a case measures time, so that it runs with no other beside it.
bool measuresTime(const CaseDefinition& definition);

// Runs the planned cases, each in a child process when isolation is
// enabled (otherwise in this process, one at a time); onDone is called
// after each, in plan order. Each case runs with settings, its round's seed
// in place of settings.seed. An interrupt (InterruptRelay) stops the run.
// Once a case has given no answer in its time limit in a command, the
// cases that send that command are not run (reported as skipped, saying
// why); once two have where the command is unknown, no further case that
// runs the plug-in's code is.
RunSummary runPlan(const std::vector<PlannedCase>& plan, const PluginUnderTest& plugin, const Settings& settings,
                    const Isolation& isolation, const std::function<void(const CaseReport&)>& onDone = {});
// The cases once each, in order, with settings.seed.
RunSummary runCases(const std::vector<const CaseDefinition*>& cases, const PluginUnderTest& plugin,
                    const Settings& settings, const Isolation& isolation,
                    const std::function<void(const CaseReport&)>& onDone = {});

// Where a case's process is vthost started again: the arguments after
// "vthost validate" that run one case, and what that process does with
// them (run the case, report its result; returns the exit status).
inline constexpr char kCaseProcessOption[] = "--case-process";
std::vector<std::string> caseProcessArguments(const CaseDefinition& definition, const PluginUnderTest& plugin,
                                              const Settings& settings);
int runCaseProcess(const std::string& encoded);

}  // namespace vthost::validate
