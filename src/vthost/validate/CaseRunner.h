// Runs validation cases against a plug-in: selects them by name or group,
// runs each one (in a child process of its own where the platform allows,
// so that a crash fails that case instead of ending the run), and adds up
// the results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vthost/validate/Case.h"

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

// Runs the cases in order, each in a child process when isolate is set and
// isolation is available (otherwise in this process); onDone is called after each.
RunSummary runCases(const std::vector<const CaseDefinition*>& cases, const PluginUnderTest& plugin,
                    const Settings& settings, bool isolate,
                    const std::function<void(const CaseReport&)>& onDone = {});

}  // namespace vthost::validate
