// The options several verbs take, each defined here once: its spelling, its
// help, what it accepts and how a refusal is worded.
#pragma once

#include <string>

#include "vthost/cli/CommandLine.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/cli/ProgressBar.h"

namespace vthost {

// --set and --key, into params, in the order written.
void addParamOptions(CommandLine& line, ParamOptions& params);

// --at SECONDS: the time whose settings (as the keyframes give them) are used.
void addAtOption(CommandLine& line, double& seconds, const char* what);

// --timeout SECONDS, 0 for no limit: what comes to an end at it is the
// verb's to say (appliesTo); defaultSeconds is in the help.
void addTimeoutOption(CommandLine& line, double& seconds, const std::string& appliesTo, double defaultSeconds);

// --report FILE.json: what the verb's summary says, written as JSON (what:
// when it is written). The option and its taker, for a verb to add.
OptionSpec reportOption(const std::string& what);
TakeValue takeReport(std::string& path);

// --progress and --no-progress: when the verb's progress bar shows.
void addProgressOptions(CommandLine& line, ProgressDisplay& display);

// --timeout for a verb that runs the plug-in: a plug-in still at work then
// is stopped, the verb exits 14 naming the command and writes nothing.
void addVerbTimeoutOption(CommandLine& line, double& seconds, double defaultSeconds);

// --as KIND, KIND one of kinds ("png|svg|json"): what OUT is written as.
// Needed when OUT is "-" (the standard output); a named OUT must then have
// the same kind by its extension.
void addAsOption(CommandLine& line, std::string& kind, const char* kinds);
// OUT's kind: as when given, else the extension's (lowercase, no dot); ""
// with one line in error for "-" without --as or an extension that --as
// contradicts.
std::string outputKindName(const std::string& output, const std::string& as, std::string& error);

// The most --timeout takes, in seconds.
inline constexpr double kMostTimeoutSeconds = 1e6;

}  // namespace vthost
