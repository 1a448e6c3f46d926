// Runs validation cases against a plug-in: selects them by name or group,
// runs each one in a child process of its own with a time limit (so that a
// crash, an exit or an endless loop fails that case instead of ending the
// run), and adds up the results.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

class PluginUnderTest;

struct CaseReport {
    const CaseDefinition* definition;
    CaseResult result;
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
};

// A case's time limit unless --timeout says otherwise, in seconds.
inline constexpr double kDefaultCaseTimeout = 300.0;

struct Isolation {
    bool enabled = true;                      // each case in a process of its own
    double timeoutSeconds = kDefaultCaseTimeout;  // per case (the soak adds its audio's length); 0: none
    // Windows, where a case's process is vthost started again: the vthost
    // to start (empty: this executable).
    std::filesystem::path executable;
};

// The cases a list of names selects, in table order: a case's full name,
// or a group's name ("audio"). Empty: all. Names that select nothing go
// to *unknown.
std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                               std::vector<std::string>* unknown);

// Runs one case in this process. An exception from the validator's own code
// fails the case; a case that needs what the plug-in cannot give is skipped.
CaseResult runCase(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings);

// Whether runCases can run a case in a child process here.
bool isolationAvailable();

// The check that the library loads and both entry points resolve, run in a
// process of its own before the cases that need them; when it fails it is
// reported as a case, and those cases are not run.
const CaseDefinition& loadCheck();

// Runs the cases in order, each in a child process when isolation is
// enabled (otherwise in this process); onDone is called after each.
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
