// The command line that runs one case again exactly as a run ran it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vthost/validate/harness/Case.h"

namespace vthost::validate {

struct ReplayOptions {
    std::string plugin;            // as the run named it
    bool hoursGiven = false;       // --hours was given: the replay repeats it
    double timeoutSeconds = -1.0;  // --timeout as given; below 0: not given
};

// "vthost validate PLUGIN --seed N [--quick] ... --only NAME"; seed is the
// seed of the round the case ran in. The load check is no case of its own
// (any case that loads repeats it): its replay names no case.
std::string replayCommand(const ReplayOptions& options, const Settings& settings, uint64_t seed,
                          std::string_view caseName);

}  // namespace vthost::validate
