// The parameters a user can set, as the plug-in declares them in
// ParamsSetup: read in a child process (the plug-in's code never runs in the
// server's), one entry per parameter that has a --set name.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vthost::preview {

// {"params": [{"name": "band1.enabled", "label": ..., "kind": "switch" or
// "number", ...}, ...]}, or an error line (ok false) saying why not.
struct Declarations {
    bool ok = false;
    int status = 0;  // an ExitStatus when not ok
    std::string error;
    nlohmann::json json;
};

Declarations readDeclarations(const std::filesystem::path& plugin, double timeoutSeconds);

}  // namespace vthost::preview
