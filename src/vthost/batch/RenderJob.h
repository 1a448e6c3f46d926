// One job of a batch run as `vthost render` runs: vthost started again with
// the job's render command line, in a process of its own, its report
// discarded and its standard error kept for the error line; stopped at the
// time limit and started again up to the retries, unless it was refused as
// a bad command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vthost/batch/BatchManifest.h"

namespace vthost::batch {

struct JobCommand {
    std::filesystem::path executable;  // the vthost to start
    std::filesystem::path plugin;      // "" for the plug-in beside it
    double timeoutSeconds = 0.0;       // per attempt; 0: no limit
    int retries = 0;                   // attempts after a failed one
    std::filesystem::path scratch;     // a folder for the children's standard error
};

struct JobOutcome {
    int exitStatus = 0;
    std::string error;  // the one error line of the last attempt, "" when ok
    int attempts = 0;
    // The last attempt was ended by an interrupt or termination (this
    // signal) sent from outside: the batch stops too.
    int stoppedBy = 0;
};

// The arguments after vthost's path: "render", the job's options,
// "--no-progress", "--" and [PLUGIN] IN OUT.
std::vector<std::string> renderArguments(const BatchJob& job, const std::filesystem::path& plugin);

JobOutcome runRenderJob(const BatchJob& job, const JobCommand& command);

}  // namespace vthost::batch
