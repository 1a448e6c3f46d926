#include "vthost/verbs/RenderOptions.h"

#include <cmath>
#include <cstdint>

#include "vthost/cli/OptionValue.h"
#include "vthost/batch/Shard.h"

namespace vthost {

namespace {

// A batch's option with its value; false with the reason in error.
bool takeBatchOption(const std::string& name, const std::string& value, BatchOptions& batch, std::string& error)
{
    if (name == "--batch" || name == "--log") {
        if (value.empty()) {
            error = name + " needs a file";
            return false;
        }
        (name == "--batch" ? batch.manifest : batch.log) = value;
    } else if (name == "-j" || name == "--jobs") {
        const std::optional<int64_t> jobs = parseInteger(value);
        if (!jobs || *jobs < 1 || *jobs > 4096) {
            error = name + " " + value + ": must be a whole number of jobs from 1 to 4096";
            return false;
        }
        batch.parallel = std::size_t(*jobs);
    } else if (name == "--timeout") {
        const std::optional<double> seconds = parseFiniteNumber(value);
        if (!seconds || *seconds < 0.0) {
            error = "--timeout " + value + ": must be a number of seconds, 0 for no limit";
            return false;
        }
        batch.timeoutSeconds = *seconds;
    } else if (name == "--retries") {
        const std::optional<int64_t> retries = parseInteger(value);
        if (!retries || *retries < 0 || *retries > 100) {
            error = "--retries " + value + ": must be a whole number from 0 to 100";
            return false;
        }
        batch.retries = int(*retries);
    } else if (name == "--shard") {
        batch.shard = batch::parseShard(value, error);
        if (!batch.shard) return false;
    }
    return true;
}

}  // namespace

bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    std::vector<std::string> batchOnly;  // the batch's options given, for the error without --batch
    std::vector<std::string> jobOnly;    // a single render's options given, for the error with it
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (arg == "--progress" || arg == "--no-progress") {
            options.progress = arg == "--progress" ? ProgressDisplay::Always : ProgressDisplay::Never;
            continue;
        }
        if (arg == "--strict") {
            options.strict = true;
            jobOnly.push_back(arg);
            continue;
        }
        if (arg == "--resume") {
            options.batch.resume = true;
            batchOnly.push_back(arg);
            continue;
        }
        const OptionMatch param = options.params.take(args, i, error);
        if (param == OptionMatch::Bad) return false;
        if (param == OptionMatch::Taken) {
            jobOnly.push_back(arg.substr(0, arg.find('=')));
            continue;
        }

        std::string value;
        OptionValue found = OptionValue::NotThisOption;
        std::string name;
        for (const char* option : {"--quality", "--span", "--chunk", "--format", "--batch", "-j", "--jobs", "--timeout",
                                   "--retries", "--log", "--shard"}) {
            found = takeOptionValue(args, i, option, value);
            if (found != OptionValue::NotThisOption) {
                name = option;
                break;
            }
        }
        if (found == OptionValue::NotThisOption) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (found == OptionValue::Missing) {
            error = name + " needs a value";
            return false;
        }
        if (name == "--quality") {
            const std::optional<int64_t> quality = parseInteger(value);
            if (!quality || *quality < -1 || *quality > 1) {
                error = "--quality " + value + ": must be -1 (pass-through), 0 (draft) or 1 (best)";
                return false;
            }
            options.quality = int32_t(*quality);
        } else if (name == "--span") {
            const std::optional<double> seconds = parseFiniteNumber(value);
            if (!seconds || *seconds <= 0.0) {
                error = "--span " + value + ": must be a number of seconds above 0";
                return false;
            }
            options.spanSeconds = *seconds;
        } else if (name == "--chunk") {
            const std::optional<int64_t> frames = parseInteger(value);
            if (!frames || *frames < 1 || *frames > INT32_MAX) {
                error = "--chunk " + value + ": must be a whole number of frames from 1 to " +
                        std::to_string(INT32_MAX);
                return false;
            }
            options.chunkFrames = int32_t(*frames);
        } else if (name == "--format") {
            options.format = hostsim::sampleTypeOfShortName(value);
            if (!options.format) {
                error = "--format " + value + ": must be f32, s16 or s8";
                return false;
            }
        } else if (!takeBatchOption(name, value, options.batch, error)) {
            return false;
        } else if (name != "--batch") {
            batchOnly.push_back(name);
        }
        if (name == "--quality" || name == "--span" || name == "--chunk" || name == "--format") jobOnly.push_back(name);
    }
    if (!options.batch.manifest.empty()) {
        if (positional.size() > 1) {
            error = "--batch takes the jobs' IN and OUT from the manifest: expected [PLUGIN] only";
            return false;
        }
        if (options.batch.resume && options.batch.log.empty()) {
            error = "--resume needs the --log of the earlier run";
            return false;
        }
        if (!jobOnly.empty()) {
            error = jobOnly.front() + " belongs in each job's \"args\" in the manifest with --batch";
            return false;
        }
        if (!positional.empty()) options.plugin = positional[0];
        return true;
    }
    if (!batchOnly.empty()) {
        error = batchOnly.front() + " is for --batch only";
        return false;
    }
    if (positional.size() < 2 || positional.size() > 3) {
        error = positional.size() < 2 ? "expected [PLUGIN] IN OUT" : "too many arguments: expected [PLUGIN] IN OUT";
        return false;
    }
    if (positional.size() == 3) options.plugin = positional[0];
    options.input = positional[positional.size() - 2];
    options.output = positional[positional.size() - 1];
    return true;
}

std::optional<int32_t> spanFrames(double seconds, double sampleRate, int32_t maxFrames)
{
    const double frames = std::floor(seconds * sampleRate + 0.5);
    if (!(frames >= 1.0)) return std::nullopt;
    return frames >= double(maxFrames) ? maxFrames : int32_t(frames);
}

}  // namespace vthost
