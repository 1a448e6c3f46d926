/*
 * Parses the command line of a single render or a batch into a RenderOptions and makes the help
 * text from the same description. Takers check each value by itself and store it, and many also
 * note that their option was given; rules that involve several options are applied after the
 * parse. Those notes are how an option of one mode is refused in the other, since a stored value
 * equal to its default would not show it was written. The file also works out the timeout of a
 * single render and turns a span in seconds into frames.
 */
#include "vthost/verbs/RenderOptions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dsp/BandDesign.h"
#include "hostsim/Loader.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/cli/SharedOptions.h"
#include "vthost/batch/Shard.h"

namespace vthost {

namespace {

// Where a band's centre and the top of the render's scale lie, from the
// factor the render maps to pi: 0.49 x the rate, so a centre at the
// frequency / 0.98.
std::string topFrequencyNote()
{
    // At a rate of 1 the result is the bare factor, so the help text takes its numbers from the
    // render's own function and follows it if that changes.
    const double factor = tonvane::renderTopFrequency(1.0);
    char text[400];
    // With a factor of 0.49 the text gives 0.98 as the divisor, 1000 / 0.98 = 1020.4 Hz as the
    // example centre, and 0.49 x 44100 = 21609 Hz as the top. snprintf cuts the note at the
    // buffer's size, so a longer text needs a larger buffer.
    std::snprintf(text, sizeof text,
                  "A band's centre lies at its frequency / %.2f (1000 Hz at %.1f Hz): the render maps %.2f x the rate "
                  "to pi.\nA frequency above %.2f x the sample rate (%.0f Hz at 44100 Hz) sits at the top, half the "
                  "rate.",
                  2.0 * factor, 1000.0 / (2.0 * factor), factor, factor, tonvane::renderTopFrequency(44100.0));
    return text;
}


// The options given that only a single render takes, and those only a
// batch takes, in the order written, for the errors that say so.
struct OptionsGiven {
    // Only the first entry of each list is named in an error.
    std::vector<std::string> jobOnly;
    std::vector<std::string> batchOnly;
};

// A taker that notes its option in given first.
TakeValue noting(std::vector<std::string>& given, const char* name, TakeValue take)
{
    // given is held by reference, so the OptionsGiven it belongs to must outlive the CommandLine.
    // take is moved into the closure, which then owns it.
    return [&given, name, take = std::move(take)](const std::string& value) {
        // Noted before the value is checked, so the list records that the option was written,
        // whatever take says of its value.
        given.push_back(name);
        return take(value);
    };
}

// Adds the options that make or steer a batch. All but --batch are noted in given, so that
// parseRenderOptions can refuse them in a single render.
void addBatchOptions(CommandLine& line, BatchOptions& batch, std::vector<std::string>& given)
{
    line.section("batch options");
    line.add({"--batch", "MANIFEST",
              "the jobs, JSON Lines: one {\"in\": IN, \"out\": OUT,\n"
              "\"args\": [options...]} a line, paths relative to the\n"
              "manifest's folder, args the options above; each job is\n"
              "one vthost render in a process of its own",
              "a file"},
             [&batch](const std::string& value) {
                 // An empty name has to be refused, because an empty manifest is how the rest of
                 // the code recognises a single render.
                 if (value.empty()) return std::string("--batch needs a file");
                 batch.manifest = value;
                 return std::string();
             });
    line.add({"-j,--jobs", "N", "jobs at once (default: the cores vthost may use)"},
             noting(given, "-j", [&batch](const std::string& value) {
                 // The lower limit of 1 keeps 0 free to mean that no number was given, which is
                 // what runRenderBatch passes on in that case.
                 const std::optional<int64_t> jobs = parseInteger(value);
                 if (!jobs || *jobs < 1 || *jobs > 4096)
                     return "-j " + value + ": must be a whole number of jobs from 1 to 4096";
                 batch.parallel = std::size_t(*jobs);
                 return std::string();
             }));
    line.add({"--retries", "N", "a failed job is started again up to N times\n(default: 0); not one refused as a bad command line"},
             noting(given, "--retries", [&batch](const std::string& value) {
                 // Counts the further attempts and not the first: 2 allows up to three starts of a
                 // job.
                 const std::optional<int64_t> retries = parseInteger(value);
                 if (!retries || *retries < 0 || *retries > 100)
                     return "--retries " + value + ": must be a whole number from 0 to 100";
                 batch.retries = int(*retries);
                 return std::string();
             }));
    line.add({"--log", "FILE",
              "one JSON line per job as it ends: index, in, out, status\n"
              "(ok, failed, skipped), exit_status, error, seconds,\n"
              "attempts, key (SHA-256 of the plug-in file, the input\n"
              "and the options) and out_sha256",
              "a file"},
             noting(given, "--log", [&batch](const std::string& value) {
                 // Refused when empty, since an empty log means none was asked for and --resume is
                 // checked against that.
                 if (value.empty()) return std::string("--log needs a file");
                 batch.log = value;
                 return std::string();
             }));
    line.addFlag({"--resume", nullptr,
                  "append to the --log and skip each job it says is ok with\n"
                  "the same key and an output that still matches"},
                 [&batch, &given] {
                     // A flag's taker gets no value, so noting cannot wrap it and the note is made
                     // by hand; --strict does the same.
                     given.push_back("--resume");
                     batch.resume = true;
                 });
    line.add({"--shard", "K/N",
              "run the jobs whose index mod N is K (default: from\n"
              "SLURM_ARRAY_TASK_ID less SLURM_ARRAY_TASK_MIN and\n"
              "SLURM_ARRAY_TASK_COUNT, or from JOB_COMPLETION_INDEX\n"
              "and TONVANE_SHARDS; else every job)"},
             noting(given, "--shard", [&batch](const std::string& value) {
                 // parseShard's error text is the taker's result, so an empty one means the shard
                 // was accepted.
                 std::string error;
                 batch.shard = batch::parseShard(value, error);
                 return error;
             }));
    line.note("A failed job never stops the others; the batch exits 0 only when every job\n"
              "succeeded, 15 when one failed.");
}

// Describes both forms of the verb for parsing and for help. The takers write into options and
// given, so both must stay alive as long as the returned CommandLine is used.
CommandLine renderCommandLine(RenderOptions& options, OptionsGiven& given)
{
    CommandLine line("render", "vthost render [PLUGIN] IN OUT [options]\n"
                               "       vthost render [PLUGIN] --batch MANIFEST [batch options]");
    line.describe(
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
        "standard output (the report then goes to the standard error). A pipe or\n"
        "FIFO is read as the render goes when it holds WAV or AIFF whose header\n"
        "gives the length; with --span what has passed is kept in TMPDIR, as a span\n"
        "may go back; anything else is read whole into TMPDIR first. A FIFO nothing\n"
        "comes through for 10 s is given up. The input's speaker positions are kept\n"
        "where OUT's container holds them (WAV, RF64; AIFF and CAF for standard\n"
        "layouts), and a note says when they cannot be.");
    line.describe(
        "IN is read as the plug-in asks for it and each AudioRender's output written\n"
        "as soon as the host has checked it, so memory stays bounded by one chunk,\n"
        "however long the file. The default, one output span over the file sent in\n"
        "chunks, gives at every quality exactly the output of one AudioRender over the\n"
        "whole file while the settings hold still: the plug-in carries its filter\n"
        "state from chunk to chunk. OUT is written to a temporary file beside it and\n"
        "takes OUT's name only when the render succeeded and the host caught nothing;\n"
        "otherwise an existing OUT is left as it was.");
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");

    // --set and --key are not noted in given here; parseRenderOptions finds them afterwards from
    // options.params.
    addParamOptions(line, options.params);
    line.add({"--quality", "Q", "-1 pass-through, 0 draft (short warm-up),\n1 best (default)"},
             noting(given.jobOnly, "--quality", [&options](const std::string& value) {
                 // The range is checked on the 64-bit value before it is narrowed, so a huge
                 // number is refused and cannot wrap round to a valid quality.
                 const std::optional<int64_t> quality = parseInteger(value);
                 if (!quality || *quality < -1 || *quality > 1)
                     return "--quality " + value + ": must be -1 (pass-through), 0 (draft) or 1 (best)";
                 options.quality = int32_t(*quality);
                 return std::string();
             }));
    line.add({"--span", "SECONDS", "output span per AudioSetup (default: the whole file)"},
             noting(given.jobOnly, "--span", [&options](const std::string& value) {
                 // Only the sign can be judged here. Whether the span reaches one frame depends on
                 // the input's rate, which runRender learns later and checks through spanFrames.
                 const std::optional<double> seconds = parseFiniteNumber(value);
                 if (!seconds || *seconds <= 0.0) return "--span " + value + ": must be a number of seconds above 0";
                 options.spanSeconds = *seconds;
                 return std::string();
             }));
    line.add({"--chunk", "FRAMES",
              "most frames per AudioRender (default: " + std::to_string(kDefaultChunkFrames) +
                  "); an\n"
                  "AudioRender moves the settings linearly from their\n"
                  "values at its start to those at its end, so smaller\n"
                  "chunks follow keyframes more closely"},
             noting(given.jobOnly, "--chunk", [&options](const std::string& value) {
                 // The upper limit is that of the 32-bit frame counts used for the plan, so the
                 // cast below is exact.
                 const std::optional<int64_t> frames = parseInteger(value);
                 if (!frames || *frames < 1 || *frames > INT32_MAX)
                     return "--chunk " + value + ": must be a whole number of frames from 1 to " +
                            std::to_string(INT32_MAX);
                 options.chunkFrames = int32_t(*frames);
                 return std::string();
             }));
    line.add({"--format", "F",
              "samples sent to the plug-in: f32, s16 or s8\n"
              "(default: the file's own: 16-bit s16, 8-bit s8,\n"
              "float and 24-bit f32 exactly, 32-bit integer and\n"
              "64-bit float f32 rounded, which is said; other\n"
              "encodings need it)"},
             noting(given.jobOnly, "--format", [&options](const std::string& value) {
                 // An unknown name leaves format empty and is refused at once. Without the option
                 // it is empty as well, and runRender then takes the file's own type.
                 options.format = hostsim::sampleTypeOfShortName(value);
                 return options.format ? std::string() : "--format " + value + ": must be f32, s16 or s8";
             }));
    line.addFlag({"--strict", nullptr,
                  "a damaged input (fewer frames than its header\n"
                  "claims, audio after a data chunk that claims\n"
                  "none, samples not finite) is an error, not a\n"
                  "warning; so is output the plug-in wrote not finite"},
                 [&options, &given] {
                     given.jobOnly.push_back("--strict");
                     options.strict = true;
                 });
    // The shared taker is wrapped as well, because a report describes one render and a batch has
    // --log.
    line.add(reportOption("also of a failed render:\ninput, output, plan, levels, loudness, result"),
             noting(given.jobOnly, "--report", takeReport(options.report)));
    line.add({"--encoder-quality", "Q",
              "a lossy OUT's encoder quality, 0 (smallest) to 1\n(best; default: libsndfile's for the encoder)",
              "a number from 0 to 1"},
             noting(given.jobOnly, "--encoder-quality", [&options](const std::string& value) {
                 // Checks the range only; that OUT is lossy at all is checked by runRender once
                 // the container is known.
                 const std::optional<double> quality = parseFiniteNumber(value);
                 if (!quality || *quality < 0.0 || *quality > 1.0)
                     return "--encoder-quality " + value + ": must be a number from 0 to 1";
                 options.encoderQuality = *quality;
                 return std::string();
             }));
    // Not noted in either list, since both modes take it: a single render as its own limit, a
    // batch as the limit of each job. The default of 0 is also what renderTimeout returns when
    // there is no single render to time.
    addTimeoutOption(line, options.timeoutSeconds,
                     "a plug-in still at work after this long is stopped: exit 14,\n"
                     "naming the command it was in, and nothing written; with\n"
                     "--batch, the job is stopped and fails",
                     0.0);
    // Valid in both modes too, and so not noted.
    addProgressOptions(line, options.progress);

    // Added after the common options, so that its section heading in the help covers the batch
    // options alone.
    addBatchOptions(line, options.batch, given.batchOnly);

    line.note(topFrequencyNote());
    line.exits({ExitOk, ExitInternal, ExitUsage, ExitFileUnreadable, ExitNotALibrary, ExitMalformed,
                ExitNoRegistration, ExitMissingExport, ExitLoadFailed, ExitCommandFailed, ExitHostRulesBroken,
                ExitUnsupportedAudio, ExitFileUnwritable, ExitPluginEnded, ExitJobsFailed});
    return line;
}

}  // namespace

// Returns true for a valid command line or for --help, false with the reason in error. options may
// already hold some values when it returns false, so a caller should not go on with them.
bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    OptionsGiven given;
    // The CommandLine is a temporary that is gone after the switch; given and options are declared
    // before it, and what its takers stored stays in them.
    switch (renderCommandLine(options, given).parse(args, positional, error)) {
    // Returns before the checks below, so --help works without file names or beside options that
    // do not fit together.
    case CommandLine::Parsed::Help: options.help = true; return true;
    case CommandLine::Parsed::Bad: return false;
    case CommandLine::Parsed::Ok: break;
    }
    // Copied without a test, as the value is simply not used when there is no manifest.
    options.batch.timeoutSeconds = options.timeoutSeconds;
    // --set and --key are a single render's too.
    if (!options.params.empty()) given.jobOnly.push_back(options.params.settings().front().written.substr(0, 5));
    // The checks for a batch: at most one bare name, a log for --resume, and no option that
    // belongs to a single job. A bare name is the plug-in here, never a sound file.
    if (!options.batch.manifest.empty()) {
        if (positional.size() > 1) {
            error = "--batch takes the jobs' IN and OUT from the manifest: expected [PLUGIN] only";
            return false;
        }
        // The log is where a resumed batch learns which jobs are done, so without one there would
        // be nothing to skip by.
        if (options.batch.resume && options.batch.log.empty()) {
            error = "--resume needs the --log of the earlier run";
            return false;
        }
        // An option that would otherwise have no effect on the jobs is refused and the user told
        // where to put it. --set and --key were added last, so they are named only when no other
        // such option was given.
        if (!given.jobOnly.empty()) {
            error = given.jobOnly.front() + " belongs in each job's \"args\" in the manifest with --batch";
            return false;
        }
        if (!positional.empty()) options.plugin = positional[0];
        return true;
    }
    // The reverse case: for instance --retries without --batch is an error rather than being
    // silently ignored.
    if (!given.batchOnly.empty()) {
        error = given.batchOnly.front() + " is for --batch only";
        return false;
    }
    // Two names are IN and OUT; three put the plug-in in front.
    if (positional.size() < 2 || positional.size() > 3) {
        error = positional.size() < 2 ? "expected [PLUGIN] IN OUT" : "too many arguments: expected [PLUGIN] IN OUT";
        return false;
    }
    if (positional.size() == 3) options.plugin = positional[0];
    // Counted from the end, so the same two lines serve with and without PLUGIN: for "p a b" they
    // give a and b, as they do for "a b".
    options.input = positional[positional.size() - 2];
    options.output = positional[positional.size() - 1];
    return true;
}

