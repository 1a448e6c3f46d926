// The command line of `vthost diff A B [options]` and its help.
#pragma once

#include <optional>
#include <string>

#include "vthost/cli/Verb.h"

namespace vthost {

struct DiffOptions {
    std::string a, b;
    std::optional<std::string> out;
    std::optional<double> toleranceDb;  // none: only identical files pass
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseDiffOptions(const Arguments& args, DiffOptions& options);
// vthost diff --help.
std::string diffHelp();

}  // namespace vthost
