#include "vthost/session/EffectRender.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "hostsim/Loader.h"
#include "hostsim/Session.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/session/OpenPlugin.h"

namespace vthost {

namespace {

std::string boundedMessage(const OutData& out)
{
    const void* end = std::memchr(out.returnMessage, '\0', sizeof out.returnMessage);
    return std::string(out.returnMessage,
                       end ? static_cast<const char*>(end) - out.returnMessage : sizeof out.returnMessage);
}

std::string range(int64_t start, int64_t duration)
{
    return std::to_string(start) + ".." + std::to_string(start + duration);
}

// The first command of the renders that failed, as one line; "" if none did.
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

}  // namespace

EffectRenderOutcome renderThroughEffect(const EffectRenderJob& job)
{
    EffectRenderOutcome outcome;
    auto fail = [&](int status, const std::string& failure) {
        if (outcome.status != ExitOk) return;
        outcome.status = status;
        outcome.failure = failure;
    };

    // Declared first: the entry points must stay loaded until the host is gone.
    hostsim::PluginLibrary library;
    std::string problem;
    if (const int status = openPlugin(job.plugin, library, problem); status != ExitOk) {
        fail(status, problem);
        return outcome;
    }

    hostsim::Host host;
    int32_t registered = ErrNone;
    {
        hostsim::HostScope scope(host);
        registered = host.registerEffect(library.dataEntry());
    }
    if (registered != ErrNone) fail(ExitCommandFailed, "PluginDataEntryFunction returned " + std::to_string(registered));

    if (outcome.status == ExitOk) {
        hostsim::Session session(host, library.filterMain());
        auto failed = [&](const char* command, int32_t result) {
            const std::string message = boundedMessage(session.lastOut());
            fail(ExitCommandFailed,
                 std::string(command) + " returned " + std::to_string(result) + (message.empty() ? "" : ": " + message));
        };

        if (const int32_t r = session.globalSetup(); r != ErrNone) {
            failed("GlobalSetup", r);
        } else {
            if (const int32_t p = session.paramsSetup(); p != ErrNone) failed("ParamsSetup", p);
            if (outcome.status == ExitOk && job.params != nullptr) {
                const std::string problem = job.params->check(host.declarations());
                if (!problem.empty()) fail(ExitUsage, problem);
            }
            bool sequence = false;
            if (outcome.status == ExitOk) {
                const int32_t s = session.sequenceSetup();
                sequence = s == ErrNone;
                if (!sequence) failed("SequenceSetup", s);
            }
            if (outcome.status == ExitOk && job.params != nullptr && !job.params->apply(session.params()))
                fail(ExitInternal, "the host refused a parameter setting that its declaration allows");

            if (outcome.status == ExitOk) {
                const double frames = double(layerFrames(job));
                double reached = 0.0;
                host.interactCalls().setProgressResponder([&](int32_t done, int32_t total, uint64_t) {
                    const OutData* out = hostsim::currentOutData();
                    if (job.progress && out != nullptr && frames > 0.0) {
                        // Every input span ends where its output span ends; done counts from the input's start.
                        const double position = double(out->startSample) + double(out->durationSamples) -
                                                double(total) + double(done);
                        reached = std::max(reached, std::clamp(position / frames, 0.0, 1.0));
                        job.progress(reached);
                    }
                    return 0;
                });
                const auto start = std::chrono::steady_clock::now();
                outcome.report = job.reader != nullptr
                                     ? hostsim::renderStreamed(session, *job.reader, *job.writer, job.plan)
                                     : hostsim::renderLayer(session, *job.layer, job.plan);
                outcome.renderSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                outcome.rendered = true;
                host.interactCalls().setProgressResponder(nullptr);
                const std::string command = firstFailedCommand(outcome.report);
                if (!command.empty()) fail(ExitCommandFailed, command);
            }

            if (sequence)
                if (const int32_t s = session.sequenceSetdown(); s != ErrNone) failed("SequenceSetdown", s);
            if (const int32_t g = session.globalSetdown(); g != ErrNone) failed("GlobalSetdown", g);
        }
    }

    for (const hostsim::Violation& v : host.violations().entries()) outcome.problems.push_back(v.describe());
    for (const hostsim::HandleInfo& h : host.handles().live())
        outcome.problems.push_back("handle #" + std::to_string(h.serial) + " (" + std::to_string(h.size) +
                                   " bytes) still alive after GlobalSetdown");
    for (const hostsim::SpanResult& span : outcome.report.spans)
        for (const std::string& p : span.problems) outcome.problems.push_back(p);
    const std::size_t broken = outcome.problems.size();
    if (outcome.report.unlistedSpans != 0)
        outcome.problems.push_back("and the same or other problems in " + std::to_string(outcome.report.unlistedSpans) +
                                   " more spans");
    if (broken != 0)
        fail(ExitHostRulesBroken, "the plug-in broke " + std::to_string(broken) + " host rule" + (broken == 1 ? "" : "s") +
                                      (outcome.report.unlistedSpans != 0 ? " and more" : ""));
    // After the host rules: a broken rule can leave the output out of order, which its writer then refuses.
    const hostsim::StreamFailure& stream = outcome.report.streamFailure;
    if (stream.side != hostsim::StreamFailure::Side::None)
        fail(stream.side == hostsim::StreamFailure::Side::Input ? ExitFileUnreadable : ExitFileUnwritable, stream.why);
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
