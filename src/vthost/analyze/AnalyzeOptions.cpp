/*
 * Parses the arguments of `vthost analyze` into AnalyzeOptions and writes the verb's help from the
 * same table of options. analyzeCommandLine() registers each option with a handler that stores the
 * value straight into the options, or returns the line that says what is wrong.
 * parseAnalyzeOptions() runs that table and then checks what no single handler can know: which
 * file is the output, whether there is any output at all, and whether the frequency range fits the
 * rate. analyzeTimeout() and analyzeHelp() build the table afresh over options of their own. The
 * handlers hold references, so the options and fmaxGiven must outlive the CommandLine.
 */
#include "vthost/analyze/AnalyzeOptions.h"

#include <cstdio>

#include "hostsim/Loader.h"
#include "vthost/analyze/ImpulseMeasurement.h"
#include "vthost/cli/CommandLine.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/cli/SharedOptions.h"

namespace vthost::analyze {

namespace {

std::string number(double value)
{
    // Six significant digits without trailing zeros, for messages and help: 24000 gives "24000"
    // and 0.5 gives "0.5".
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Sets fmaxGiven when --fmax is written. A spectrogram's files land in
// options as they come; outputs says what the help offers.
CommandLine analyzeCommandLine(AnalyzeOptions& options, bool& fmaxGiven, const AnalyzeOutputs& outputs)
{
    AnalysisRequest& request = options.request;
    // outputs changes only the wording. The same options are registered whatever it says, so
    // parsing does not depend on it, and a .png is accepted here even where the help says the
    // build has no plots.
    const std::string kinds = outputs.plots ? "OUT.png|OUT.svg|OUT.csv|OUT.json|-" : "OUT.csv|OUT.json|-";
    CommandLine line("analyze", "vthost analyze [PLUGIN] " + kinds + " [options]" +
                                    "\n       vthost analyze [PLUGIN] [OUT] --compare REF.json|REF-PLUGIN [options]" +
                                    (outputs.spectrogram ? "\n       vthost analyze [PLUGIN] [OUT] --spectrogram IN OUT.png [options]"
                                                         : ""));
    line.describe(
        "Measures what the plug-in does to audio, as a host renders it: a unit\n"
        "impulse in 32-bit float samples on two channels, rendered at quality 1\n"
        "through the whole session (GlobalSetup ... GlobalSetdown) in spans of one\n"
        "video frame (30 fps), in order. With fixed settings the effect is a linear,\n"
        "time-invariant filter, so the rendered samples are its impulse response,\n"
        "exact up to the float32 rounding of each sample; its spectrum is then\n"
        "evaluated directly at each frequency, with no windowing or deconvolution\n"
        "error (a sine sweep would add both and gain nothing for a linear filter).\n"
        "After a short probe, the decay measured in the response's tail sets the\n"
        "length of the next render, until the response has decayed to 1e-8 of its\n"
        "sum; a response that has not settled within " +
        std::to_string(kMaxFrames) +
        " frames is reported.\n"
        "The same is done for each enabled band alone (the others switched off).\n"
        "Besides the log-spaced frequencies, every response is evaluated at each\n"
        "band's centre (where its own response deviates most from 0 dB) and where\n"
        "all bands together are highest and lowest, searched around those on the\n"
        "measured spectrum: a band narrower than the frequencies' spacing is shown\n"
        "to its depth. Both levels are printed and marked on the plot.");
    line.describe(std::string("OUT by its extension: ") +
                  (outputs.plots ? ".png or .svg a plot (magnitude and phase over log\nfrequency, " +
                                       std::to_string(kPlotWidth) + " x " + std::to_string(kPlotHeight) + "), "
                                 : "") +
                  ".csv the rows frequency_hz, magnitude_db, phase_deg,\n"
                  "group_delay_ms and each enabled band's magnitude, .json the rows, the\n"
                  "settings, the rate, the excitation, the extremes, each band's own response\n"
                  "and the impulse response." +
                  (outputs.plots ? "" : " This build has no plots (cairo): .png and .svg are refused."));
    line.describe("PLUGIN defaults to " + hostsim::defaultPluginPath().filename().string() + " beside vthost.");

    addParamOptions(line, request.params);
    addAtOption(line, request.atSeconds, "measure with the settings the keyframes give\nat that time, held fixed");
    // Makes the handler for a frequency option. The returned function refers to the caller's
    // variable itself, not to the parameter, so it stays valid after this call; name is only a
    // pointer and has to be a string literal or something that lives as long.
    auto frequency = [](const char* name, double& into, bool* given) {
        return [name, &into, given](const std::string& value) {
            const std::optional<double> n = parseFiniteNumber(value);
            // Refusing 0 also keeps fmax = 0 free to mean "half the rate": nobody can type that
            // value. A refused value leaves the target as it was.
            if (!n || !(*n > 0.0)) return std::string(name) + " needs a frequency above 0 Hz";
            into = *n;
            if (given != nullptr) *given = true;
            return std::string();
        };
    };
    // Built once so that the help and the refusal name the same limits; the handler keeps its own
    // copy. Both limits are themselves allowed.
    const std::string rateNeeds = "a sample rate from " + number(kLowestRate) + " to " + number(kHighestRate) + " Hz";
    line.add({"--rate", "HZ", "sample rate of the measurement (48000)", rateNeeds},
             [&request, rateNeeds](const std::string& value) {
                 const std::optional<double> n = parseFiniteNumber(value);
                 if (!n || *n < kLowestRate || *n > kHighestRate) return "--rate needs " + rateNeeds;
                 request.sampleRate = *n;
                 return std::string();
             });
    line.add({"--points", "N", "log-spaced frequencies (512)", "a whole number from 2 to " + std::to_string(kMostPoints)},
             [&request](const std::string& value) {
                 const std::optional<int64_t> count = parseInteger(value);
                 // Compared as a signed number before the conversion to size_t, where -1 would
                 // turn into a huge count. Two is the least because the range has two ends.
                 if (!count || *count < 2 || *count > int64_t(kMostPoints))
                     return "--points needs a whole number from 2 to " + std::to_string(kMostPoints);
                 request.points = std::size_t(*count);
                 return std::string();
             });
    line.add({"--fmin", "HZ", "the lowest frequency (10 Hz)", "a frequency above 0 Hz"},
             frequency("--fmin", request.fmin, nullptr));
    line.add({"--fmax", "HZ", "the highest frequency (half the rate)", "a frequency above 0 Hz"},
             frequency("--fmax", request.fmax, &fmaxGiven));
    // Kept as text only; parseAnalyzeOptions() turns it into a kind together with OUT, which may
    // come before or after it on the command line.
    addAsOption(line, options.as, "png|svg|csv|json");
    line.addFlag({"--overlay-panel", nullptr,
                  "draw the panel's own curves too, as the plug-in\ndraws them for the effect-controls panel (dashed)"},
                 [&request] { request.panelCurves = true; });
    line.addFlag({"--group-delay", nullptr, "plot the group delay below the magnitude, not the phase"},
                 [&options] { options.groupDelayPanel = true; });
    // The only option here that takes two values. Both are stored as written, and the extension of
    // the second is checked after parsing.
    line.addTwo({"--spectrogram", "IN OUT.png",
              "render the sound file IN through the plug-in\n"
              "in its own sample format as render does (keyframes\n"
              "moving, quality 1, video-frame spans)\n"
              "and plot the spectrograms of IN and of the\n"
              "output, one above the other on one scale;\n"
              "prints the loudness of both as render does\n"
              "(in OUT.json too, and on the plot)\n"
              "(keyframes past IN's end are named in a warning)" +
                  std::string(outputs.spectrogram ? "" : "\n(not in this build: it needs libsndfile, FFTW and cairo)"),
              "IN and OUT.png"},
             [&options](const std::string& in, const std::string& out) {
                 options.spectrogramInput = in;
                 options.spectrogramOutput = out;
                 return std::string();
             });
    line.add({"--compare", "REF",
              "compare with REF: a .json analyze wrote (a saved\n"
              "golden response, measured at the same rate) or\n"
              "another plug-in measured the same way, at every\n"
              "frequency either has; prints the largest magnitude\n"
              "and phase differences and where; the plot adds REF\n"
              "(dashed) and the differences; OUT may be left out",
              "REF: a .json analyze wrote, or a plug-in"},
             [&options](const std::string& value) {
                 // An empty compare stands for "not given" in the later checks, so an empty REF
                 // must be refused here or the option would be silently ignored.
                 if (value.empty()) return std::string("--compare needs REF: a .json analyze wrote, or a plug-in");
                 options.compare = value;
                 return std::string();
             });
    // Makes the handler for a tolerance, in the same way as for a frequency, except that 0 is
    // allowed.
    auto tolerance = [](const char* name, const char* needs, double& into) {
        return [name, needs, &into](const std::string& value) {
            const std::optional<double> n = parseFiniteNumber(value);
            if (!n || *n < 0.0) return std::string(name) + " needs " + needs;
            into = *n;
            return std::string();
        };
    };
    // The default shown comes from a fresh Tolerance, so the help follows when the struct's
    // defaults change.
    line.add({"--tolerance-db", "DB", "the largest magnitude difference --compare allows (" +
                                          number(Tolerance{}.magnitudeDb) + ")",
              "a level of 0 dB or more"},
             tolerance("--tolerance-db", "a level of 0 dB or more", options.tolerance.magnitudeDb));
    line.add({"--tolerance-deg", "DEG", "the largest phase difference --compare allows (" +
                                            number(Tolerance{}.phaseDegrees) + ")",
              "an angle of 0 degrees or more"},
             tolerance("--tolerance-deg", "an angle of 0 degrees or more", options.tolerance.phaseDegrees));
    addVerbTimeoutOption(line, options.timeoutSeconds, options.timeoutSeconds);

    addProgressOptions(line, options.progress);

    line.note("On a terminal, a progress bar on the standard error once the work has\n"
              "taken half a second; with --progress at once, terminal or not.");
    // The example avoids plots and the panel overlay where the build cannot draw them, so that it
    // can be run as printed.
    line.note("example:\n"
              "  vthost analyze " +
              std::string(outputs.plots ? "eq.png" : "eq.csv") +
              " --set band1.boost=-100 --set band2.enabled=on \\\n"
              "      --set band2.bandwidth=2" +
              (outputs.plots ? " --overlay-panel" : ""));
    // First the statuses the verb can end with, then its own wording for the two whose meaning
    // depends on --compare.
    line.exits({ExitOk, ExitResponsesDiffer, ExitUsage, ExitFileUnreadable, ExitNotALibrary, ExitMalformed,
                ExitNoRegistration, ExitMissingExport, ExitLoadFailed, ExitCommandFailed, ExitHostRulesBroken,
                ExitUnsupportedAudio, ExitFileUnwritable, ExitPluginEnded, ExitInternal},
               {{ExitOk, "ok (with --compare: within the tolerances)"},
                {ExitResponsesDiffer, "with --compare: beyond the tolerances"}});
    return line;
}

}  // namespace

// Knows the lower-case names only; outputKindOf() lowers an extension's case before asking.
// Anything else gives nullopt.
std::optional<OutputKind> outputKindNamed(const std::string& name)
{
    if (name == "png") return OutputKind::Png;
    if (name == "svg") return OutputKind::Svg;
    if (name == "csv") return OutputKind::Csv;
    if (name == "json") return OutputKind::Json;
    return std::nullopt;
}

std::optional<OutputKind> outputKindOf(const std::string& path)
{
    const std::string extension = lowercaseExtension(path);
    // The extension comes with its dot, which substr(1) drops: "EQ.PNG" gives ".png" and then
    // "png". An empty one has to be caught first, since substr(1) of an empty string throws.
    return extension.empty() ? std::nullopt : outputKindNamed(extension.substr(1));
}

bool parseAnalyzeOptions(const std::vector<std::string>& args, AnalyzeOptions& options, std::string& error)
{
    AnalysisRequest& request = options.request;
    bool fmaxGiven = false;
    std::vector<std::string> positional;
    // The default AnalyzeOutputs will do, as it affects the help text alone. --help returns true
    // at once, before the checks below, so it needs neither an output nor a sensible range.
    switch (analyzeCommandLine(options, fmaxGiven, AnalyzeOutputs{}).parse(args, positional, error)) {
    case CommandLine::Parsed::Help: options.help = true; return true;
    case CommandLine::Parsed::Bad: return false;
    case CommandLine::Parsed::Ok: break;
    }

    // The last file is the output when it is "-" or has an output's extension.
    const std::size_t files = positional.size();
    if (!positional.empty() && (positional.back() == "-" || outputKindOf(positional.back()))) {
        options.output = positional.back();
        const std::string name = outputKindName(options.output, options.as, error);
        // Failure of outputKindName() shows only as text in error. This test has to come before
        // the next line, which dereferences the kind and needs a name that outputKindNamed()
        // knows.
        if (!error.empty()) return false;
        options.kind = *outputKindNamed(name);
        positional.pop_back();
    } else if (files >= 2 || (files == 1 && options.spectrogramOutput.empty() && options.compare.empty())) {
        // With two files or more the last one was meant as OUT. A lone file is taken for OUT too,
        // unless --spectrogram or --compare makes OUT optional: then `my-plugin --compare
        // ref.json` passes by here and the file becomes PLUGIN.
        error = "\"" + positional.back() + "\": the output's extension must be .png, .svg, .csv or .json";
        return false;
    }
    if (options.output.empty() && !options.as.empty()) {
        error = "--as " + options.as + " says what OUT is written as, and no OUT is given";
        return false;
    }
    if (positional.size() > 1) {
        // files was counted before OUT was taken off the list, so `a b eq.png` is reported as 3
        // files although two are left here.
        error = "expected [PLUGIN] OUT, not " + std::to_string(files) + " files";
        return false;
    }
    if (!positional.empty()) options.plugin = positional.front();
    // Reached only when no file was given at all, as a lone file without these options has already
    // become OUT or been refused.
    if (options.output.empty() && options.spectrogramOutput.empty() && options.compare.empty()) {
        error = "no output file given (OUT.png, OUT.svg, OUT.csv or OUT.json, --spectrogram IN OUT.png or --compare REF)";
        return false;
    }
    // A path with an unknown extension or none gives nullopt, which is unequal to both kinds and
    // so is refused as well.
    if (!options.spectrogramOutput.empty() && outputKindOf(options.spectrogramOutput) != OutputKind::Png &&
        outputKindOf(options.spectrogramOutput) != OutputKind::Svg) {
        error = "\"" + options.spectrogramOutput + "\": a spectrogram is written as .png or .svg";
        return false;
    }
    // Checked after all arguments are parsed, because --rate may follow --fmax: `--fmax 30000
    // --rate 96000` is fine, with half the rate at 48000 Hz, while 30000 at the default 48000 Hz
    // lies above 24000 and is refused.
    const double nyquist = 0.5 * request.sampleRate;
    if (fmaxGiven && request.fmax > nyquist) {
        error = "--fmax " + number(request.fmax) + " is above half the rate (" + number(nyquist) + " Hz)";
        return false;
    }
    // Equal limits are refused too, as they leave no range to space the frequencies over.
    // upperFrequency() stands in for an --fmax that was not given, so --fmin 24000 at the default
    // rate fails here.
    if (request.fmin >= upperFrequency(request)) {
        error = "--fmin " + number(request.fmin) + " must lie below --fmax " + number(upperFrequency(request)) + " Hz";
        return false;
    }
    return true;
}

double analyzeTimeout(const std::vector<std::string>& args)
{
    AnalyzeOptions options;
    std::string error;
    // Goes through the full parse only to learn the timeout. A command line that is wrong or asks
    // for help gives 0, and its error text is dropped, so the caller has to parse again to report
    // it.
    return parseAnalyzeOptions(args, options, error) && !options.help ? options.timeoutSeconds : 0.0;
}

std::string analyzeHelp(const AnalyzeOutputs& outputs)
{
    // Gives the handlers something to refer to; no argument is parsed, so nothing is stored in it
    // and the defaults shown are those of a fresh AnalyzeOptions.
    AnalyzeOptions unused;
    bool fmaxGiven = false;
    return analyzeCommandLine(unused, fmaxGiven, outputs).help();
}

}  // namespace vthost::analyze
