#include "vthost/analyze/EffectSessions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "hostsim/drawing/DrawingService.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost::analyze {

namespace {

std::string boundedMessage(const OutData& out)
{
    const void* end = std::memchr(out.returnMessage, '\0', sizeof out.returnMessage);
    return std::string(out.returnMessage,
                       end ? static_cast<const char*>(end) - out.returnMessage : sizeof out.returnMessage);
}

void fail(SessionOutcome& outcome, int status, const std::string& failure)
{
    if (outcome.status != ExitOk) return;
    outcome.status = status;
    outcome.failure = failure;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What the host caught: broken rules, and handles left alive after the session.
void collectProblems(hostsim::Host& host, SessionOutcome& outcome)
{
    for (const hostsim::Violation& v : host.violations().entries()) outcome.problems.push_back(v.describe());
    for (const hostsim::HandleInfo& h : host.handles().live())
        outcome.problems.push_back("handle #" + std::to_string(h.serial) + " (" + std::to_string(h.size) +
                                   " bytes) still alive after GlobalSetdown");
}

// "%.17g": the text parses back to the same double.
std::string exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

bool EffectSessions::open(const std::filesystem::path& plugin, int& status, std::string& failure)
{
    status = openPlugin(plugin, library_, failure);
    return status == ExitOk;
}

SessionOutcome EffectSessions::runSession(hostsim::Host& host, const ParamOptions& options, const Work& work)
{
    SessionOutcome outcome;
    int32_t registered = ErrNone;
    {
        hostsim::HostScope scope(host);
        registered = host.registerEffect(library_.dataEntry());
    }
    if (registered != ErrNone)
        fail(outcome, ExitCommandFailed, "PluginDataEntryFunction returned " + std::to_string(registered));

    if (outcome.status == ExitOk) {
        hostsim::Session session(host, library_.filterMain());
        auto failed = [&](const char* command, int32_t result) {
            const std::string message = boundedMessage(session.lastOut());
            fail(outcome, ExitCommandFailed,
                 std::string(command) + " returned " + std::to_string(result) + (message.empty() ? "" : ": " + message));
        };
        if (const int32_t g = session.globalSetup(); g != ErrNone) {
            failed("GlobalSetup", g);
        } else {
            if (const int32_t p = session.paramsSetup(); p != ErrNone) failed("ParamsSetup", p);
            if (outcome.status == ExitOk) {
                if (const std::string problem = options.check(host.declarations()); !problem.empty())
                    fail(outcome, ExitUsage, problem);
                else if (!options.apply(session.params()))
                    fail(outcome, ExitInternal, "the host refused a parameter setting that its declaration allows");
            }
            bool sequence = false;
            if (outcome.status == ExitOk) {
                const int32_t s = session.sequenceSetup();
                sequence = s == ErrNone;
                if (!sequence) failed("SequenceSetup", s);
            }
            if (outcome.status == ExitOk) work(session, outcome);
            if (sequence)
                if (const int32_t s = session.sequenceSetdown(); s != ErrNone) failed("SequenceSetdown", s);
            if (const int32_t g = session.globalSetdown(); g != ErrNone) failed("GlobalSetdown", g);
        }
    }
    return outcome;
}

SessionOutcome EffectSessions::settingsAt(const ParamOptions& options, double seconds, EffectSettings& settings)
{
    hostsim::Host host;
    SessionOutcome outcome = runSession(host, options, [&](hostsim::Session& session, SessionOutcome& o) {
        const hostsim::ParamSet& params = session.params();
        // NaN for a parameter the plug-in does not declare, or one without a value.
        auto value = [&](int band, BandField field) {
            const int32_t index = bandParamIndex(band, field);
            const double v = params.valueAt(index, seconds);
            if (std::isnan(v))
                fail(o, ExitCommandFailed,
                     "the plug-in declares no value for parameter " + std::to_string(index) + " (" +
                         bandParamName(index) + ")");
            return v;
        };
        for (int band = 1; band <= kBandCount; ++band) {
            BandValues& v = settings[std::size_t(band - 1)];
            v.on = value(band, BandField::Enabled) != 0.0;
            v.frequency = value(band, BandField::Frequency);
            v.bandwidth = value(band, BandField::Bandwidth);
            v.boostCut = value(band, BandField::Boost);
        }
    });
    collectProblems(host, outcome);
    if (!outcome.problems.empty())
        fail(outcome, ExitHostRulesBroken, "the plug-in broke a host rule while being set up: " + outcome.problems.front());
    return outcome;
}

SessionOutcome EffectSessions::render(const ParamOptions& options, const hostsim::LayerAudio& layer,
                                      const hostsim::RenderPlan& plan, hostsim::RenderReport& report)
{
    hostsim::Host host;
    SessionOutcome outcome = runSession(host, options, [&](hostsim::Session& session, SessionOutcome& o) {
        report = hostsim::renderLayer(session, layer, plan);
        for (const hostsim::SpanResult& span : report.spans) {
            if (span.result != ErrNone) {
                fail(o, ExitCommandFailed, firstLine(report.describe()));
                break;
            }
        }
        for (const hostsim::SpanResult& span : report.spans)
            for (const std::string& p : span.problems) o.problems.push_back(p);
    });
    collectProblems(host, outcome);
    if (!outcome.problems.empty())
        fail(outcome, ExitHostRulesBroken, "the plug-in broke " + std::to_string(outcome.problems.size()) +
                                               " host rule" + (outcome.problems.size() == 1 ? "" : "s") + ": " +
                                               outcome.problems.front());
    return outcome;
}

SessionOutcome EffectSessions::drawPanel(const ParamOptions& options, hostsim::drawing::Recording& recording)
{
    // The service lives inside the host's lifetime: it reports to the host's log.
    hostsim::Host host;
    hostsim::drawing::DrawingService service;
    service.install(host);
    hostsim::drawing::PanelDrawRequest& draw = service.newDrawRequest(0, 0);
    SessionOutcome outcome = runSession(host, options, [&](hostsim::Session& session, SessionOutcome& o) {
        const int32_t e = session.event(draw.block());
        if (e != ErrNone)
            fail(o, ExitCommandFailed, "Event returned " + std::to_string(e));
        else if (draw.block().eventOutFlags != 1u)
            fail(o, ExitCommandFailed, "the plug-in did not serve the panel's draw request");
    });
    service.checkAllReturned();
    collectProblems(host, outcome);
    if (!outcome.problems.empty())
        fail(outcome, ExitHostRulesBroken, "the plug-in broke a host rule while drawing: " + outcome.problems.front());
    recording = service.recording();
    return outcome;
}

ParamOptions fixedOptions(const EffectSettings& settings)
{
    ParamOptions options;
    std::string ignored;
    for (int band = 1; band <= kBandCount; ++band) {
        const BandValues& v = settings[std::size_t(band - 1)];
        const std::string name = "band" + std::to_string(band) + ".";
        options.add(false, name + "enabled=" + (v.on ? "on" : "off"), ignored);
        options.add(false, name + "frequency=" + exact(v.frequency), ignored);
        options.add(false, name + "bandwidth=" + exact(v.bandwidth), ignored);
        options.add(false, name + "boost=" + exact(v.boostCut), ignored);
    }
    return options;
}

}  // namespace vthost::analyze
