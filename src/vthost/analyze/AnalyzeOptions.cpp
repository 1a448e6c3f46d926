#include "vthost/analyze/AnalyzeOptions.h"

#include <cstdio>

#include "vthost/cli/OptionValue.h"

namespace vthost::analyze {

namespace {

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::optional<OutputKind> outputKindOf(const std::string& path)
{
    const std::string extension = lowercaseExtension(path);
    if (extension == ".png") return OutputKind::Png;
    if (extension == ".svg") return OutputKind::Svg;
    if (extension == ".csv") return OutputKind::Csv;
    if (extension == ".json") return OutputKind::Json;
    return std::nullopt;
}

bool parseAnalyzeOptions(const std::vector<std::string>& args, AnalyzeOptions& options, std::string& error)
{
    AnalysisRequest& request = options.request;
    std::vector<std::string> positional;
    bool fmaxGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        const OptionMatch match = request.params.take(args, i, error);
        if (match == OptionMatch::Bad) return false;
        if (match == OptionMatch::Taken) continue;

        std::string value;
        auto numberOption = [&](const char* name, std::optional<double>& out) {
            const OptionValue found = takeOptionValue(args, i, name, value);
            if (found == OptionValue::NotThisOption) return false;
            out = found == OptionValue::Found ? parseFiniteNumber(value) : std::nullopt;
            return true;
        };
        std::optional<double> n;
        if (numberOption("--rate", n)) {
            if (!n || *n < kLowestRate || *n > kHighestRate) {
                error = "--rate needs a sample rate from " + number(kLowestRate) + " to " + number(kHighestRate) + " Hz";
                return false;
            }
            request.sampleRate = *n;
        } else if (numberOption("--fmin", n)) {
            if (!n || !(*n > 0.0)) {
                error = "--fmin needs a frequency above 0 Hz";
                return false;
            }
            request.fmin = *n;
        } else if (numberOption("--fmax", n)) {
            if (!n || !(*n > 0.0)) {
                error = "--fmax needs a frequency above 0 Hz";
                return false;
            }
            request.fmax = *n;
            fmaxGiven = true;
        } else if (numberOption("--at", n)) {
            if (!n || *n < 0.0) {
                error = "--at needs a time of 0 seconds or more";
                return false;
            }
            request.atSeconds = *n;
        } else if (const OptionValue p = takeOptionValue(args, i, "--points", value); p != OptionValue::NotThisOption) {
            const std::optional<int64_t> count = p == OptionValue::Found ? parseInteger(value) : std::nullopt;
            if (!count || *count < 2 || *count > int64_t(kMostPoints)) {
                error = "--points needs a whole number from 2 to " + std::to_string(kMostPoints);
                return false;
            }
            request.points = std::size_t(*count);
        } else if (arg == "--overlay-panel") {
            request.panelCurves = true;
        } else if (arg == "--group-delay") {
            options.groupDelayPanel = true;
        } else if (arg == "--spectrogram") {
            if (i + 2 >= args.size()) {
                error = "--spectrogram needs IN and OUT.png";
                return false;
            }
            options.spectrogramInput = args[++i];
            options.spectrogramOutput = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option \"" + arg + "\"";
            return false;
        } else {
            positional.push_back(arg);
        }
    }

    // The last file is the output when it has an output's extension.
    const std::size_t files = positional.size();
    if (!positional.empty() && outputKindOf(positional.back())) {
        options.output = positional.back();
        options.kind = *outputKindOf(options.output);
        positional.pop_back();
    } else if (files >= 2 || (files == 1 && options.spectrogramOutput.empty())) {
        error = "\"" + positional.back() + "\": the output's extension must be .png, .svg, .csv or .json";
        return false;
    }
    if (positional.size() > 1) {
        error = "expected [PLUGIN] OUT, not " + std::to_string(files) + " files";
        return false;
    }
    if (!positional.empty()) options.plugin = positional.front();
    if (options.output.empty() && options.spectrogramOutput.empty()) {
        error = "no output file given (OUT.png, OUT.svg, OUT.csv or OUT.json, or --spectrogram IN OUT.png)";
        return false;
    }
    if (!options.spectrogramOutput.empty() && outputKindOf(options.spectrogramOutput) != OutputKind::Png &&
        outputKindOf(options.spectrogramOutput) != OutputKind::Svg) {
        error = "\"" + options.spectrogramOutput + "\": a spectrogram is written as .png or .svg";
        return false;
    }
    const double nyquist = 0.5 * request.sampleRate;
    if (fmaxGiven && request.fmax > nyquist) {
        error = "--fmax " + number(request.fmax) + " is above half the rate (" + number(nyquist) + " Hz)";
        return false;
    }
    if (request.fmin >= upperFrequency(request)) {
        error = "--fmin " + number(request.fmin) + " must lie below --fmax " + number(upperFrequency(request)) + " Hz";
        return false;
    }
    return true;
}

}  // namespace vthost::analyze
