/*
 * Measures an effect's response with all bands together and with each enabled band alone, then
 * evaluates them at one shared set of frequencies. analyse() drives it: it reads the settings
 * once, has measure() render an impulse for each response, and calls evaluate() only when the
 * renders are complete, since the extremes found in one response become frequencies of the others.
 * A session that fails ends the analysis with its outcome, while doubts about a measurement only
 * add to the warnings.
 */
#include "vthost/analyze/Analysis.h"

#include <cmath>
#include <cstdio>

#include "vthost/cli/ExitStatus.h"

namespace vthost::analyze {

namespace {

// The impulse response of the effect at settings, and what is wrong with it.
SessionOutcome measure(EffectSessions& effect, const EffectSettings& settings, const AnalysisRequest& request,
                       const std::string& what, Measured& measured, std::vector<std::string>& warnings)
{
    SessionOutcome outcome = measureImpulse(effect, fixedOptions(settings), request.sampleRate, request.maxFrames, measured.impulse);
    if (outcome.status != ExitOk) return outcome;
    const ImpulseResponse& h = measured.impulse;
    // Neither doubt fails the measurement: the outcome stays ExitOk and the analysis goes on with
    // the response it has. what names the response in the text, such as "all bands" or "band 2".
    if (!h.settled)
        warnings.push_back(what + ": the response did not settle within " + std::to_string(h.renderedFrames) +
                           " frames; the response shown is of the truncated impulse response");
    if (!h.channelsAgree)
        warnings.push_back(what + ": the two channels respond differently; the left channel is shown");
    return outcome;
}

// Every response at the log-spaced frequencies, the bands' centres and the
// extremes of all bands together.
// part(k) tells progress of the k-th response's share done.
void evaluate(Analysis& analysis, const std::vector<double>& logSpaced,
              const std::function<std::function<void(double)>(std::size_t)>& part)
{
    const double rate = analysis.sampleRate;
    std::vector<ResponsePoint> features;
    for (std::size_t k = 0; k < analysis.bands.size(); ++k) {
        BandAnalysis& b = analysis.bands[k];
        const std::vector<double>& h = b.measured.impulse.samples;
        b.measured.points = frequencyResponse(h, rate, logSpaced, part(k));
        // Found before the combined response is evaluated, because a narrow band's centre can fall
        // between two log-spaced frequencies and would then be missing there.
        b.measured.extreme = extremum(h, rate, b.measured.points, Seek::FarthestFromZero);
        features.push_back(b.measured.extreme);
    }
    Measured& combined = analysis.combined;
    const std::vector<double>& h = combined.impulse.samples;
    std::vector<double> extra;
    for (const ResponsePoint& p : features) extra.push_back(p.frequency);
    // The bands' centres go in before the highest and lowest levels are sought, so that both
    // searches also start from them. part() takes the index after the last band for this response.
    combined.points =
        withFrequencies(h, rate, frequencyResponse(h, rate, logSpaced, part(analysis.bands.size())), extra);
    analysis.highest = extremum(h, rate, combined.points, Seek::Highest);
    analysis.lowest = extremum(h, rate, combined.points, Seek::Lowest);
    // On a tie the highest wins. With +6.02 dB and -40 dB the lowest is farther from 0 dB and is
    // taken.
    combined.extreme =
        std::fabs(analysis.lowest.magnitudeDb) > std::fabs(analysis.highest.magnitudeDb) ? analysis.lowest : analysis.highest;
    combined.points = mergedPoints(combined.points, {analysis.highest, analysis.lowest});
    for (std::size_t i = 0; i < analysis.bands.size(); ++i) {
        Measured& band = analysis.bands[i].measured;
        std::vector<ResponsePoint> own = {band.extreme};
        std::vector<double> others = {analysis.highest.frequency, analysis.lowest.frequency};
        // The band's own extreme is already a computed point and is merged as it is; only the
        // other frequencies need evaluating. All responses must end up with the same frequencies,
        // as analysisCsv reads them by a common index.
        for (std::size_t j = 0; j < features.size(); ++j)
            if (j != i) others.push_back(features[j].frequency);
        band.points = withFrequencies(band.impulse.samples, rate, mergedPoints(band.points, own), others);
    }
}

}  // namespace

double upperFrequency(const AnalysisRequest& request)
{
    return request.fmax > 0.0 ? request.fmax : 0.5 * request.sampleRate;
}

std::string describeLevel(const ResponsePoint& point)
{
    // A magnitude of zero is minus infinity in dB, which has no useful printed form.
    if (!std::isfinite(point.magnitudeDb)) return "no finite level";
    char text[64];
    std::snprintf(text, sizeof text, "%+.2f dB at %.0f Hz", point.magnitudeDb, point.frequency);
    return text;
}

std::string describeBand(const BandValues& band)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.6g Hz, bandwidth %.4g %%, boost %+.4g %%", band.frequency, band.bandwidth,
                  band.boostCut);
    return text;
}

