// vthost analyze: measures the plug-in's response as a host renders it and
// writes it as a plot (PNG, SVG) or as data (CSV, JSON); with --spectrogram
// it also renders a sound file, plots the input's and the output's spectra
// and prints the loudness of both.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hostsim/Loader.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ProgressBar.h"
#include "vthost/Verbs.h"
#include "vthost/analyze/Analysis.h"
#include "vthost/analyze/AnalysisFiles.h"
#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/analyze/ReferenceFile.h"
#include "vthost/analyze/ResponseComparison.h"
#include "vthost/output/OutputFile.h"
#include "vthost/output/SameFile.h"
#if VTHOST_HAVE_PLOTS
#include "vthost/plots/ResponsePlot.h"
#endif
#if VTHOST_HAVE_SPECTROGRAM
#include "vthost/plots/RenderedSpectrogram.h"
#include "vthost/plots/Spectrogram.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/LoudnessJson.h"
#endif

namespace vthost {

namespace {

using namespace analyze;

// Control passes from parsed options through early refusals to a measurement, and the helpers
// answer an exit status: ExitOk lets runAnalyze go on, while a failure is reported where it
// happens and ends the command. The Analysis that measure fills feeds the printed summary, the
// comparison and OUT, so it has to exist before them. A difference beyond the tolerance is the
// exception: it becomes the exit status only after everything has been written.
constexpr const char* kVerb = "analyze";

int usage(const std::string& message) { return reportUsage(kVerb, message); }

// What is measured goes to the standard output when OUT is "-"; the report then to the standard error.
std::FILE* reportStream(const AnalyzeOptions& options) { return options.output == "-" ? stderr : stdout; }

#if VTHOST_HAVE_PLOTS
// Names the plug-in by its last path component only. A title too long for the buffer is cut by
// snprintf, never written past the end.
std::string titleOf(const Analysis& analysis, const std::string& plugin)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s at %g Hz, settings at %g s: measured response",
                  std::filesystem::path(plugin).filename().string().c_str(), analysis.sampleRate, analysis.atSeconds);
    return text;
}
#endif

// spectrogram: the facts of --spectrogram as a JSON object, or "".
int writeAnalysis(const AnalyzeOptions& options, const Analysis& analysis, const std::string& plugin,
                  const Comparison* comparison, const std::string& spectrogram)
{
    std::string error;
    // Starts false so that a picture kind reaching the switch in a build without plots ends as a
    // failed write, not as a false "Wrote" line.
    bool written = false;
    switch (options.kind) {
    case OutputKind::Csv: written = writeOutputFile(options.output, analysisCsv(analysis), error); break;
    case OutputKind::Json:
        // Of the data formats only JSON carries the comparison and the spectrogram's facts;
        // comparison is null without --compare, and the CSV gets the analysis alone.
        written =
            writeOutputFile(options.output, analysisJson(analysis, plugin, comparison, options.tolerance, spectrogram),
                            error);
        break;
    case OutputKind::Png:
    case OutputKind::Svg:
        // Refused before the measurement where plots are not built.
#if VTHOST_HAVE_PLOTS
        written = writeResponsePlot(analysis, titleOf(analysis, plugin), options.output,
                                    options.kind == OutputKind::Png ? PictureKind::Png : PictureKind::Svg, error,
                                    options.groupDelayPanel ? LowerPanel::GroupDelay : LowerPanel::Phase,
                                    comparison, options.tolerance);
#endif
        break;
    }
    if (!written) return reportFailure(kVerb, "", error, ExitFileUnwritable);
    // With OUT "-" this line goes to the standard error, so it cannot end up inside the CSV or
    // JSON being piped.
    std::fprintf(reportStream(options), "Wrote %s\n",
                 options.output == "-" ? "the standard output" : options.output.c_str());
    return ExitOk;
}

