// vthost analyze: measures the plug-in's response as a host renders it and
// writes it as a plot (PNG, SVG) or as data (CSV, JSON); with --spectrogram
// it also renders a sound file and plots the input's and the output's spectra.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "hostsim/Loader.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ProgressBar.h"
#include "vthost/Verbs.h"
#include "vthost/analyze/Analysis.h"
#include "vthost/analyze/AnalysisFiles.h"
#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/output/OutputFile.h"
#include "vthost/output/SameFile.h"
#if VTHOST_HAVE_PLOTS
#include "vthost/plots/ResponsePlot.h"
#endif
#if VTHOST_HAVE_SPECTROGRAM
#include "vthost/plots/RenderedSpectrogram.h"
#include "vthost/plots/Spectrogram.h"
#include "vthost/sound/AudioFile.h"
#endif

namespace vthost {

namespace {

using namespace analyze;

constexpr const char* kVerb = "analyze";

void printAnalyzeHelp()
{
    std::printf(
        "usage: vthost analyze [PLUGIN] OUT.png|OUT.svg|OUT.csv|OUT.json [options]\n"
        "       vthost analyze [PLUGIN] [OUT] --spectrogram IN OUT.png [options]\n"
        "\n"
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
        "sum; a response that has not settled within %d frames is reported.\n"
        "The same is done for each enabled band alone (the others switched off).\n"
        "Besides the log-spaced frequencies, every response is evaluated at each\n"
        "band's centre (where its own response deviates most from 0 dB) and where\n"
        "all bands together are highest and lowest, searched around those on the\n"
        "measured spectrum: a band narrower than the frequencies' spacing is shown\n"
        "to its depth. Both levels are printed and marked on the plot.\n"
        "\n"
        "OUT by its extension: .png or .svg a plot (magnitude and phase over log\n"
        "frequency, %d x %d), .csv the rows frequency_hz, magnitude_db, phase_deg,\n"
        "group_delay_ms and each enabled band's magnitude, .json the rows, the\n"
        "settings, the rate, the excitation, the extremes, each band's own response\n"
        "and the impulse response.\n"
        "\n"
        "PLUGIN defaults to %s beside vthost.\n"
        "\n"
        "options:\n"
        "%s"
        "  --at SECONDS                   measure with the settings the keyframes give\n"
        "                                 at that time, held fixed (0)\n"
        "  --rate HZ                      sample rate of the measurement (48000)\n"
        "  --points N                     log-spaced frequencies (512)\n"
        "  --fmin HZ, --fmax HZ           their range (10 Hz to half the rate)\n"
        "  --overlay-panel                draw the panel's own curves too, as the plug-in\n"
        "                                 draws them for the effect-controls panel (dashed)\n"
        "  --group-delay                  plot the group delay below the magnitude, not the phase\n"
        "  --spectrogram IN OUT.png       render the sound file IN through the plug-in\n"
        "                                 in its own sample format as render does (keyframes\n"
        "                                 moving, quality 1, video-frame spans)\n"
        "                                 and plot the spectrograms of IN and of the\n"
        "                                 output, one above the other on one scale\n"
        "                                 (keyframes past IN's end are named in a warning)\n"
        "\n"
        "On a terminal, a progress bar on the standard error once the work has\n"
        "taken half a second.\n"
        "\n"
        "example:\n"
        "  vthost analyze eq.png --set band1.boost=-100 --set band2.enabled=on \\\n"
        "      --set band2.bandwidth=2 --overlay-panel\n"
        "\n"
        "exit status: 0 ok, 1 internal error, 2 bad arguments, 3 file unreadable,\n"
        "7 missing export, 8 the library does not load, 9 the plug-in failed a\n"
        "command, 10 the plug-in broke a host rule, 11 unsupported sound file,\n"
        "12 the output cannot be written\n",
        kMaxFrames, kPlotWidth, kPlotHeight, hostsim::defaultPluginPath().filename().string().c_str(),
        kParamOptionsHelp);
}

// The progress bar on the standard error when it is a terminal, shown once
// the work has taken half a second; none otherwise.
std::unique_ptr<ProgressBar> progressBar(const char* label)
{
    if (isatty(fileno(stderr)) == 0) return nullptr;
    return std::make_unique<ProgressBar>(stderr, label, 0.5);
}

int usage(const std::string& message)
{
    std::fprintf(stderr, "vthost analyze: error: %s (try vthost analyze --help)\n", message.c_str());
    return ExitUsage;
}

#if VTHOST_HAVE_PLOTS
std::string titleOf(const Analysis& analysis, const std::string& plugin)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s at %g Hz, settings at %g s: measured response",
                  std::filesystem::path(plugin).filename().string().c_str(), analysis.sampleRate, analysis.atSeconds);
    return text;
}
#endif

