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
#include "vthost/verbs/RenderReport.h"
#include "vthost/verbs/RenderSummary.h"
#include "vthost/Verbs.h"

namespace vthost {

namespace {

// The verb's name as the failure and usage messages give it.
constexpr const char* kVerb = "render";

// Copies the parsed options into the batch runner's settings and hands over the whole run; the
// single-render code in runRender is not entered for a batch.
int runRenderBatch(const RenderOptions& options)
{
    batch::BatchSettings settings;
    settings.manifest = options.batch.manifest;
    // Each job is a vthost render in a process of its own, so the runner needs the path of the
    // running program to start it again.
    settings.executable = currentExecutable();
    // Kept as written, and so possibly empty, while pluginFile below is the resolved path with the
    // default filled in.
    settings.plugin = options.plugin;
    settings.pluginFile = options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    // 0 stands for no -j given; the option itself refuses values below 1, so the two cannot be
    // confused.
    settings.parallel = options.batch.parallel.value_or(0);
    settings.timeoutSeconds = options.batch.timeoutSeconds;
    settings.retries = options.batch.retries;
    settings.shard = options.batch.shard;
    settings.log = options.batch.log;
    settings.resume = options.batch.resume;
    // Auto shows the bar only when the standard error is a terminal, which keeps it out of logs
    // and pipes; Always skips that test.
    settings.progress = options.progress == ProgressDisplay::Always ||
                        (options.progress == ProgressDisplay::Auto && isatty(fileno(stderr)) != 0);
    // In Auto mode the delay is half a second; a bar asked for explicitly has none.
    settings.progressDelaySeconds = options.progress == ProgressDisplay::Always ? 0.0 : 0.5;
    return batch::runBatch(settings, batch::processEnvironment(), stdout);
}

// Maps the kind of an audio file error to the verb's exit status, for errors thrown while opening
// or rendering and for those of the final commit.
int statusFor(AudioFileError::Kind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a Kind is added.
    switch (kind) {
    case AudioFileError::Kind::Unreadable: return ExitFileUnreadable;
    case AudioFileError::Kind::Unsupported: return ExitUnsupportedAudio;
    case AudioFileError::Kind::Unwritable: return ExitFileUnwritable;
    }
    // Reached only by a value that is none of the kinds above.
    return ExitInternal;
}

}  // namespace

// Runs one render from the command line to the committed OUT. Checks that need no audio come
// first, then the input is opened and OUT's temporary file created, then the plug-in runs. After
// the render the first failure decides the exit status, OUT is committed only when there is none,
// and the JSON report is written last so that it can record the result.
int runRender(const Arguments& args)
{
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(args, options, error)) {
        return reportUsage(kVerb, error);
    }
    // Tested before anything else in options, because the parser returns on --help without
    // checking the file names, so input and output may be empty.
    if (options.help) {
        std::fputs(renderHelp().c_str(), stdout);
        return ExitOk;
    }
    // A non-empty manifest is what marks a batch; input and output are empty then, so the code
    // below must not run.
    if (!options.batch.manifest.empty()) return runRenderBatch(options);
    const std::filesystem::path in = options.input;
    const std::filesystem::path out = options.output;
    const std::filesystem::path plugin =
        options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    // Done before any file is opened, so a command that names IN or the plug-in as OUT is refused
    // while both are still untouched.
    if (const std::string refused = outputOverInput(out, {{"the input file", in}, {"the plug-in", plugin}});
        !refused.empty())
        return reportFailure(kVerb, options.output, refused, ExitUsage);
    // The report is written by path at the end and would replace a sound file of the same name. A
    // "-" is a standard stream and not a file, so it is not compared.
    for (const std::string& other : {options.input, options.output})
        if (!options.report.empty() && other != "-" && sameFile(options.report, other))
            return reportFailure(kVerb, options.report, "--report names " + other + ", which it would overwrite",
                                 ExitUsage);

