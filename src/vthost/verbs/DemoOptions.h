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
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseDemoOptions(const Arguments& args, DemoOptions& options);
// vthost demo --help.
std::string demoHelp();

}  // namespace vthost
