// vthost graph: draws the plug-in's custom control as the host's
// effect-controls panel asks for it, and writes the picture (PNG or SVG) or
// the drawing operations it recorded (JSON).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "hostsim/drawing/RecordingJson.h"
#include "hostsim/drawing/RecordingSvg.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/GraphCommand.h"
#include "vthost/session/OpenPlugin.h"
#include "vthost/session/PanelDraw.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/output/OutputFile.h"
#include "vthost/output/SameFile.h"
#include "vthost/Verbs.h"
#if VTHOST_HAVE_PNG
#include "hostsim/drawing/RecordingPng.h"
#endif

namespace vthost {

namespace {

constexpr const char* kVerb = "graph";

// Where the panel puts the control; outputs are relative to its corner.
constexpr int32_t kControlLeft = 16;
constexpr int32_t kControlTop = 48;

void printGraphHelp()
{
    std::printf(
        "usage: vthost graph [PLUGIN] OUT.png|OUT.svg|OUT.json [options]\n"
        "\n"
        "Sends the draw request of the effect-controls panel for the plug-in's\n"
        "custom control as the host does (GlobalSetup, ParamsSetup, SequenceSetup,\n"
        "Event, SequenceSetdown, GlobalSetdown) and writes what was drawn: a PNG\n"
        "or SVG picture of the control over the panel's background, or with .json\n"
        "the drawing operations in order, positions relative to the control's\n"
        "top-left corner.\n"
        "\n"
        "PLUGIN defaults to %s beside vthost.\n"
        "\n"
        "options:\n"
        "%s"
        "  --at SECONDS                   the time whose parameter values are drawn (0)\n"
        "  --theme-colour R,G,B,A         the overlay theme's foreground colour, each 0 to 1\n"
        "  --stroke W                     the overlay theme's stroke width (1)\n"
        "  --scale 1|2                    device pixels per panel pixel of a picture (1)\n"
        "\n"
        "OUT is written only when the plug-in drew without fault.\n"
        "\n"
        "exit status: 0 ok, 2 bad arguments, 3 file unreadable, 4 not a library,\n"
        "5 damaged library or resource, 6 no registration resource, 7 missing\n"
        "export, 8 the library does not load, 9 the plug-in failed a command or\n"
        "did not serve the draw request, 10 the plug-in broke a host rule, 12 the\n"
        "output cannot be written, 14 the plug-in crashed or ended the process\n",
        hostsim::defaultPluginPath().filename().string().c_str(), kParamOptionsHelp);
}

std::optional<GraphOutputKind> outputKindOf(const std::string& path)
{
    const std::string extension = lowercaseExtension(path);
    if (extension == ".png") return GraphOutputKind::Png;
    if (extension == ".svg") return GraphOutputKind::Svg;
    if (extension == ".json") return GraphOutputKind::Json;
    return std::nullopt;
}

// "R,G,B,A", each a number from 0 to 1.
bool parseColour(const std::string& text, CanvasColour* colour)
{
    float channels[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return false;
        const auto value = parseFiniteNumber(std::string_view(text).substr(start, comma - start));
        if (!value || *value < 0.0 || *value > 1.0) return false;
        channels[i] = float(*value);
        start = comma + 1;
    }
    *colour = CanvasColour{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

int usage(const std::string& message) { return reportUsage(kVerb, message); }

// Reads the command line into request; nullopt to go on, else the exit
// status after the help or a one-line error.
std::optional<int> parseArguments(const Arguments& args, GraphRequest& request)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            printGraphHelp();
            return ExitOk;
        }
        std::string error;
        const OptionMatch match = request.params.take(args, i, error);
        if (match == OptionMatch::Bad) return usage(error);
        if (match == OptionMatch::Taken) continue;

        std::string value;
        if (const OptionValue at = takeOptionValue(args, i, "--at", value); at != OptionValue::NotThisOption) {
            const auto seconds = parseFiniteNumber(value);
            if (at == OptionValue::Missing || !seconds || *seconds < 0.0)
                return usage("--at needs a number of seconds from 0, the layer's start");
            request.seconds = *seconds;
        } else if (const OptionValue colour = takeOptionValue(args, i, "--theme-colour", value);
                   colour != OptionValue::NotThisOption) {
            if (colour == OptionValue::Missing || !parseColour(value, &request.theme.foreground))
                return usage("--theme-colour needs R,G,B,A, each from 0 to 1");
        } else if (const OptionValue stroke = takeOptionValue(args, i, "--stroke", value);
                   stroke != OptionValue::NotThisOption) {
            const auto width = parseFiniteNumber(value);
            if (stroke == OptionValue::Missing || !width || *width < 0.0)
                return usage("--stroke needs a width of 0 or more");
            request.theme.strokeWidth = float(*width);
        } else if (const OptionValue scale = takeOptionValue(args, i, "--scale", value);
                   scale != OptionValue::NotThisOption) {
            if (scale == OptionValue::Missing || (value != "1" && value != "2")) return usage("--scale needs 1 or 2");
            request.scale = value == "1" ? 1 : 2;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option \"" + arg + "\"");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) return usage("no output file given");
    if (positional.size() > 2) return usage("expected [PLUGIN] OUT, not " + std::to_string(positional.size()) + " files");
    request.output = positional.back();
    request.plugin = positional.size() == 2 ? positional.front() : hostsim::defaultPluginPath().string();
    const auto kind = outputKindOf(request.output);
    if (!kind) return usage(request.output + ": the output's extension must be .png, .svg or .json");
    request.kind = *kind;
    return std::nullopt;
}

bool writeOutput(const GraphRequest& request, const hostsim::drawing::Recording& recording, std::string* error)
{
    hostsim::drawing::RenderOptions options;
    options.scale = request.scale;
    switch (request.kind) {
    case GraphOutputKind::Json: return writeOutputFile(request.output, hostsim::drawing::recordingToJson(recording), *error);
    case GraphOutputKind::Svg:
        return writeOutputFile(request.output, hostsim::drawing::recordingToSvg(recording, options), *error);
    case GraphOutputKind::Png: {
#if VTHOST_HAVE_PNG
        std::string png;
        if (!hostsim::drawing::recordingToPng(recording, options, png, *error)) {
            *error = request.output + ": cannot be drawn: " + *error;
            return false;
        }
        return writeOutputFile(request.output, png, *error);
#else
        break;
#endif
    }
    }
    *error = "PNG pictures need cairo, which this build lacks";
    return false;
}

}  // namespace

