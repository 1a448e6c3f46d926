// `vthost render --batch`: the manifest's jobs of this shard, several at
// once, each in a process of its own; one progress bar, one log line per
// job as it ends, a summary. A failed job never stops the others.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "vthost/batch/Shard.h"

namespace vthost::batch {

struct BatchSettings {
    std::filesystem::path manifest;
    std::filesystem::path executable;  // the vthost each job starts
    std::filesystem::path plugin;      // "" for the plug-in beside vthost
    std::filesystem::path pluginFile;  // the file the content key hashes
    std::size_t parallel = 0;          // jobs at once; 0: the cores this process may use
    double timeoutSeconds = 0.0;       // per attempt; 0: no limit
    int retries = 0;
    std::optional<Shard> shard;        // --shard; none: from the environment
    std::filesystem::path log;         // "" for no log
    bool resume = false;               // skip the jobs the log says are done and unchanged
    bool progress = false;             // draw the batch's progress bar
    double progressDelaySeconds = 0.5;
};

// Runs the batch; the summary goes to report, each failed job's error line
// to stderr. Returns 0 when every job ran (or was skipped) ok, else the
// exit status that says why.
int runBatch(const BatchSettings& settings, const Environment& environment, std::FILE* report);

}  // namespace vthost::batch