    // An AudioFileError thrown in this block, for instance by opening IN or creating OUT, ends in
    // the handler at the bottom. The one exception is commit, which has its own handler so that
    // the report is still written.
    try {
        // Declared first because info, the metering reader and the job all refer to it and must
        // not outlive it.
        AudioFileReader reader(in);
        const AudioFileInfo& info = reader.info();
        // ownType is empty when the file's encoding has no sample type of its own to send to the
        // plug-in. The user then has to choose one, and this check is also what makes reading
        // *info.ownType below valid.
        if (!options.format && !info.ownType)
            return reportFailure(kVerb, options.input,
                                 "samples encoded as \"" + info.encoding +
                                     "\"; choose the format to convert them to with --format f32, s16 or s8",
                                 ExitUnsupportedAudio);
        const SampleType type = options.format ? *options.format : *info.ownType;
        // The container and encoding are chosen from OUT's name together with the facts of the
        // input: type, channels, rate, length and speaker positions. The length matters because,
        // for example, a .wav past 4 GiB becomes RF64.
        OutputRequest request;
        request.type = type;
        request.channels = info.channels;
        request.sampleRate = info.sampleRate;
        request.frames = info.frames;
        request.channelMap = info.channelMap;
        request.encoderQuality = options.encoderQuality;
        const OutputEncoding encoding = outputEncodingFor(out, request);
        // Can be checked only here and not in the option parser, since whether OUT is lossy is
        // known once its encoding has been chosen.
        if (options.encoderQuality && !isLossy(encoding.container))
            return reportUsage(kVerb, "--encoder-quality is for a lossy OUT (.ogg, .oga, .opus, .mp3), not " +
                                          std::string(containerName(encoding.container)));
        // The sound goes to the standard output when OUT is "-"; the report then to the standard error.
        std::FILE* report = options.output == "-" ? stderr : stdout;
        // Fixes the sample type the frames are delivered in, the same type the writer and the
        // meters are given below. It comes before sound(), whose description goes into the
        // announcement and the span calculation.
        reader.readAs(type);
        const SoundDesc sound = reader.sound();
        // Non-zero only when the header's count differs from what the file holds. A header
        // claiming 1000 frames over 900 is a warning and renders the 900; with --strict it ends
        // here, before OUT's temporary file is created.
        if (info.claimedFrames != 0) {
            const std::string shortBy = "its header claims " + std::to_string(info.claimedFrames) +
                                        " frames, it holds " + std::to_string(info.frames);
            if (options.strict)
                return reportFailure(kVerb, options.input, shortBy + " (--strict)", ExitFileUnreadable);
            std::fprintf(stderr, "vthost render: warning: %s: %s; rendering those\n", options.input.c_str(),
                         shortBy.c_str());
        }
        // The opposite damage: the data chunk claims nothing although bytes follow it. Without
        // --strict the claim is believed and an empty sound is rendered, so the warning gives the
        // number of frames left out.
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
        AudioFileWriter writer(out, encoding, type, info.channels, info.sampleRate, info.frames);

        // The job holds pointers and references to locals of this block, so they all have to stay
        // alive until the report has been written from it.
        EffectRenderJob job;
        job.plugin = plugin;
        // Every frame in and out measured as it streams: levels, loudness, samples not finite.
        LevelMeter meter(writer, type, info.channels);
        // Input and output have separate meters, both set up with the input's channels, rate and
        // channel map, so their two figures can be compared.
        LoudnessMeter inputLoudness(info.channels, info.sampleRate, info.channelMap);
        LoudnessMeter outputLoudness(info.channels, info.sampleRate, info.channelMap);
        // The two wrappers stand between the render and the files. Input frames come from reader
        // through meteredInput; output frames go through meteredOutput to meter and from there to
        // writer. Handing the job reader or writer directly would leave the loudness and the
        // counts of non-finite samples empty.
        MeteredReader meteredInput(reader, inputLoudness);
        MeteredWriter meteredOutput(meter, type, outputLoudness);
        job.reader = &meteredInput;
        job.writer = &meteredOutput;
        job.params = &options.params;
        job.plan.quality = options.quality;
        job.plan.chunkFrames = options.chunkFrames;
        if (options.spanSeconds) {
            // Rounds to whole frames and caps at the length of the file: --span 2 on a file of one
            // second at 44100 Hz gives 44100 and not 88200. Nothing comes back when the span
            // rounds to zero frames.
            const std::optional<int32_t> frames = spanFrames(*options.spanSeconds, sound.sampleRate, reader.frames());
            if (!frames)
                return reportUsage(kVerb, "--span " + formatSeconds(*options.spanSeconds) +
                                              " is shorter than one sample frame at " +
                                              std::to_string(info.sampleRate) + " Hz");
            job.plan.spanFrames = *frames;
        }
        // One output span reads the input forward only: AudioSetup asks for
        // one input span, which is read chunk by chunk. Spans of their own
        // may each ask to go back (a warm-up, a kept state).
        if (job.plan.spanFrames == 0 || job.plan.spanFrames >= reader.frames()) reader.readForwardOnly();

        // Once the plug-in has taken the options: a setting its declarations refuse is a bad command line.
        job.announce = [&] {
            // Runs from inside renderThroughEffect through the announce callback, so it reads
            // these locals by reference at that moment.
            std::fprintf(report, "Input:  %s: %s, %s, %s\n", options.input.c_str(), info.container.c_str(),
                         info.encoding.c_str(), describeLayer(sound, reader.frames()).c_str());
            for (const std::string& note : info.notes) std::fprintf(report, "        %s\n", note.c_str());
            // The loss of precision is mentioned only when the type was picked automatically;
            // someone who passed --format chose the conversion.
            if (!options.format && !info.narrowing.empty())
                std::fprintf(report, "        %s\n", info.narrowing.c_str());
            std::fprintf(report, "Output: %s: %s, %s%s%s\n", options.output.c_str(),
                         containerName(encoding.container), encoding.encoding.c_str(),
                         encoding.note.empty() ? "" : "; ", encoding.note.c_str());
            std::fprintf(report, "Plug-in: %s\n", job.plugin.string().c_str());
            // Pushes the lines out before a render that may take long, as a stream sent to a file
            // or pipe is otherwise held back in its buffer.
            std::fflush(report);
        };

        // The same rule as for a batch: Auto needs a terminal on the standard error.
        const bool showProgress = options.progress == ProgressDisplay::Always ||
                                  (options.progress == ProgressDisplay::Auto && isatty(fileno(stderr)) != 0);
        // Stays null when no bar is wanted, and job.progress is then not set. The callback refers
        // to bar, which therefore lives outside the if.
        std::unique_ptr<ProgressBar> bar;
        if (showProgress) {
            bar = std::make_unique<ProgressBar>(stderr, "rendering",
                                                options.progress == ProgressDisplay::Always ? 0.0 : 0.5);
            job.progress = [&bar](double fraction) { bar->update(fraction); };
        }
        // The whole render happens in this call: it pulls input, runs the plug-in, pushes output
        // and calls announce and progress on the way. Failures of the effect come back in outcome,
        // while audio file errors can still be thrown.
        EffectRenderOutcome outcome = renderThroughEffect(job);
        // Finished before anything else is printed, so the messages that follow do not land in the
        // middle of the bar.
        if (bar) bar->finish();
        // Settings the plug-in's declarations refuse are a mistake in the command line, so this is
        // reported as a usage error without a summary, and OUT is not committed.
        if (outcome.status == ExitUsage) return reportUsage(kVerb, outcome.failure);

        // Printed for a failed render too, as the "(listed above)" in the failure text below
        // relies on it.
        printRenderSummary(report, job, outcome);
        std::string why;
        if (outcome.rendered) printOutputLevels(report, meter);
        if (outcome.status == ExitOk) {
            // Has to succeed before the input's loudness is printed or OUT committed. It is asked
            // only after a successful render, since a failed one already has its own error.
            if (!meteredInput.finish(why)) return reportFailure(kVerb, "", why, ExitFileUnreadable);
            std::fprintf(report, "Loudness in:  %s\n", describeLoudness(inputLoudness).c_str());
            std::fprintf(report, "Loudness out: %s\n", describeLoudness(outputLoudness).c_str());
            if (meteredInput.notFinite() != 0)
                std::fprintf(report, "Input: %lld %s not finite (NaN or infinite)\n",
                             static_cast<long long>(meteredInput.notFinite()),
                             meteredInput.notFinite() == 1 ? "sample" : "samples");
        }
        // The first failure after the render, else OUT committed; the report says which.
        int status = ExitOk;
        // subject is the file a failure is about and stays empty when the message names what it
        // concerns itself.
        std::string subject;
        std::string failure;
        // The order of these tests sets which failure is reported: first the render's own, then a
        // wrong frame count, then samples not finite under --strict. Only the first that applies
        // is kept.
        if (outcome.status != ExitOk) {
            const std::string listed = outcome.status == ExitHostRulesBroken ? " (listed above)" : "";
            status = outcome.status;
            failure = outcome.failure + listed + "; " + options.output + " not written";
        } else if (writer.framesWritten() != reader.frames()) {
            // The effect reported success but the output is not as long as the input, for example
            // 900 of 1000 frames; committing it would hand over a truncated file as a good one.
            status = ExitInternal;
            failure = "the render wrote " + std::to_string(writer.framesWritten()) + " of " +
                      std::to_string(reader.frames()) + " frames; " + options.output + " not written";
        } else if (options.strict && (meteredInput.notFinite() != 0 || notFiniteSamples(meter) != 0)) {
            // The input is blamed first. With 3 such samples in IN and 50 in the output, the
            // status is ExitFileUnreadable and the count given is 3; only with a clean count for
            // IN is the plug-in named.
            const bool input = meteredInput.notFinite() != 0;
            status = input ? ExitFileUnreadable : ExitCommandFailed;
            subject = input ? options.input : "";
            failure = (input ? "samples not finite (NaN or infinite) in the input: " +
                                   std::to_string(meteredInput.notFinite())
                             : "samples not finite (NaN or infinite) the plug-in wrote: " +
                                   std::to_string(notFiniteSamples(meter))) +
                      " (--strict); " + options.output + " not written";
        }
        // Kept apart from status because the JSON report states both, and set only once commit has
        // returned.
        bool written = false;
        if (status == ExitOk) {
            // Dividing frames by the rate gives the length in seconds, so 441000 frames at 44100
            // Hz end at 10 s. A keyframe beyond that only earns a warning, and OUT is still
            // written.
            if (const std::string late = keyframesPastEnd(options.params, double(reader.frames()) / info.sampleRate);
                !late.empty())
                std::fprintf(stderr, "vthost render: warning: %s\n", late.c_str());
            try {
                // The step that gives the temporary file OUT's name. On each path that skips it,
                // an existing OUT keeps its old content.
                writer.commit();
                written = true;
                std::fprintf(report, "Wrote %s\n", options.output == "-" ? "the standard output" : options.output.c_str());
            } catch (const AudioFileError& e) {
                // Caught here and not by the outer handler, so that the report below still gets
                // written and records the failed commit.
                status = statusFor(e.kind());
                failure = e.what();
            }
        }
        // Comes after the commit because the facts include whether OUT was written and the final
        // status. The pointers in facts refer to locals, so the JSON is built while they are
        // alive.
        if (!options.report.empty()) {
            RenderFacts facts;
            facts.input = options.input;
            facts.output = options.output;
            facts.info = &info;
            facts.encoding = &encoding;
            facts.job = &job;
            facts.outcome = &outcome;
            // The meters cover the whole sound only after a successful render; otherwise these
            // three are not handed over, and half-measured figures stay out of the report.
            if (outcome.status == ExitOk) {
                facts.levels = &meter;
                facts.inputLoudness = &inputLoudness;
                facts.outputLoudness = &outputLoudness;
            }
            facts.inputNotFinite = meteredInput.notFinite();
            facts.status = status;
            // Joined to one text as "subject: failure", or the failure alone when there is no
            // subject; empty after a success.
            facts.error = subject.empty() ? failure : subject + ": " + failure;
            facts.written = written;
            if (const std::string why = writeJsonFile(options.report, renderReportJson(facts)); !why.empty()) {
                // A report that cannot be written fails the command only when all else went well,
                // and OUT is already in place by then. After an earlier failure it is a warning,
                // so the exit status still tells of the first problem.
                if (status == ExitOk) return reportFailure(kVerb, "", why, ExitFileUnwritable);
                std::fprintf(stderr, "vthost render: warning: %s\n", why.c_str());
            }
        }
        return status == ExitOk ? ExitOk : reportFailure(kVerb, subject, failure, status);
    } catch (const AudioFileError& e) {
        // For errors thrown before or during the render. OUT has not been committed at this point.
        return reportFailure(kVerb, "", e.what(), statusFor(e.kind()));
    }
}

}  // namespace vthost
