// vthost render: filters a sound file through the effect as the host does
// for a layer, and writes the result in the same sample format.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "hostsim/Loader.h"
#include "vthost/batch/BatchRun.h"
#include "vthost/child/ChildProcess.h"
#include "vthost/output/SameFile.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/session/EffectRender.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/sound/Loudness.h"
#include "vthost/sound/MeteredStreams.h"
#include "vthost/cli/KeyframeReach.h"
#include "vthost/sound/OutputLevels.h"
#include "vthost/cli/ProgressBar.h"
#include "vthost/verbs/RenderOptions.h"
#include "vthost/verbs/RenderSummary.h"
#include "vthost/Verbs.h"

namespace vthost {

namespace {

constexpr const char* kVerb = "render";

void printRenderHelp()
{
    std::printf(
        "usage: vthost render [PLUGIN] IN OUT [options]\n"
        "       vthost render [PLUGIN] --batch MANIFEST [batch options]\n"
        "\n"
        "Filters the sound file IN through the plug-in as the host does for a\n"
        "layer (GlobalSetup, ParamsSetup, SequenceSetup, for each output span\n"
        "AudioSetup, AudioRender chunks and AudioSetdown, then SequenceSetdown and\n"
        "GlobalSetdown) and writes OUT in the sample format sent to the plug-in.\n"
        "IN is any sound file libsndfile decodes, known by its content (WAV, RF64,\n"
        "W64, AIFF, CAF, FLAC, AU, Ogg Vorbis, Opus, MP3, ...); a lossy one is\n"
        "decoded to 32-bit float. OUT's extension names its container: .wav (RF64\n"
        "when the samples pass WAV's 4 GiB), .rf64, .w64, .aif/.aiff (refused past\n"
        "4 GiB), .caf, .flac, and, lossy, .ogg/.oga (Vorbis), .opus and .mp3. IN is\n"
        "never written. IN - reads the standard input, OUT - writes WAV to the\n"
        "standard output (the report then goes to the standard error); a pipe or\n"
        "FIFO is read once into a temporary file, and a FIFO nothing comes through\n"
        "for 10 s is given up. The input's speaker positions are kept where OUT's\n"
        "container holds them (WAV, RF64; AIFF and CAF for standard layouts), and a\n"
        "note says when they cannot be.\n"
        "\n"
        "IN is read as the plug-in asks for it and each AudioRender's output written\n"
        "as soon as the host has checked it, so memory stays bounded by one chunk,\n"
        "however long the file. The default, one output span over the file sent in\n"
        "chunks, gives at every quality exactly the output of one AudioRender over the\n"
        "whole file while the settings hold still: the plug-in carries its filter\n"
        "state from chunk to chunk. OUT is written to a temporary file beside it and\n"
        "takes OUT's name only when the render succeeded and the host caught nothing;\n"
        "otherwise an existing OUT is left as it was.\n"
        "\n"
        "PLUGIN defaults to %s beside vthost.\n"
        "\n"
        "options:\n"
        "%s"
        "  --quality Q                    -1 pass-through, 0 draft (short warm-up),\n"
        "                                 1 best (default)\n"
        "  --span SECONDS                 output span per AudioSetup (default: the whole file)\n"
        "  --chunk FRAMES                 most frames per AudioRender (default: %d); an\n"
        "                                 AudioRender moves the settings linearly from their\n"
        "                                 values at its start to those at its end, so smaller\n"
        "                                 chunks follow keyframes more closely\n"
        "  --format F                     samples sent to the plug-in: f32, s16 or s8\n"
        "                                 (default: the file's own: 16-bit s16, 8-bit s8,\n"
        "                                 float and 24-bit f32 exactly, 32-bit integer and\n"
        "                                 64-bit float f32 rounded, which is said; other\n"
        "                                 encodings need it)\n"
        "  --strict                       a damaged input (fewer frames than its header\n"
        "                                 claims, audio after a data chunk that claims\n"
        "                                 none, samples not finite) is an error, not a\n"
        "                                 warning; so is output the plug-in wrote not finite\n"
        "  --progress                     show the progress bar even when stderr is no terminal\n"
        "  --no-progress                  never show it\n"
        "\n"
        "batch options:\n"
        "  --batch MANIFEST               the jobs, JSON Lines: one {\"in\": IN, \"out\": OUT,\n"
        "                                 \"args\": [options...]} a line, paths relative to the\n"
        "                                 manifest's folder, args the options above; each job is\n"
        "                                 one vthost render in a process of its own\n"
        "  -j, --jobs N                   jobs at once (default: the cores vthost may use)\n"
        "  --timeout SECONDS              a job still running then is stopped and fails (default:\n"
        "                                 no limit)\n"
        "  --retries N                    a failed job is started again up to N times (default: 0)\n"
        "  --log FILE                     one JSON line per job as it ends: index, in, out, status\n"
        "                                 (ok, failed, skipped), exit_status, error, seconds,\n"
        "                                 attempts, key (SHA-256 of the plug-in file, the input\n"
        "                                 and the options) and out_sha256\n"
        "  --resume                       append to the --log and skip each job it says is ok with\n"
        "                                 the same key and an output that still matches\n"
        "  --shard K/N                    run the jobs whose index mod N is K (default: from\n"
        "                                 SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT, or from\n"
        "                                 JOB_COMPLETION_INDEX and TONVANE_SHARDS; else every job)\n"
        "A failed job never stops the others; the batch exits 0 only when every job\n"
        "succeeded, 15 when one failed.\n"
        "\n"
        "A band's centre lies at its frequency / 0.98 (1000 Hz at 1020.4 Hz): the render maps 0.49 x the rate to pi.\n"
        "A frequency above 0.49 x the sample rate (21609 Hz at 44100 Hz) sits at the top, half the rate.\n"
        "\n"
        "exit status: 0 ok, 1 internal error, 2 bad arguments, 3 file unreadable,\n"
        "7 missing export, 8 the library does not load, 9 the plug-in failed a\n"
        "command, 10 the plug-in broke a host rule, 11 unsupported sound file or\n"
        "format, 12 the output cannot be written, 14 the plug-in crashed or ended\n"
        "the process, 15 a job of the batch failed\n",
        hostsim::defaultPluginPath().filename().string().c_str(), kParamOptionsHelp, kDefaultChunkFrames);
}

int runRenderBatch(const RenderOptions& options)
{
    batch::BatchSettings settings;
    settings.manifest = options.batch.manifest;
    settings.executable = currentExecutable();
    settings.plugin = options.plugin;
    settings.pluginFile = options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    settings.parallel = options.batch.parallel.value_or(0);
    settings.timeoutSeconds = options.batch.timeoutSeconds;
    settings.retries = options.batch.retries;
    settings.shard = options.batch.shard;
    settings.log = options.batch.log;
    settings.resume = options.batch.resume;
    settings.progress = options.progress == ProgressDisplay::Always ||
                        (options.progress == ProgressDisplay::Auto && isatty(fileno(stderr)) != 0);
    settings.progressDelaySeconds = options.progress == ProgressDisplay::Always ? 0.0 : 0.5;
    return batch::runBatch(settings, batch::processEnvironment(), stdout);
}

int statusFor(AudioFileError::Kind kind)
{
    switch (kind) {
    case AudioFileError::Kind::Unreadable: return ExitFileUnreadable;
    case AudioFileError::Kind::Unsupported: return ExitUnsupportedAudio;
    case AudioFileError::Kind::Unwritable: return ExitFileUnwritable;
    }
    return ExitInternal;
}

}  // namespace

int runRender(const Arguments& args)
{
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(args, options, error)) {
        return reportUsage(kVerb, error);
    }
    if (options.help) {
        printRenderHelp();
        return ExitOk;
    }
    if (!options.batch.manifest.empty()) return runRenderBatch(options);
    const std::filesystem::path in = options.input;
    const std::filesystem::path out = options.output;
    const std::filesystem::path plugin =
        options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    if (const std::string refused = outputOverInput(out, {{"the input file", in}, {"the plug-in", plugin}});
        !refused.empty())
        return reportFailure(kVerb, options.output, refused, ExitUsage);