// The summary goes to the stream the caller picked, but warnings go to the standard error in
// either case.
void printAnalysis(std::FILE* report, const Analysis& analysis)
{
    const ImpulseResponse& h = analysis.combined.impulse;
    // The length in seconds is frames over rate: 24000 frames at 48000 Hz print as 0.500 s.
    std::fprintf(report, "Impulse response: %zu frames (%.3f s) at %g Hz, %s\n", h.samples.size(),
                double(h.samples.size()) / h.sampleRate, h.sampleRate,
                h.settled ? "settled" : "not settled");
    // Bands are numbered from 1 for the reader and from 0 in the array, so "Band 1" reads
    // settings[0]. A band that is off is still described, after "off; ".
    for (int band = 1; band <= kBandCount; ++band) {
        const BandValues& v = analysis.settings[std::size_t(band - 1)];
        std::fprintf(report, "Band %d: %s%s\n", band, v.enabled ? "" : "off; ", describeBand(v).c_str());
    }
    std::fprintf(report, "All bands together: highest %s, lowest %s\n", describeLevel(analysis.highest).c_str(),
                describeLevel(analysis.lowest).c_str());
    for (const std::string& w : analysis.warnings) std::fprintf(stderr, "vthost analyze: warning: %s\n", w.c_str());
}

// The analysis with the options' request; ExitOk, or the failure reported.
int measure(EffectSessions& effect, const AnalyzeOptions& options, const std::string& plugin, const char* label,
            Analysis& analysis)
{
    // The bar may be null, so each use below tests it first.
    std::unique_ptr<ProgressBar> bar = progressBarFor(options.progress, label);
    // The callback holds bar by reference, which works because bar outlives the call. Without a
    // bar an empty std::function is passed, and naming its type lets both arms of the conditional
    // agree.
    const SessionOutcome outcome =
        analyse(effect, options.request, analysis,
                bar ? [&](double share) { bar->update(share); } : std::function<void(double)>());
    // Finished before the outcome is looked at, so that a failure message or the summary comes
    // after the bar is done.
    if (bar) bar->finish();
    if (outcome.status == ExitUsage) return usage(outcome.failure);
    if (outcome.status != ExitOk) return reportFailure(kVerb, plugin, outcome.failure, outcome.status);
    return ExitOk;
}

// The reference of --compare: a JSON analyze wrote, measured at the same
// rate, or another plug-in measured as this one is; ExitOk, or the failure
// reported.
int referenceFor(const AnalyzeOptions& options, const Analysis& ours, ReferenceResponse& reference)
{
    // The kind read from the --compare value decides the route: JSON is read as an earlier
    // measurement, and anything else is opened as a plug-in.
    if (outputKindOf(options.compare) == OutputKind::Json) {
        int status = ExitOk;
        std::string error;
        if (!readReferenceFile(options.compare, reference, status, error))
            return reportFailure(kVerb, "", error, status);
        // The rates must match exactly. A reference measured at 44100 Hz against a measurement at
        // 48000 Hz is refused, and the message suggests --rate 44100.
        if (reference.sampleRate != ours.sampleRate) {
            char text[160];
            std::snprintf(text, sizeof text, "measured at %g Hz, this at %g Hz: measure at its rate (--rate %g)",
                          reference.sampleRate, ours.sampleRate, reference.sampleRate);
            return reportFailure(kVerb, options.compare, text, ExitUsage);
        }
        return ExitOk;
    }
    // A second set of sessions, local to this function, opened while the caller's own plug-in is
    // still open.
    EffectSessions other;
    int status = ExitOk;
    std::string error;
    if (!other.open(options.compare, status, error)) return reportFailure(kVerb, "", error, status);
    Analysis theirs;
    // The same options.request drives both measurements, so no check of the rates follows on this
    // route. Failures name the reference plug-in, not the one under test.
    if (const int measured = measure(other, options, options.compare, "measuring the reference", theirs);
        measured != ExitOk)
        return measured;
    reference = referenceOf(theirs, options.compare);
    return ExitOk;
}

// The comparison's lines; ExitOk within the tolerance, else ExitResponsesDiffer.
int printComparison(std::FILE* report, const Comparison& c, const Tolerance& tolerance)
{
    // The two largest differences are found separately and may lie at different frequencies. The
    // plus flag prints the sign in both directions, so 0.5 shows as +0.5.
    std::fprintf(report, "Compared with %s at %zu frequencies: largest magnitude difference %+.4g dB at %.6g Hz, "
                "largest phase difference %+.4g degrees at %.6g Hz\n",
                c.name.c_str(), c.differences.size(), c.largestMagnitude.magnitudeDb, c.largestMagnitude.frequency,
                c.largestPhase.phaseDegrees, c.largestPhase.frequency);
    const bool within = withinTolerance(c, tolerance);
    std::fprintf(report, "%s the tolerance (%g dB, %g degrees)\n", within ? "Within" : "Beyond", tolerance.magnitudeDb,
                tolerance.phaseDegrees);
    // Being beyond the tolerance is a result and not an error: no failure is reported, only the
    // status tells a script about it.
    return within ? ExitOk : ExitResponsesDiffer;
}

