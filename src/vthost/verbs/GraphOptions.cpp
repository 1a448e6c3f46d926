/*
 * Describes the graph verb's command line and fills a GraphRequest from it. Option handlers write
 * into the request by reference during parsing; afterwards the positionals are split into plug-in
 * and output, and the output's name together with the --as value decides the kind of file. The
 * same definition, built over a throwaway request, serves the time limit and the help, so the
 * values a request starts with are also the defaults.
 */
#include "vthost/verbs/GraphOptions.h"

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/cli/SharedOptions.h"

namespace vthost {

namespace {

// Turns the macro into a constant, so the texts below can choose their wording with ordinary
// expressions instead of preprocessor branches.
constexpr bool kWritesPng = VTHOST_HAVE_PNG != 0;

// Matches the lower-case names exactly; any other name gives nullopt, which parseGraphOptions
// turns into a usage error.
std::optional<GraphOutputKind> outputKindNamed(const std::string& name)
{
    if (name == "png") return GraphOutputKind::Png;
    if (name == "svg") return GraphOutputKind::Svg;
    if (name == "json") return GraphOutputKind::Json;
    return std::nullopt;
}

// "R,G,B,A", each a number from 0 to 1.
bool parseColour(const std::string& text, CanvasColour* colour)
{
    // Collected here first and copied to *colour only when all four have passed, so a refused text
    // leaves the theme as it was.
    float channels[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // The first three numbers must be followed by a comma and the fourth must not, which
        // catches too few and too many alike: "1,0,0" fails at i = 2 and "1,0,0,1,0" at i = 3.
        if ((i < 3) != (comma != std::string::npos)) return false;
        // For the fourth number comma is npos, and the huge count that results is cut to the end
        // of the text by substr. After a trailing comma, as in "1,0,0,", start equals the length,
        // which substr allows and answers with an empty piece.
        const auto value = parseFiniteNumber(std::string_view(text).substr(start, comma - start));
        if (!value || *value < 0.0 || *value > 1.0) return false;
        channels[i] = float(*value);
        start = comma + 1;
    }
    *colour = CanvasColour{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

// The handlers keep references to request and as, so both must outlive the returned line. The --as
// value is kept apart from the request because the kind can be settled only once the output name
// is known.
CommandLine graphCommandLine(GraphRequest& request, std::string& as)
{
    CommandLine line("graph", kWritesPng ? "vthost graph [PLUGIN] OUT.png|OUT.svg|OUT.json|- [options]"
                                         : "vthost graph [PLUGIN] OUT.svg|OUT.json|- [options]");
    line.describe(std::string("Sends the draw request of the effect-controls panel for the plug-in's\n"
                              "custom control as the host does (GlobalSetup, ParamsSetup, SequenceSetup,\n"
                              "Event, SequenceSetdown, GlobalSetdown) and writes what was drawn: a ") +
                  (kWritesPng ? "PNG\nor SVG" : "SVG") +
                  " picture of the control over the panel's background, or with .json\n"
                  "the drawing operations in order, positions relative to the control's\n"
                  "top-left corner." +
                  (kWritesPng ? "" : " This build has no PNG (cairo): .png is refused."));
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");

    addParamOptions(line, request.params);
    addAtOption(line, request.seconds, "the time whose parameter values are drawn");
    line.add({"--theme-colour", "R,G,B,A", "the overlay theme's foreground colour, each 0 to 1",
              "R,G,B,A, each from 0 to 1"},
             [&request](const std::string& value) {
                 return parseColour(value, &request.theme.foreground) ? std::string()
                                                                      : "--theme-colour needs R,G,B,A, each from 0 to 1";
             });
    line.add({"--stroke", "W", "the overlay theme's stroke width (1)", "a width of 0 or more"},
             [&request](const std::string& value) {
                 const auto width = parseFiniteNumber(value);
                 // The empty case is tested first, since *width may not be read without a value.
                 // Zero is a valid width.
                 if (!width || *width < 0.0) return std::string("--stroke needs a width of 0 or more");
                 request.theme.strokeWidth = float(*width);
                 return std::string();
             });
    line.add({"--scale", "1|2", "device pixels per panel pixel of a picture (1)", "1 or 2"},
             [&request](const std::string& value) {
                 // Compares the text and not a number, so "2.0" is refused.
                 if (value != "1" && value != "2") return std::string("--scale needs 1 or 2");
                 request.scale = value == "1" ? 1 : 2;
                 return std::string();
             });
    addVerbTimeoutOption(line, request.timeoutSeconds, request.timeoutSeconds);
    addAsOption(line, as, "png|svg|json");
    line.note("OUT is written only when the plug-in drew without fault.");
    std::vector<ExitStatus> exits = {ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary,
                                     ExitMalformed, ExitNoRegistration, ExitMissingExport, ExitLoadFailed,
                                     ExitCommandFailed, ExitHostRulesBroken, ExitFileUnwritable, ExitPluginEnded};
    // drawGraph returns this status only in a build without PNG, so other builds do not list it.
    if (!kWritesPng) exits.push_back(ExitUnsupportedAudio);
    line.exits(exits);
    return line;
}

}  // namespace

std::optional<int> parseGraphOptions(const Arguments& args, GraphRequest& request)
{
    std::string as;
    const CommandLine line = graphCommandLine(request, as);
    std::vector<std::string> positional;
    if (const std::optional<int> answered = parseOrAnswer(line, args, positional)) return answered;
    const auto usage = [&](const std::string& message) { return reportUsage(line.verb(), message); };
    if (positional.empty()) return usage("no output file given");
    if (positional.size() > 2) return usage("expected [PLUGIN] OUT, not " + std::to_string(positional.size()) + " files");
    // The last name is always the output. A single name is therefore the output, as in "vthost
    // graph bands.svg", and the plug-in falls back to the default path; with two names the first
    // is the plug-in.
    request.output = positional.back();
    request.plugin = positional.size() == 2 ? positional.front() : hostsim::defaultPluginPath().string();
    std::string error;
    // The error text is tested before the name is looked up, so its specific message wins over the
    // general one about extensions.
    const std::string name = outputKindName(request.output, as, error);
    if (!error.empty()) return usage(error);
    const auto kind = outputKindNamed(name);
    if (!kind) return usage(request.output + ": the output's extension must be .png, .svg or .json");
    request.kind = *kind;
    return std::nullopt;
}

// Runs the full option parse on a throwaway request to learn --timeout before the verb itself
// runs: 60 when it is absent, 0.0 when the parse ends in anything but Ok. Missing or surplus file
// names are not noticed here; parseGraphOptions reports them.
double graphTimeout(const Arguments& args)
{
    GraphRequest request;
    std::string as;
    std::vector<std::string> files;
    std::string error;
    return graphCommandLine(request, as).parse(args, files, error) == CommandLine::Parsed::Ok ? request.timeoutSeconds
                                                                                          : 0.0;
}

// Needs a request and an as string only because the handlers must refer to something; no arguments
// are parsed.
std::string graphHelp()
{
    GraphRequest unused;
    std::string as;
    return graphCommandLine(unused, as).help();
}

}  // namespace vthost