SessionOutcome analyse(EffectSessions& effect, const AnalysisRequest& request, Analysis& analysis,
                       const std::function<void(double)>& progress)
{
    // Clears what an earlier analysis left, so that bands and warnings do not pile up when the
    // object is used again.
    analysis = Analysis{};
    analysis.sampleRate = request.sampleRate;
    analysis.atSeconds = request.atSeconds;
    SessionOutcome outcome = effect.settingsAt(request.params, request.atSeconds, analysis.settings);
    if (outcome.status != ExitOk) return outcome;

    // A share for each response's render and for its evaluation.
    std::size_t responses = 1;
    // One for all bands together plus one for each enabled band. With two bands on that is 3
    // responses and 6 shares: the renders bring progress to 3/6, the evaluations to 6/6.
    for (const BandValues& v : analysis.settings) responses += v.enabled ? 1 : 0;
    std::size_t done = 0;
    auto tell = [&](double within) {
        if (progress) progress((double(done) + within) / double(2 * responses));
    };
    tell(0.0);
    outcome = measure(effect, analysis.settings, request, "all bands", analysis.combined, analysis.warnings);
    if (outcome.status != ExitOk) return outcome;
    ++done;
    tell(0.0);

    for (int band = 1; band <= kBandCount; ++band) {
        if (!analysis.settings[std::size_t(band - 1)].enabled) continue;
        BandAnalysis alone;
        alone.band = band;
        alone.values = analysis.settings[std::size_t(band - 1)];
        // A copy, so that switching the others off leaves analysis.settings whole for the next
        // band and for the panel.
        EffectSettings only = analysis.settings;
        for (int other = 1; other <= kBandCount; ++other)
            if (other != band) only[std::size_t(other - 1)].enabled = false;
        outcome = measure(effect, only, request, "band " + std::to_string(band), alone.measured, analysis.warnings);
        if (outcome.status != ExitOk) return outcome;
        ++done;
        tell(0.0);
        analysis.bands.push_back(std::move(alone));
    }
    evaluate(analysis, logSpacedFrequencies(request.fmin, upperFrequency(request), request.points),
             [&](std::size_t k) -> std::function<void(double)> {
                 // k is copied because the outer call has returned by the time progress is told.
                 // done still equals the number of responses here, so evaluation fills the second
                 // half.
                 return [&, k](double share) { tell(double(k) + share); };
             });
    done = 2 * responses;
    tell(0.0);

    if (request.panelCurves) {
        hostsim::drawing::Recording recording;
        outcome = effect.drawPanel(fixedOptions(analysis.settings), recording);
        if (outcome.status != ExitOk) return outcome;
        analysis.panel = panelCurves(recording);
        // Without an enabled band no curve is expected, so an empty panel is then no cause for a
        // warning.
        if (analysis.panel.empty() && !analysis.bands.empty())
            analysis.warnings.push_back("the panel drew no band curve to overlay");
    }
    return outcome;
}

}  // namespace vthost::analyze