#if VTHOST_HAVE_SPECTROGRAM
// Renders IN, draws its spectrogram and prints the loudness of input and
// output as render's summary does; facts is set to what the JSON tells of
// it. ExitOk, or the failure reported.
int runSpectrogram(const AnalyzeOptions& options, const std::string& plugin, std::string& facts)
{
    // Only AudioFileError is turned into an exit status here; other exceptions pass on to the
    // caller.
    try {
        SpectrogramJob job;
        job.plugin = plugin;
        job.input = options.spectrogramInput;
        // The job keeps a pointer into options, which must therefore outlive the rendering.
        job.params = &options.request.params;
        std::unique_ptr<ProgressBar> bar = progressBarFor(options.progress, "spectrogram");
        if (bar) job.progress = [&](double share) { bar->update(share); };
        const RenderedSpectra spectra = renderSpectra(job);
        if (bar) bar->finish();
        if (spectra.status == ExitUsage) return usage(spectra.failure);
        if (spectra.status != ExitOk) return reportFailure(kVerb, plugin, spectra.failure, spectra.status);
        // Late keyframes are only warned about; the picture is still drawn.
        if (!spectra.lateKeyframes.empty())
            std::fprintf(stderr, "vthost analyze: warning: %s\n", spectra.lateKeyframes.c_str());
        // The loudness pointers are dereferenced only after the status checks above, so this must
        // stay below them.
        const std::string in = describeLoudness(*spectra.inputLoudness);
        const std::string out = describeLoudness(*spectra.outputLoudness);
        const SpectrogramCaptions captions{std::filesystem::path(options.spectrogramInput).filename().string() +
                                               " through " + std::filesystem::path(plugin).filename().string() +
                                               ": input above, output below",
                                           "Loudness in: " + in, "Loudness out: " + out};
        std::string error;
        // The file is SVG if its name says so, and PNG in every other case.
        if (!writeSpectrogram(spectra.input, spectra.output, spectra.frames, spectra.sampleRate, captions,
                              options.spectrogramOutput,
                              outputKindOf(options.spectrogramOutput) == OutputKind::Svg ? PictureKind::Svg
                                                                                         : PictureKind::Png,
                              error))
            return reportFailure(kVerb, "", error, ExitFileUnwritable);
        std::FILE* report = reportStream(options);
        std::fprintf(report, "Loudness in:  %s\n", in.c_str());
        std::fprintf(report, "Loudness out: %s\n", out.c_str());
        std::fprintf(report, "Wrote %s\n", options.spectrogramOutput.c_str());
        // Set only once the picture is written, so a failure leaves facts as it was. The dump is a
        // single line, and the replace handler puts a substitute character for bytes that are not
        // UTF-8, as a file name may hold, where the default would throw.
        facts = nlohmann::json{{"input", options.spectrogramInput},
                               {"picture", options.spectrogramOutput},
                               {"sample_rate_hz", spectra.sampleRate},
                               {"frames", spectra.frames},
                               {"input_loudness", loudnessJson(spectra.inputLoudness.get())},
                               {"output_loudness", loudnessJson(spectra.outputLoudness.get())}}
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return ExitOk;
    } catch (const AudioFileError& e) {
        // An unreadable file gets its own status; the other kinds of audio file error count as
        // unsupported audio.
        return reportFailure(kVerb, "", e.what(),
                             e.kind() == AudioFileError::Kind::Unreadable ? ExitFileUnreadable : ExitUnsupportedAudio);
    }
}
#endif

}  // namespace

