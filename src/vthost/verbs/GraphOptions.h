// The command line of `vthost graph [PLUGIN] OUT [options]` and its help.
#pragma once

#include <optional>
#include <string>

#include "vthost/cli/Verb.h"
#include "vthost/verbs/GraphCommand.h"

namespace vthost {

// Reads the command line into request; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseGraphOptions(const Arguments& args, GraphRequest& request);
// The verb's time limit (Verb::timeout).
double graphTimeout(const Arguments& args);
// vthost graph --help.
std::string graphHelp();

}  // namespace vthost