int runGraph(const Arguments& args)
{
    GraphRequest request;
    if (const std::optional<int> status = parseArguments(args, request)) return *status;
    if (const std::string refused = outputOverInput(request.output, {{"the plug-in", request.plugin}}); !refused.empty())
        return reportFailure(kVerb, request.output, refused, ExitUsage);
    return drawGraph(kVerb, request);
}

int drawGraph(const char* verb, const GraphRequest& request)
{
#if !VTHOST_HAVE_PNG
    if (request.kind == GraphOutputKind::Png)
        return reportUsage(verb, "PNG pictures need cairo, which this build lacks; write .svg or .json");
#endif
    hostsim::PluginLibrary library;
    std::string problem;
    if (const int status = openPlugin(request.plugin, library, problem); status != ExitOk)
        return reportFailure(verb, "", problem, status);

    PanelRequest panel;
    panel.options = &request.params;
    panel.seconds = request.seconds;
    panel.theme = request.theme;
    panel.left = kControlLeft;
    panel.top = kControlTop;
    const PanelDrawing drawing = drawPanel(library, panel);
    int status = drawing.outcome.status;
    std::string failure = drawing.outcome.failure;
    if (status == ExitUsage) return reportUsage(verb, failure);
    if (!drawing.outcome.problems.empty()) {
        std::printf("\nHost checks: %zu problem%s\n", drawing.outcome.problems.size(),
                    drawing.outcome.problems.size() == 1 ? "" : "s");
        for (const std::string& p : drawing.outcome.problems) std::printf("%s\n", p.c_str());
        if (status == ExitHostRulesBroken) failure += " (listed above)";
    }

    // Only a draw that went right is written: a picture of a failed one would pass for the graph.
    const hostsim::drawing::Recording& recording = drawing.recording;
    if (status == ExitOk && drawing.drawn) {
        std::string error;
        if (!writeOutput(request, recording, &error)) return reportFailure(verb, "", error, ExitFileUnwritable);
        std::printf("Graph: %zu strokes and %zu texts, written to %s\n", recording.strokes.size(),
                    recording.texts.size(), request.output.c_str());
    }
    if (status != ExitOk) failure += "; " + request.output + " not written";
    return status == ExitOk ? ExitOk : reportFailure(verb, request.plugin, failure, status);
}

}  // namespace vthost
