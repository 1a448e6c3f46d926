// The command line of `vthost preview [PLUGIN] [IN] [options]` and its help.
#pragma once

#include <optional>
#include <string>

#include "vthost/cli/Verb.h"

namespace vthost {

struct PreviewOptions {
    std::string plugin;
    std::string input;
    int port = 0;
    bool open = false;
    double timeout = 60.0;
    double maxUploadMiB = 64.0;
};

// Reads the command line into options; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parsePreviewOptions(const Arguments& args, PreviewOptions& options);
// vthost preview --help.
std::string previewHelp();

}  // namespace vthost
