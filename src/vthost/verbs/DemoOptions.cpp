/*
 * Declares the demo verb's command line in one place and uses it to run the verb, to find its time
 * limit and to print its help. The option handlers write through a reference into a DemoOptions,
 * which must therefore outlive the CommandLine built over it. The values that object starts with
 * are also the defaults the help shows.
 */
#include "vthost/verbs/DemoOptions.h"

#include <vector>

#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/SharedOptions.h"

namespace vthost {

namespace {

CommandLine demoCommandLine(DemoOptions& options)
{
    CommandLine line("demo", "vthost demo [PLUGIN] [--out DIR] [options]");
    // This text repeats figures set in runDemo and kDemoSettings, such as quality 1 and 500 Hz to
    // 8000 Hz, so a change there needs one here.
    line.describe(
        "Makes ten seconds of stereo test audio at 44100 Hz (pink-ish noise under a\n"
        "logarithmic sine sweep), writes it to DIR/demo-input.wav, renders it through\n"
        "the plug-in as a host playing the layer does (quality 1, one AudioSetup per\n"
        "video frame at 30 fps) with the default settings and band 2 switched on,\n"
        "its frequency keyframed from 500 Hz to 8000 Hz, writes the result to\n"
        "DIR/demo-output.wav, and the plug-in's graph of the bands at 5 s, as\n"
        "vthost graph draws it, to DIR/demo-graph.png.");
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");
    line.add({"--out", "DIR", "the folder the files are written to (" + options.directory.string() + ")",
              "a directory"},
             [&options](const std::string& value) {
                 options.directory = value;
                 return std::string();
             });
    addVerbTimeoutOption(line, options.timeoutSeconds, options.timeoutSeconds);
    std::vector<ExitStatus> exits = {ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary,
                                     ExitMalformed, ExitNoRegistration, ExitMissingExport, ExitLoadFailed,
                                     ExitCommandFailed, ExitHostRulesBroken, ExitFileUnwritable, ExitPluginEnded};
    // Without PNG support drawGraph answers with this status, and the demo always asks for a PNG.
    if (VTHOST_HAVE_PNG == 0) exits.push_back(ExitUnsupportedAudio);
    line.exits(exits);
    return line;
}

}  // namespace

std::optional<int> parseDemoOptions(const Arguments& args, DemoOptions& options)
{
    const CommandLine line = demoCommandLine(options);
    std::vector<std::string> positional;
    if (const std::optional<int> answered = parseOrAnswer(line, args, positional)) return answered;
    if (positional.size() > 1) return reportUsage(line.verb(), "one plug-in at a time");
    // With no name given, plugin stays "" and runDemo puts the default path in its place.
    if (!positional.empty()) options.plugin = positional.front();
    return std::nullopt;
}

// Parses into a throwaway object just for --timeout: 300 when the option is absent, and 0.0 when
// the parse ends in anything but Ok. The number of plug-ins is left for parseDemoOptions to check.
double demoTimeout(const Arguments& args)
{
    DemoOptions options;
    std::vector<std::string> files;
    std::string error;
    return demoCommandLine(options).parse(args, files, error) == CommandLine::Parsed::Ok ? options.timeoutSeconds : 0.0;
}

std::string demoHelp()
{
    DemoOptions unused;
    return demoCommandLine(unused).help();
}

}  // namespace vthost
