// The command line of `vthost info [PLUGIN] [options]` and its help.
#pragma once

#include <optional>
#include <string>

#include "vthost/cli/Verb.h"

namespace vthost {

struct InfoOptions {
    std::string plugin;  // "" for the plug-in beside vthost
    double timeoutSeconds = 60.0;
    bool json = false;  // --json: one JSON object in place of the text
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseInfoOptions(const Arguments& args, InfoOptions& options);
// The verb's time limit (Verb::timeout).
double infoTimeout(const Arguments& args);
// vthost info --help.
std::string infoHelp();

}  // namespace vthost