// Parses the whole command line just to learn the time limit, without printing anything. A bad
// line, --help and a batch all give 0; a batch limits its jobs one by one through its own setting.
double renderTimeout(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::string error;
    // parseRenderOptions has to come first in this condition, as the fields tested after it are
    // filled by that call.
    return parseRenderOptions(args, options, error) && !options.help && options.batch.manifest.empty()
               ? options.timeoutSeconds
               : 0.0;
}

// The description needs objects to refer to, although no taker runs here; unused provides the
// defaults and given stays empty.
std::string renderHelp()
{
    RenderOptions unused;
    OptionsGiven given;
    return renderCommandLine(unused, given).help();
}

// Converts a span to the nearest whole number of frames, at most maxFrames. Nothing is returned
// when it rounds to none, which runRender reports as a span too short.
std::optional<int32_t> spanFrames(double seconds, double sampleRate, int32_t maxFrames)
{
    // Adding a half before floor rounds to nearest: 0.5 s at 44100 Hz gives 22050, while 0.00001 s
    // gives 0.441 + 0.5 = 0.941 and so 0.
    const double frames = std::floor(seconds * sampleRate + 0.5);
    // Written as a negated comparison so that a NaN, which fails every ordered comparison, is
    // turned away too.
    if (!(frames >= 1.0)) return std::nullopt;
    // Compared as doubles before the cast, because a long span can exceed 32 bits: 1000000 s at
    // 48000 Hz is 48000000000 frames, and converting that to int32_t would be undefined.
    return frames >= double(maxFrames) ? maxFrames : int32_t(frames);
}

}  // namespace vthost