// The refusals come before the plug-in is opened, so a command that cannot succeed loads nothing
// and writes no file.
int runAnalyze(const Arguments& args)
{
    AnalyzeOptions options;
    std::string error;
    if (!parseAnalyzeOptions(args, options, error)) return usage(error);
    if (options.help) {
        std::fputs(analyzeHelp(AnalyzeOutputs{VTHOST_HAVE_PLOTS != 0, VTHOST_HAVE_SPECTROGRAM != 0}).c_str(), stdout);
        return ExitOk;
    }
#if !VTHOST_HAVE_PLOTS
    // The kind matters only when there is an OUT; a run with just --compare or --spectrogram must
    // not be refused for it.
    if (!options.output.empty() && (options.kind == OutputKind::Png || options.kind == OutputKind::Svg))
        return reportFailure(kVerb, "", "plots need cairo, which this build lacks; write .csv or .json",
                             ExitUnsupportedAudio);
#endif
#if !VTHOST_HAVE_SPECTROGRAM
    if (!options.spectrogramOutput.empty())
        return reportFailure(kVerb, "", "--spectrogram needs libsndfile, FFTW and cairo, which this build lacks",
                             ExitUnsupportedAudio);
#endif
    const std::string plugin = options.plugin.empty() ? hostsim::defaultPluginPath().string() : options.plugin;
    // Both outputs are held against all three inputs before anything is written, since writing
    // over the plug-in, the sound file or the reference would destroy it.
    for (const std::string& output : {options.output, options.spectrogramOutput})
        if (const std::string refused = outputOverInput(
                output, {{"the plug-in", plugin},
                         {"the spectrogram's input file", options.spectrogramInput},
                         {"the reference of --compare", options.compare}});
            !refused.empty())
            return reportFailure(kVerb, output, refused, ExitUsage);
    const bool pngOut = options.kind == OutputKind::Png;
    const bool pngSpectrogram = outputKindOf(options.spectrogramOutput) == OutputKind::Png;
    // Only PNG is binary, so CSV, JSON and SVG outputs skip this check.
    for (const auto& [output, png] : {std::pair{options.output, pngOut}, {options.spectrogramOutput, pngSpectrogram}})
        if (const std::string refused = png ? binaryOutputRefused(output) : ""; !refused.empty())
            return reportFailure(kVerb, "", refused, ExitFileUnwritable);
    EffectSessions effect;
    int status = ExitOk;
    if (!effect.open(plugin, status, error)) return reportFailure(kVerb, "", error, status);

    // The response measured and compared first, then the spectrogram, then
    // OUT, whose JSON tells of the spectrogram too.
    std::optional<Analysis> analysis;
    std::optional<Comparison> comparison;
    // Comparing needs a measurement even without OUT. With --spectrogram alone this block is
    // skipped and analysis stays empty.
    if (!options.output.empty() || !options.compare.empty()) {
        analysis.emplace();
        if (const int measured = measure(effect, options, plugin, "measuring", *analysis); measured != ExitOk)
            return measured;
        printAnalysis(reportStream(options), *analysis);
        if (!options.compare.empty()) {
            ReferenceResponse reference;
            if (const int found = referenceFor(options, *analysis, reference); found != ExitOk) return found;
            // Different settings do not stop the comparison; the warning tells the reader why the
            // responses may differ.
            if (const std::string differing = settingsDifference(analysis->settings, reference.settings);
                !differing.empty())
                std::fprintf(stderr, "vthost analyze: warning: compared with other settings: %s\n",
                             differing.c_str());
            comparison = compareResponses(analysis->combined, analysis->sampleRate, reference);
        }
    }
    std::string spectrogram;
#if VTHOST_HAVE_SPECTROGRAM
    // A failed spectrogram returns here, before OUT is written.
    if (!options.spectrogramOutput.empty())
        if (const int drawn = runSpectrogram(options, plugin, spectrogram); drawn != ExitOk) return drawn;
#endif
    // A non-empty OUT made the measuring block above run, so analysis holds a value here; keep the
    // two conditions in step.
    if (!options.output.empty())
        if (const int written =
                writeAnalysis(options, *analysis, plugin, comparison ? &*comparison : nullptr, spectrogram);
            written != ExitOk)
            return written;
    // The verdict comes last so that OUT is written even when the responses differ, and
    // ExitResponsesDiffer then becomes the command's status. Without --compare it stays ExitOk.
    int compared = ExitOk;
    if (comparison) compared = printComparison(reportStream(options), *comparison, options.tolerance);
    return compared;
}

}  // namespace vthost
