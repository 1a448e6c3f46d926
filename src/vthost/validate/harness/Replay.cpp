/*
 * Builds the line piece by piece, adding an option only where the run's options or settings call
 * for it, with the case name last.
 */
#include "vthost/validate/harness/Replay.h"

#include <cstdio>

#include "vthost/validate/harness/CaseRunner.h"

namespace vthost::validate {

std::string replayCommand(const ReplayOptions& options, const Settings& settings, uint64_t seed,
                          std::string_view caseName)
{
    std::string line = "vthost validate " + options.plugin + " --seed " + std::to_string(seed);
    if (settings.quick) line += " --quick";
    if (settings.movingHandles) line += " --moving-handles";
    if (options.hoursGiven) line += " --hours " + std::to_string(settings.soakHours);
    // Zero counts as given and is repeated as "--timeout 0"; %g writes 2.5 as "2.5" and 30 as
    // "30".
    if (options.timeoutSeconds >= 0.0) {
        char text[32];
        std::snprintf(text, sizeof text, " --timeout %g", options.timeoutSeconds);
        line += text;
    }
    return caseName == loadCheck().name ? line : line + " --only " + std::string(caseName);
}

}  // namespace vthost::validate
