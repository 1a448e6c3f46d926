// The command line of `vthost demo [PLUGIN] [--out DIR]` and its help.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vthost/cli/Verb.h"

namespace vthost {

struct DemoOptions {
    std::string plugin;  // "" for the plug-in beside vthost
    std::filesystem::path directory = "vthost-demo";
    double timeoutSeconds = 300.0;
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseDemoOptions(const Arguments& args, DemoOptions& options);
// The verb's time limit (Verb::timeout).
double demoTimeout(const Arguments& args);
// vthost demo --help.
std::string demoHelp();

}  // namespace vthost