int writeAnalysis(const AnalyzeOptions& options, const Analysis& analysis, const std::string& plugin)
{
    std::string error;
    bool written = false;
    switch (options.kind) {
    case OutputKind::Csv: written = writeOutputFile(options.output, analysisCsv(analysis), error); break;
    case OutputKind::Json: written = writeOutputFile(options.output, analysisJson(analysis, plugin), error); break;
    case OutputKind::Png:
    case OutputKind::Svg:
        // Refused before the measurement where plots are not built.
#if VTHOST_HAVE_PLOTS
        written = writeResponsePlot(analysis, titleOf(analysis, plugin), options.output,
                                    options.kind == OutputKind::Png ? PictureKind::Png : PictureKind::Svg, error,
                                    options.groupDelayPanel ? LowerPanel::GroupDelay : LowerPanel::Phase);
#endif
        break;
    }
    if (!written) return reportFailure(kVerb, "", error, ExitFileUnwritable);
    std::printf("Wrote %s\n", options.output.c_str());
    return ExitOk;
}

void printAnalysis(const Analysis& analysis)
{
    const ImpulseResponse& h = analysis.combined.impulse;
    std::printf("Impulse response: %zu frames (%.3f s) at %g Hz, %s\n", h.samples.size(),
                double(h.samples.size()) / h.sampleRate, h.sampleRate,
                h.settled ? "settled" : "not settled");
    for (int band = 1; band <= kBandCount; ++band) {
        const BandValues& v = analysis.settings[std::size_t(band - 1)];
        std::printf("Band %d: %s%s\n", band, v.enabled ? "" : "off; ", describeBand(v).c_str());
    }
    std::printf("All bands together: highest %s, lowest %s\n", describeLevel(analysis.highest).c_str(),
                describeLevel(analysis.lowest).c_str());
    for (const std::string& w : analysis.warnings) std::fprintf(stderr, "vthost analyze: warning: %s\n", w.c_str());
}

#if VTHOST_HAVE_SPECTROGRAM
int runSpectrogram(const AnalyzeOptions& options, const std::string& plugin)
{
    try {
        SpectrogramJob job;
        job.plugin = plugin;
        job.input = options.spectrogramInput;
        job.params = &options.request.params;
        std::unique_ptr<ProgressBar> bar = progressBar("spectrogram");
        if (bar) job.progress = [&](double share) { bar->update(share); };
        const RenderedSpectra spectra = renderSpectra(job);
        if (bar) bar->finish();
        if (spectra.status != ExitOk) return reportFailure(kVerb, plugin, spectra.failure, spectra.status);
        if (!spectra.lateKeyframes.empty())
            std::fprintf(stderr, "vthost analyze: warning: %s\n", spectra.lateKeyframes.c_str());
        const std::string title = std::filesystem::path(options.spectrogramInput).filename().string() +
                                  " through " + std::filesystem::path(plugin).filename().string() +
                                  ": input above, output below";
        std::string error;
        if (!writeSpectrogram(spectra.input, spectra.output, spectra.frames, spectra.sampleRate, title,
                              options.spectrogramOutput,
                              outputKindOf(options.spectrogramOutput) == OutputKind::Svg ? PictureKind::Svg
                                                                                         : PictureKind::Png,
                              error))
            return reportFailure(kVerb, "", error, ExitFileUnwritable);
        std::printf("Wrote %s\n", options.spectrogramOutput.c_str());
        return ExitOk;
    } catch (const AudioFileError& e) {
        return reportFailure(kVerb, "", e.what(),
                             e.kind() == AudioFileError::Kind::Unreadable ? ExitFileUnreadable : ExitUnsupportedAudio);
    }
}
#endif

}  // namespace

int runAnalyze(const Arguments& args)
{
    AnalyzeOptions options;
    std::string error;
    if (!parseAnalyzeOptions(args, options, error)) return usage(error);
    if (options.help) {
        printAnalyzeHelp();
        return ExitOk;
    }
#if !VTHOST_HAVE_PLOTS
    if (!options.output.empty() && (options.kind == OutputKind::Png || options.kind == OutputKind::Svg))
        return usage("plots need cairo, which this build lacks; write .csv or .json");
#endif
#if !VTHOST_HAVE_SPECTROGRAM
    if (!options.spectrogramOutput.empty()) return usage("--spectrogram needs libsndfile, FFTW and cairo, which this build lacks");
#endif
    const std::string plugin = options.plugin.empty() ? hostsim::defaultPluginPath().string() : options.plugin;
    for (const std::string& output : {options.output, options.spectrogramOutput})
        if (const std::string refused = outputOverInput(
                output, {{"the plug-in", plugin}, {"the spectrogram's input file", options.spectrogramInput}});
            !refused.empty())
            return reportFailure(kVerb, output, refused, ExitUsage);
    EffectSessions effect;
    int status = ExitOk;
    if (!effect.open(plugin, status, error)) return reportFailure(kVerb, "", error, status);

    if (!options.output.empty()) {
        Analysis analysis;
        std::unique_ptr<ProgressBar> bar = progressBar("measuring");
        const SessionOutcome outcome =
            analyse(effect, options.request, analysis, bar ? [&](double share) { bar->update(share); }
                                                           : std::function<void(double)>());
        if (bar) bar->finish();
        if (outcome.status == ExitUsage) return usage(outcome.failure);
        if (outcome.status != ExitOk) return reportFailure(kVerb, plugin, outcome.failure, outcome.status);
        printAnalysis(analysis);
        if (const int written = writeAnalysis(options, analysis, plugin); written != ExitOk) return written;
    }
#if VTHOST_HAVE_SPECTROGRAM
    if (!options.spectrogramOutput.empty()) return runSpectrogram(options, plugin);
#endif
    return ExitOk;
}

}  // namespace vthost
