/*
 * Describes the options of info once and uses that description to parse the command line, to find
 * the time limit and to write the help, so the three cannot drift apart. Each caller passes an
 * InfoOptions that the description is bound to, and parsing writes the values into it.
 */
#include "vthost/verbs/InfoOptions.h"

#include <vector>

#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/SharedOptions.h"

namespace vthost {

namespace {

// The returned line keeps a reference to options in its --json action, so options must outlive it.
CommandLine infoCommandLine(InfoOptions& options)
{
    CommandLine line("info", "vthost info [PLUGIN] [options]");
    line.describe(
        "Prints the plug-in's registration resource, read from the file without\n"
        "loading it, and its exports and imports. A library of this platform is\n"
        "then loaded: vthost prints the registration received through\n"
        "PluginDataEntryFunction, sends GlobalSetup, About, ParamsSetup and\n"
        "GlobalSetdown, and prints the About text and the declared parameters.");
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");
    line.addFlag({"--json", nullptr,
                  "print one JSON object instead: plugin, file, version_resource,\n"
                  "registration (resource, entry_function), exports, imports,\n"
                  "effect_version, about, parameters (each with its set_name,\n"
                  "the name --set and --key take), loaded and problems"},
                 [&options] { options.json = true; });
    addVerbTimeoutOption(line, options.timeoutSeconds, options.timeoutSeconds);
    line.exits({ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary, ExitMalformed,
                ExitNoRegistration, ExitMissingExport, ExitLoadFailed, ExitCommandFailed, ExitHostRulesBroken,
                ExitPluginEnded});
    return line;
}

}  // namespace

std::optional<int> parseInfoOptions(const Arguments& args, InfoOptions& options)
{
    const CommandLine line = infoCommandLine(options);
    std::vector<std::string> positional;
    if (const std::optional<int> answered = parseOrAnswer(line, args, positional)) return answered;
    // No positional argument is allowed: plugin then stays "", which stands for the default
    // plug-in.
    if (positional.size() > 1) return reportUsage(line.verb(), "one plug-in at a time");
    if (!positional.empty()) options.plugin = positional.front();
    return std::nullopt;
}

// Parses into throwaway variables and reports no error; a command line that does not parse to Ok
// gives 0.0. Otherwise the result is the 60.0 of InfoOptions unless the option changed it.
double infoTimeout(const Arguments& args)
{
    InfoOptions options;
    std::vector<std::string> files;
    std::string error;
    return infoCommandLine(options).parse(args, files, error) == CommandLine::Parsed::Ok ? options.timeoutSeconds : 0.0;
}

// The description needs an object to bind to, but nothing is parsed here, so it is never filled.
std::string infoHelp()
{
    InfoOptions unused;
    return infoCommandLine(unused).help();
}

}  // namespace vthost
