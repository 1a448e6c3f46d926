/*
 * Answers each request with one session over library_, so open has to succeed before the other
 * methods are called. A request puts its options and a work callback into a script; runSession
 * runs it, and the callback writes through references into the caller's objects, while the
 * returned outcome says whether they count. Drawing takes the same path through vthost::drawPanel.
 * fixedOptions goes the other way from settingsAt, turning band values back into options.
 */
#include "vthost/analyze/EffectSessions.h"

#include <cmath>
#include <cstdio>

#include "hostsim/Host.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/session/EffectRender.h"
#include "vthost/session/OpenPlugin.h"
#include "vthost/session/PanelDraw.h"

namespace vthost::analyze {

namespace {

// "%.17g": the text parses back to the same double.
std::string exact(double value)
{
    // The longest finite result, such as -1.2345678901234567e-308, has 24 characters, so 40 leave
    // room for the terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The host rules broken, as analyze words them: the count and the first.
void nameFirstProblem(SessionOutcome& outcome, const char* context)
{
    // front() needs at least one problem, which this status stands for. The text is appended, so a
    // failure already worded by the session stays in front.
    if (outcome.status == ExitHostRulesBroken)
        outcome.failure += std::string(context) + ": " + outcome.problems.front();
}

}  // namespace

bool EffectSessions::open(const std::filesystem::path& plugin, int& status, std::string& failure)
{
    status = openPlugin(plugin, library_, failure);
    return status == ExitOk;
}

SessionOutcome EffectSessions::settingsAt(const ParamOptions& options, double seconds, EffectSettings& settings)
{
    hostsim::Host host;
    SessionScript script;
    script.options = &options;
    script.work = [&](hostsim::Session& session, SessionOutcome& o) {
        const hostsim::ParamSet& params = session.params();
        // NaN for a parameter the plug-in does not declare, or one without a value.
        auto value = [&](int band, BandField field) {
            const int32_t index = bandParamIndex(band, field);
            const double v = params.valueAt(index, seconds);
            // A missing value fails the session but does not end the loop. The NaN is still
            // returned, and as NaN != 0.0 holds, such a band would read as enabled: settings count
            // only when the outcome is ExitOk.
            if (std::isnan(v))
                o.fail(ExitCommandFailed, "the plug-in declares no value for parameter " + std::to_string(index) +
                                              " (" + bandParamName(index) + ")");
            return v;
        };
        for (int band = 1; band <= kBandCount; ++band) {
            // Bands are numbered from 1 and the array from 0: band 1 is settings[0].
            BandValues& v = settings[std::size_t(band - 1)];
            v.enabled = value(band, BandField::Enabled) != 0.0;
            v.frequency = value(band, BandField::Frequency);
            v.bandwidth = value(band, BandField::Bandwidth);
            v.boostCut = value(band, BandField::Boost);
        }
    };
    SessionOutcome outcome = runSession(library_, host, script);
    nameFirstProblem(outcome, " while being set up");
    return outcome;
}

SessionOutcome EffectSessions::render(const ParamOptions& options, const hostsim::LayerAudio& layer,
                                      const hostsim::RenderPlan& plan, hostsim::RenderReport& report)
{
    hostsim::Host host;
    SessionScript script;
    script.options = &options;
    script.work = [&](hostsim::Session& session, SessionOutcome& o) {
        // Stored in the caller's report before the findings are collected, so the renders are
        // there even when a finding changes the outcome's status.
        report = hostsim::renderLayer(session, layer, plan);
        collectRenderFindings(report, o);
    };
    SessionOutcome outcome = runSession(library_, host, script);
    nameFirstProblem(outcome, "");
    return outcome;
}

SessionOutcome EffectSessions::drawPanel(const ParamOptions& options, hostsim::drawing::Recording& recording)
{
    PanelRequest request;
    request.options = &options;
    // The qualifier is needed: inside the class, plain drawPanel would find this method instead of
    // the free function.
    PanelDrawing drawing = vthost::drawPanel(library_, request);
    recording = std::move(drawing.recording);
    nameFirstProblem(drawing.outcome, " while drawing");
    return drawing.outcome;
}

ParamOptions fixedOptions(const EffectSettings& settings)
{
    ParamOptions options;
    std::string ignored;
    for (int band = 1; band <= kBandCount; ++band) {
        const BandValues& v = settings[std::size_t(band - 1)];
        const std::string name = "band" + std::to_string(band) + ".";
        // A band 1 switched on at 250 Hz becomes "band1.enabled=on" and "band1.frequency=250". The
        // numbers go through exact, so that a measurement with these options does not run at
        // rounded settings.
        options.add(false, name + "enabled=" + (v.enabled ? "on" : "off"), ignored);
        options.add(false, name + "frequency=" + exact(v.frequency), ignored);
        options.add(false, name + "bandwidth=" + exact(v.bandwidth), ignored);
        options.add(false, name + "boost=" + exact(v.boostCut), ignored);
    }
    return options;
}

}  // namespace vthost::analyze
