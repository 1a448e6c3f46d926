// The command line of `vthost validate [PLUGIN] [options]` and its help.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vthost/cli/Verb.h"
#include "vthost/validate/harness/Case.h"
#include "vthost/validate/harness/CaseRunner.h"

namespace vthost {

struct ValidateOptions {
    std::string plugin;  // as written; "" for the plug-in beside vthost
    validate::Settings settings;
    validate::Isolation isolation;
    std::vector<std::string> only;
    std::vector<std::string> skip;
    int rounds = 1;        // --repeat
    bool shuffle = false;
    std::filesystem::path report;  // --report; empty: none
    bool list = false;
    bool inProcess = false;
    bool hoursGiven = false;
    bool timeoutGiven = false;
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseValidateOptions(const Arguments& args, ValidateOptions& options);
// vthost validate --help.
std::string validateHelp();

}  // namespace vthost