    try {
        AudioFileReader reader(in);
        const AudioFileInfo& info = reader.info();
        if (!options.format && !info.ownType)
            return reportFailure(kVerb, options.input,
                                 "samples encoded as \"" + info.encoding +
                                     "\"; choose the format to convert them to with --format f32, s16 or s8",
                                 ExitUnsupportedAudio);
        const SampleType type = options.format ? *options.format : *info.ownType;
        OutputRequest request;
        request.type = type;
        request.channels = info.channels;
        request.sampleRate = info.sampleRate;
        request.frames = info.frames;
        request.channelMap = info.channelMap;
        const OutputEncoding encoding = outputEncodingFor(out, request);
        // The sound goes to the standard output when OUT is "-"; the report then to the standard error.
        std::FILE* report = options.output == "-" ? stderr : stdout;
        reader.readAs(type);
        const SoundDesc sound = reader.sound();
        if (info.claimedFrames != 0) {
            const std::string shortBy = "its header claims " + std::to_string(info.claimedFrames) +
                                        " frames, it holds " + std::to_string(info.frames);
            if (options.strict)
                return reportFailure(kVerb, options.input, shortBy + " (--strict)", ExitFileUnreadable);
            std::fprintf(stderr, "vthost render: warning: %s: %s; rendering those\n", options.input.c_str(),
                         shortBy.c_str());
        }
        if (info.unclaimedBytes != 0) {
            const std::string unclaimed = "its data chunk claims 0 bytes, and " + std::to_string(info.unclaimedBytes) +
                                          " bytes (" + std::to_string(info.unclaimedFrames) +
                                          " frames) follow it (a header never patched?)";
            if (options.strict)
                return reportFailure(kVerb, options.input, unclaimed + " (--strict)", ExitFileUnreadable);
            std::fprintf(stderr, "vthost render: warning: %s: %s; rendering the 0 frames claimed\n",
                         options.input.c_str(), unclaimed.c_str());
        }
        // Created before the render: an OUT that cannot be written is known at once.
        AudioFileWriter writer(out, encoding, type, info.channels, info.sampleRate);

        EffectRenderJob job;
        job.plugin = plugin;
        // Every frame in and out measured as it streams: levels, loudness, samples not finite.
        LevelMeter meter(writer, type, info.channels);
        LoudnessMeter inputLoudness(info.channels, info.sampleRate, info.channelMap);
        LoudnessMeter outputLoudness(info.channels, info.sampleRate, info.channelMap);
        MeteredReader meteredInput(reader, inputLoudness);
        MeteredWriter meteredOutput(meter, type, outputLoudness);
        job.reader = &meteredInput;
        job.writer = &meteredOutput;
        job.params = &options.params;
        job.plan.quality = options.quality;
        job.plan.chunkFrames = options.chunkFrames;
        if (options.spanSeconds) {
            const std::optional<int32_t> frames = spanFrames(*options.spanSeconds, sound.sampleRate, reader.frames());
            if (!frames)
                return reportFailure(kVerb, "",
                                     "--span " + formatSeconds(*options.spanSeconds) +
                                         " is shorter than one sample frame at " + std::to_string(info.sampleRate) +
                                         " Hz",
                                     ExitUsage);
            job.plan.spanFrames = *frames;
        }

        std::fprintf(report, "Input:  %s: %s, %s, %s\n", options.input.c_str(), info.container.c_str(),
                    info.encoding.c_str(), describeLayer(sound, reader.frames()).c_str());
        for (const std::string& note : info.notes) std::fprintf(report, "        %s\n", note.c_str());
        if (!options.format && !info.narrowing.empty()) std::fprintf(report, "        %s\n", info.narrowing.c_str());
        std::fprintf(report, "Output: %s: %s, %s%s%s\n", options.output.c_str(), containerName(encoding.container),
                    encoding.encoding.c_str(), encoding.note.empty() ? "" : "; ", encoding.note.c_str());
        std::fprintf(report, "Plug-in: %s\n", job.plugin.string().c_str());
        std::fflush(report);

        const bool showProgress = options.progress == ProgressDisplay::Always ||
                                  (options.progress == ProgressDisplay::Auto && isatty(fileno(stderr)) != 0);
        std::unique_ptr<ProgressBar> bar;
        if (showProgress) {
            bar = std::make_unique<ProgressBar>(stderr, "rendering",
                                                options.progress == ProgressDisplay::Always ? 0.0 : 0.5);
            job.progress = [&bar](double fraction) { bar->update(fraction); };
        }
        EffectRenderOutcome outcome = renderThroughEffect(job);
        if (bar) bar->finish();

        printRenderSummary(report, job, outcome);
        std::string why;
        if (outcome.rendered) printOutputLevels(report, meter);
        if (outcome.status == ExitOk) {
            if (!meteredInput.finish(why)) return reportFailure(kVerb, "", why, ExitFileUnreadable);
            std::fprintf(report, "Loudness in:  %s\n", describeLoudness(inputLoudness).c_str());
            std::fprintf(report, "Loudness out: %s\n", describeLoudness(outputLoudness).c_str());
            if (meteredInput.notFinite() != 0)
                std::fprintf(report, "Input: %lld %s not finite (NaN or infinite)\n",
                             static_cast<long long>(meteredInput.notFinite()),
                             meteredInput.notFinite() == 1 ? "sample" : "samples");
        }
        if (outcome.status != ExitOk) {
            const std::string listed = outcome.status == ExitHostRulesBroken ? " (listed above)" : "";
            return reportFailure(kVerb, "", outcome.failure + listed + "; " + options.output + " not written",
                                 outcome.status);
        }
        if (writer.framesWritten() != reader.frames())
            return reportFailure(kVerb, "",
                                 "the render wrote " + std::to_string(writer.framesWritten()) + " of " +
                                     std::to_string(reader.frames()) + " frames; " + options.output + " not written",
                                 ExitInternal);
        if (options.strict && (meteredInput.notFinite() != 0 || notFiniteSamples(meter) != 0)) {
            const bool input = meteredInput.notFinite() != 0;
            return reportFailure(kVerb, input ? options.input : "",
                                 (input ? "samples not finite (NaN or infinite) in the input: " +
                                              std::to_string(meteredInput.notFinite())
                                        : "samples not finite (NaN or infinite) the plug-in wrote: " +
                                              std::to_string(notFiniteSamples(meter))) +
                                     " (--strict); " + options.output + " not written",
                                 input ? ExitFileUnreadable : ExitCommandFailed);
        }
        if (const std::string late = keyframesPastEnd(options.params, double(reader.frames()) / info.sampleRate);
            !late.empty())
            std::fprintf(stderr, "vthost render: warning: %s\n", late.c_str());
        writer.commit();
        std::fprintf(report, "Wrote %s\n", options.output == "-" ? "the standard output" : options.output.c_str());
        return ExitOk;
    } catch (const AudioFileError& e) {
        return reportFailure(kVerb, "", e.what(), statusFor(e.kind()));
    }
}

}  // namespace vthost
