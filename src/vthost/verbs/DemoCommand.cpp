// vthost demo: renders built-in audio through the effect with one automated
// band and writes the input and the result as WAV files and the graph as a
// PNG picture, with nothing but vthost and the plug-in.
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "hostsim/Loader.h"
#include "vthost/output/SameFile.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/DemoSignal.h"
#include "vthost/session/EffectRender.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/GraphCommand.h"
#include "vthost/verbs/DemoOptions.h"
#include "vthost/verbs/RenderSummary.h"
#include "vthost/Verbs.h"

namespace vthost {

namespace {

// Also handed to drawGraph, so an error while the graph is drawn is reported under demo and not
// under graph.
constexpr const char* kVerb = "demo";

// The automation: band 2 switched on, its frequency moving from 500 Hz to
// 8000 Hz over the ten seconds; everything else at its default.
constexpr const char* kDemoSettings[][2] = {
    {"--set", "band2.enabled=on"},
    {"--key", "band2.frequency=0:500,10:8000"},
};

// Copies the UTF-8 bytes across one by one, because u8string() gives char8_t text in C++20, which
// neither printf nor std::string takes directly.
std::string displayPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Stops at the first stage that fails, with that stage's exit status, and leaves what is already
// on disk: a failed render has written demo-input.wav but never reaches the writes of the output
// and the graph.
int runDemo(const Arguments& args)
{
    DemoOptions options;
    if (const std::optional<int> answered = parseDemoOptions(args, options)) return *answered;
    const std::string& pluginArg = options.plugin;
    const std::filesystem::path& directory = options.directory;

    ParamOptions params;
    // Grows in the loop that also fills params, so the command printed at the end names the
    // settings really applied. Quality and span are set a second time in job.plan below, and the
    // two places must agree.
    std::string command = "--quality 1 --span " + formatSeconds(1.0 / 30.0);
    for (const auto& setting : kDemoSettings) {
        std::string error;
        // The character after the two dashes tells the options apart: 'k' in --key passes true,
        // 's' in --set false. A refusal can only concern the built-in table, not the user's input,
        // hence ExitInternal.
        if (!params.add(setting[0][2] == 'k', setting[1], error)) return reportFailure(kVerb, "", error, ExitInternal);
        command += std::string(" ") + setting[0] + " " + setting[1];
    }

    std::error_code ec;
    // The error_code form does not throw on a failed creation, which the catch below, made for
    // AudioFileError, would not handle. A directory that already exists is no error.
    std::filesystem::create_directories(directory, ec);
    if (ec) return reportFailure(kVerb, displayPath(directory), ec.message(), ExitFileUnwritable);
    const std::filesystem::path inputPath = directory / "demo-input.wav";
    const std::filesystem::path outputPath = directory / "demo-output.wav";
    const std::filesystem::path graphPath = directory / "demo-graph.png";
    const std::filesystem::path plugin = pluginArg.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(pluginArg);
    // All three fixed names are checked before the first write, so a refusal comes before any of
    // the files has been touched.
    for (const std::filesystem::path& output : {inputPath, outputPath, graphPath})
        if (const std::string refused = outputOverInput(output, {{"the plug-in", plugin}}); !refused.empty())
            return reportFailure(kVerb, displayPath(output), refused, ExitUsage);

    try {
        const hostsim::LayerAudio layer = makeDemoSignal();
        const OutputEncoding encoding =
            outputEncodingFor(inputPath, SampleType::Int16, layer.channelCount, int(layer.sampleRate));
        writeAudioFile(inputPath, encoding, layer);
        std::printf("Input:  %s: WAV, %s, %s\n", displayPath(inputPath).c_str(), encoding.encoding.c_str(),
                    describeLayer(layer).c_str());

        EffectRenderJob job;
        job.plugin = plugin;
        // The job keeps pointers to layer and params, so both must live until the render and its
        // summary are done.
        job.layer = &layer;
        job.params = &params;
        job.plan.quality = 1;
        // At 44100 Hz and 30 video frames per second this is 44100 / 30 = 1470 sample frames, the
        // same span as the 1/30 s in the printed command.
        job.plan.spanFrames = hostsim::framesPerVideoFrame(layer.sampleRate);
        // Cuts the quality and span off the front, so the line starts at the first --set.
        std::printf("Plug-in: %s\nSettings: the defaults, and %s\n", displayPath(job.plugin).c_str(),
                    command.substr(command.find(" --set") + 1).c_str());
        // Pushes the buffered lines out before the plug-in runs, so they are not lost if it ends
        // the process.
        std::fflush(stdout);

        EffectRenderOutcome outcome = renderThroughEffect(job);
        printRenderSummary(stdout, job, outcome);
        if (outcome.status != ExitOk) {
            const std::string listed = outcome.status == ExitHostRulesBroken ? " (listed above)" : "";
            return reportFailure(kVerb, "", outcome.failure + listed, outcome.status);
        }
        // Moves the samples out of outcome, so this has to follow printRenderSummary, which still
        // reads it.
        hostsim::LayerAudio result{layer.sampleRate, layer.channelCount, layer.format, layer.bytesPerSample,
                                   std::move(outcome.report.output)};
        writeAudioFile(outputPath, encoding, result);
        std::printf("Output: %s\n", displayPath(outputPath).c_str());
        std::printf("The same render by hand: vthost render %s %s %s\n", displayPath(inputPath).c_str(),
                    displayPath(outputPath).c_str(), command.c_str());

        // The control as the panel draws it halfway through, by the graph verb's own code.
        GraphRequest graph;
        // The kind stays at its default, Png, to match demo-graph.png; in a build without PNG
        // drawGraph refuses it after both WAV files are written.
        graph.plugin = displayPath(job.plugin);
        graph.output = displayPath(graphPath);
        graph.params = params;
        graph.seconds = kDemoSeconds / 2;
        std::fflush(stdout);
        return drawGraph(kVerb, graph);
    } catch (const AudioFileError& e) {
        // The demo writes sound files and reads none, so a kind other than Unwritable counts as
        // internal.
        return reportFailure(kVerb, "", e.what(),
                             e.kind() == AudioFileError::Kind::Unwritable ? ExitFileUnwritable : ExitInternal);
    }
}

}  // namespace vthost
