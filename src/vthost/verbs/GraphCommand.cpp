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
#include "vthost/output/OutputFile.h"
#include "vthost/output/SameFile.h"
#include "vthost/verbs/GraphOptions.h"
#include "vthost/Verbs.h"
#if VTHOST_HAVE_PNG
#include "hostsim/drawing/RecordingPng.h"
#endif

namespace vthost {

namespace {

// drawGraph takes the verb as a parameter instead, because demo calls it too and errors must name
// the verb that was run.
constexpr const char* kVerb = "graph";

// Where the panel puts the control; outputs are relative to its corner.
constexpr int32_t kControlLeft = 16;
constexpr int32_t kControlTop = 48;

// Builds the whole output in memory before writing it, so a PNG that cannot be drawn leaves the
// output file untouched. On false, *error holds the reason.
bool writeOutput(const GraphRequest& request, const hostsim::drawing::Recording& recording, std::string* error)
{
    hostsim::drawing::RenderOptions options;
    // The scale applies to pictures; the JSON case is not given these options.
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
        // Leaves the switch for the message below it. drawGraph refuses PNG earlier in such a
        // build, so this is a second line of defence.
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
    if (const std::optional<int> status = parseGraphOptions(args, request)) return *status;
    // Both tests on the output run before drawGraph loads the plug-in, so a bad output path costs
    // no plug-in start.
    if (const std::string refused = outputOverInput(request.output, {{"the plug-in", request.plugin}}); !refused.empty())
        return reportFailure(kVerb, request.output, refused, ExitUsage);
    // Asked for PNG alone, the one binary kind; SVG and JSON are text.
    if (request.kind == GraphOutputKind::Png)
        if (const std::string refused = binaryOutputRefused(request.output); !refused.empty())
            return reportFailure(kVerb, "", refused, ExitFileUnwritable);
    return drawGraph(kVerb, request);
}

// Does not compare the output with the plug-in path itself: runGraph and runDemo both do so before
// they call it, and a new caller must too.
int drawGraph(const char* verb, const GraphRequest& request)
{
#if !VTHOST_HAVE_PNG
    if (request.kind == GraphOutputKind::Png)
        return reportFailure(verb, "", "PNG pictures need cairo, which this build lacks; write .svg or .json",
                             ExitUnsupportedAudio);
#endif
    // Declared ahead of the drawing, so it is destroyed after it: locals go in reverse order.
    hostsim::PluginLibrary library;
    std::string problem;
    if (const int status = openPlugin(request.plugin, library, problem); status != ExitOk)
        return reportFailure(verb, "", problem, status);

    PanelRequest panel;
    // A pointer into the caller's request, which must stay alive until drawPanel returns.
    panel.options = &request.params;
    panel.seconds = request.seconds;
    panel.theme = request.theme;
    panel.left = kControlLeft;
    panel.top = kControlTop;
    const PanelDrawing drawing = drawPanel(library, panel);
    int status = drawing.outcome.status;
    // A copy, because the lines below add to the text.
    std::string failure = drawing.outcome.failure;
    // A usage error can appear this late because the settings meet the loaded plug-in only in
    // drawPanel. It returns before the host checks are listed.
    if (status == ExitUsage) return reportUsage(verb, failure);
    // What is drawn goes to the standard output when OUT is "-"; the report then to the standard error.
    std::FILE* report = request.output == "-" ? stderr : stdout;
    // Problems are listed whatever the status is; the pointer back to the list is added only when
    // they are the reason for the failure.
    if (!drawing.outcome.problems.empty()) {
        std::fprintf(report, "\nHost checks: %zu problem%s\n", drawing.outcome.problems.size(),
                     drawing.outcome.problems.size() == 1 ? "" : "s");
        for (const std::string& p : drawing.outcome.problems) std::fprintf(report, "%s\n", p.c_str());
        if (status == ExitHostRulesBroken) failure += " (listed above)";
    }

    // Only a draw that went right is written: a picture of a failed one would pass for the graph.
    const hostsim::drawing::Recording& recording = drawing.recording;
    if (status == ExitOk && drawing.drawn) {
        std::string error;
        if (!writeOutput(request, recording, &error)) return reportFailure(verb, "", error, ExitFileUnwritable);
        std::fprintf(report, "Graph: %zu strokes and %zu texts, written to %s\n", recording.strokes.size(),
                     recording.texts.size(), request.output == "-" ? "the standard output" : request.output.c_str());
    }
    // Added last, so after broken host rules the message ends in " (listed above); OUT not
    // written", with the real output name for OUT.
    if (status != ExitOk) failure += "; " + request.output + " not written";
    return status == ExitOk ? ExitOk : reportFailure(verb, request.plugin, failure, status);
}

}  // namespace vthost
