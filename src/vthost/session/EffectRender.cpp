/*
 * Runs one render job from the plug-in file to a collected outcome. renderThroughEffect opens the
 * library, then hands runSession a script whose work step renders the layer, from memory or
 * streamed, while a progress responder on the host turns the effect's reports into a share of the
 * whole layer. The work step stores the render report in the outcome and passes its failures and
 * broken rules to the session, which settles the status. Stream failures are added last, and a
 * session failure recorded before them keeps precedence.
 */
#include "vthost/session/EffectRender.h"

#include <algorithm>
#include <chrono>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "hostsim/Loader.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/session/EffectSession.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost {

namespace {

// The end is exclusive: start 5000 with duration 5000 gives "5000..10000", so adjoining spans
// share a number.
std::string range(int64_t start, int64_t duration)
{
    return std::to_string(start) + ".." + std::to_string(start + duration);
}

}  // namespace

// Walks the spans in order and, within a span, setup, renders, setdown, so the command named is
// the earliest in that order.
std::string firstFailedCommand(const hostsim::RenderReport& report)
{
    for (const hostsim::SpanResult& span : report.spans) {
        const std::string where = " (output span " + range(span.span.start, span.span.duration) + ")";
        if (span.setupResult != ErrNone) return "AudioSetup returned " + std::to_string(span.setupResult) + where;
        for (const hostsim::RenderCommand& c : span.renders)
            if (c.result != ErrNone)
                return "AudioRender of " + range(c.inStart, c.inDuration) + " returned " + std::to_string(c.result) +
                       where;
        if (span.setdownResult != ErrNone)
            return "AudioSetdown returned " + std::to_string(span.setdownResult) + where;
    }
    return "";
}

void collectRenderFindings(const hostsim::RenderReport& report, SessionOutcome& outcome)
{
    // fail keeps an earlier failure, but the problems below are added either way.
    if (const std::string command = firstFailedCommand(report); !command.empty())
        outcome.fail(ExitCommandFailed, command);
    for (const hostsim::SpanResult& span : report.spans)
        for (const std::string& p : span.problems) outcome.problems.push_back(p);
}

EffectRenderOutcome renderThroughEffect(const EffectRenderJob& job)
{
    EffectRenderOutcome outcome;
    // Shared by the three places that announce, so that whichever comes first wins and the later
    // calls do nothing.
    bool announced = false;
    const auto announce = [&] {
        if (!announced && job.announce) job.announce();
        announced = true;
    };
    // Declared first: the entry points must stay loaded until the host is gone.
    hostsim::PluginLibrary library;
    std::string problem;
    if (const int status = openPlugin(job.plugin, library, problem); status != ExitOk) {
        announce();
        outcome.status = status;
        outcome.failure = problem;
        return outcome;
    }

    hostsim::Host host;
    SessionScript script;
    script.options = job.params;
    script.work = [&](hostsim::Session& session, SessionOutcome& found) {
        // The work step runs after the options were checked and applied, so a refused option ends
        // the session before this call.
        announce();
        const double frames = double(layerFrames(job));
        double reached = 0.0;
        host.interactCalls().setProgressResponder([&](int32_t done, int32_t total, uint64_t) {
            const OutData* out = hostsim::currentOutData();
            if (job.progress && out != nullptr && frames > 0.0) {
                // Every input span ends where its output span ends; done counts from the input's start.
                const double position =
                    double(out->startSample) + double(out->durationSamples) - double(total) + double(done);
                // An input that starts before the layer gives a negative position, which the clamp
                // lifts to 0; the maximum keeps the reported share from going back when a new span
                // begins.
                reached = std::max(reached, std::clamp(position / frames, 0.0, 1.0));
                job.progress(reached);
            }
            return 0;
        });
        const auto start = std::chrono::steady_clock::now();
        // reader selects the mode: with it, writer must be set too; without it, layer must be set,
        // as the pointers are followed unchecked.
        outcome.report = job.reader != nullptr ? hostsim::renderStreamed(session, *job.reader, *job.writer, job.plan)
                                               : hostsim::renderLayer(session, *job.layer, job.plan);
        outcome.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.rendered = true;
        // The responder refers to locals of this work step, so it has to be removed before they go
        // out of scope.
        host.interactCalls().setProgressResponder(nullptr);
        collectRenderFindings(outcome.report, found);
    };
    SessionOutcome session = runSession(library, host, script);
    // Covers sessions that failed before the work step; after a refused option the run stays
    // unannounced.
    if (session.status != ExitUsage) announce();

    outcome.problems = std::move(session.problems);
    // The count in the failure text covers just the listed problems, so spans left off the list
    // are hinted at: "broke 3 host rules and more".
    if (session.status == ExitHostRulesBroken && outcome.report.unlistedSpans != 0) session.failure += " and more";
    // After the host rules: a broken rule can leave the output out of order, which its writer then refuses.
    const hostsim::StreamFailure& stream = outcome.report.streamFailure;
    if (stream.side != hostsim::StreamFailure::Side::None)
        session.fail(stream.side == hostsim::StreamFailure::Side::Input ? ExitFileUnreadable : ExitFileUnwritable,
                     stream.why);
    outcome.status = session.status;
    outcome.failure = session.failure;
    return outcome;
}

SoundDesc layerSound(const EffectRenderJob& job)
{
    return job.reader != nullptr ? job.reader->sound() : job.layer->sound();
}

int32_t layerFrames(const EffectRenderJob& job)
{
    return job.reader != nullptr ? job.reader->frames() : job.layer->frames();
}

}  // namespace vthost
