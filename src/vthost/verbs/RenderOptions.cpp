#include "vthost/verbs/RenderOptions.h"

#include <cmath>
#include <cstdint>

#include "vthost/cli/OptionValue.h"

namespace vthost {

bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options, std::string& error)
{
    std::vector<std::string> positional;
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
            continue;
        }
        const OptionMatch param = options.params.take(args, i, error);
        if (param == OptionMatch::Bad) return false;
        if (param == OptionMatch::Taken) continue;

        std::string value;
        OptionValue found = OptionValue::NotThisOption;
        std::string name;
        for (const char* option : {"--quality", "--span", "--chunk", "--format"}) {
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
        } else {
            options.format = hostsim::sampleTypeOfShortName(value);
            if (!options.format) {
                error = "--format " + value + ": must be f32, s16 or s8";
                return false;
            }
        }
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
