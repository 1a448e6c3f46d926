#include "vthost/analyze/Analysis.h"

#include <cstdio>

#include "vthost/cli/ExitStatus.h"

namespace vthost::analyze {

namespace {

SessionOutcome measure(EffectSessions& effect, const EffectSettings& settings, const AnalysisRequest& request,
                       const std::vector<double>& frequencies, const std::string& what, Measured& measured,
                       std::vector<std::string>& warnings)
{
    SessionOutcome outcome = measureImpulse(effect, fixedOptions(settings), request.sampleRate, request.maxFrames, measured.impulse);
    if (outcome.status != ExitOk) return outcome;
    const ImpulseResponse& h = measured.impulse;
    if (!h.settled)
        warnings.push_back(what + ": the response did not settle within " + std::to_string(h.renderedFrames) +
                           " frames; the response shown is of the truncated impulse response");
    if (!h.channelsAgree)
        warnings.push_back(what + ": the two channels respond differently; the left channel is shown");
    measured.points = frequencyResponse(h.samples, request.sampleRate, frequencies);
    measured.extreme = extremum(h.samples, request.sampleRate, measured.points);
    return outcome;
}

}  // namespace

double upperFrequency(const AnalysisRequest& request)
{
    return request.fmax > 0.0 ? request.fmax : 0.5 * request.sampleRate;
}

std::string describeBand(const BandValues& band)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.6g Hz, bandwidth %.4g %%, boost %+.4g %%", band.frequency, band.bandwidth,
                  band.boostCut);
    return text;
}

SessionOutcome analyse(EffectSessions& effect, const AnalysisRequest& request, Analysis& analysis)
{
    analysis = Analysis{};
    analysis.sampleRate = request.sampleRate;
    analysis.atSeconds = request.atSeconds;
    SessionOutcome outcome = effect.settingsAt(request.params, request.atSeconds, analysis.settings);
    if (outcome.status != ExitOk) return outcome;

    const std::vector<double> frequencies =
        logSpacedFrequencies(request.fmin, upperFrequency(request), request.points);
    outcome = measure(effect, analysis.settings, request, frequencies, "all bands", analysis.combined,
                      analysis.warnings);
    if (outcome.status != ExitOk) return outcome;

    for (int band = 1; band <= kBandCount; ++band) {
        if (!analysis.settings[std::size_t(band - 1)].on) continue;
        BandAnalysis alone;
        alone.band = band;
        alone.values = analysis.settings[std::size_t(band - 1)];
        EffectSettings only = analysis.settings;
        for (int other = 1; other <= kBandCount; ++other)
            if (other != band) only[std::size_t(other - 1)].on = false;
        outcome = measure(effect, only, request, frequencies, "band " + std::to_string(band), alone.measured,
                          analysis.warnings);
        if (outcome.status != ExitOk) return outcome;
        analysis.bands.push_back(std::move(alone));
    }

    if (request.panelCurves) {
        hostsim::drawing::Recording recording;
        outcome = effect.drawPanel(fixedOptions(analysis.settings), recording);
        if (outcome.status != ExitOk) return outcome;
        analysis.panel = panelCurves(recording);
        if (analysis.panel.empty() && !analysis.bands.empty())
            analysis.warnings.push_back("the panel drew no band curve to overlay");
    }
    return outcome;
}

}  // namespace vthost::analyze
