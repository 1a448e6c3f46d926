/*
 * Drives one effect through its commands on a host and reduces what happened to a single
 * SessionOutcome. runSession calls the script's steps between the commands, and commands, steps
 * and option handling all record failures through fail, where the first one wins. Later stages
 * test the outcome before they start, while the setdowns depend on whether their setup succeeded.
 * The host's violations and live handles are gathered after the session object is gone, and turn
 * the outcome into a failure if nothing else did.
 */
#include "vthost/session/EffectSession.h"

#include <cstring>

#include "hostsim/CurrentHost.h"
#include "vthost/cli/ExitStatus.h"

namespace vthost {

void SessionOutcome::fail(int failedStatus, const std::string& why)
{
    if (status != ExitOk) return;
    status = failedStatus;
    failure = why;
}

std::string boundedMessage(const OutData& out)
{
    // A message that fills the whole array has no terminator; the search stays within the array
    // and the full size is then taken.
    const void* end = std::memchr(out.returnMessage, '\0', sizeof out.returnMessage);
    return std::string(out.returnMessage,
                       end ? static_cast<const char*>(end) - out.returnMessage : sizeof out.returnMessage);
}

std::string commandFailure(const char* command, int32_t result, const OutData& out)
{
    const std::string message = boundedMessage(out);
    return std::string(command) + " returned " + std::to_string(result) + (message.empty() ? "" : ": " + message);
}

std::string brokenRules(std::size_t count)
{
    return "the plug-in broke " + std::to_string(count) + " host rule" + (count == 1 ? "" : "s");
}

SessionOutcome runSession(const hostsim::PluginLibrary& library, hostsim::Host& host, const SessionScript& script)
{
    SessionOutcome outcome;
    int32_t registered = ErrNone;
    {
        hostsim::HostScope scope(host);
        registered = host.registerEffect(library.dataEntry());
    }
    if (registered != ErrNone)
        outcome.fail(ExitCommandFailed, "PluginDataEntryFunction returned " + std::to_string(registered));
    // Called even when registration failed; a failure the step records then changes nothing, as
    // the first is kept.
    if (script.registered) script.registered(host, registered, outcome);

    if (outcome.ok()) {
        hostsim::Session session(host, library.filterMain());
        session.setTime(script.seconds);
        // The callback hears of each failed command, even one after the outcome is settled: if the
        // work failed and GlobalSetdown fails too, commandFailed is told but the outcome keeps the
        // work's failure.
        auto failed = [&](const char* command, int32_t result) {
            if (script.commandFailed) script.commandFailed(command, result, session.lastOut());
            outcome.fail(ExitCommandFailed, commandFailure(command, result, session.lastOut()));
        };

        if (const int32_t g = session.globalSetup(); g != ErrNone) {
            failed("GlobalSetup", g);
        } else {
            if (script.globalSetUp) script.globalSetUp(session, outcome);
            if (outcome.ok()) {
                const int32_t p = session.paramsSetup();
                // Recorded before the step below runs, so the step sees an outcome that already
                // holds the failure.
                if (p != ErrNone) failed("ParamsSetup", p);
                if (script.paramsSetUp) script.paramsSetUp(session, p, outcome);
            }
            if (outcome.ok() && script.options != nullptr) {
                // A value the declarations refuse is the user's mistake; one that passes this
                // check and is still refused by apply is an internal error.
                if (const std::string problem = script.options->check(host.declarations()); !problem.empty())
                    outcome.fail(ExitUsage, problem);
                else if (!script.options->apply(session.params()))
                    outcome.fail(ExitInternal, "the host refused a parameter setting that its declaration allows");
            }
            // Remembers that a setdown is owed. Testing the outcome instead would skip
            // SequenceSetdown after failed work.
            bool sequence = false;
            if (outcome.ok() && script.instance) {
                const int32_t s = session.sequenceSetup();
                sequence = s == ErrNone;
                if (!sequence) failed("SequenceSetup", s);
            }
            if (outcome.ok() && script.work) script.work(session, outcome);
            if (sequence)
                if (const int32_t s = session.sequenceSetdown(); s != ErrNone) failed("SequenceSetdown", s);
            // Reached on each path after a successful GlobalSetup, including a failed ParamsSetup
            // or a refused option.
            if (const int32_t g = session.globalSetdown(); g != ErrNone) failed("GlobalSetdown", g);
        }
    }
    // Outside the block above, so the Session is already destroyed; runs on failed sessions as
    // well.
    if (script.ended) script.ended();

    // Before the work's own findings, so that the host's come first.
    std::vector<std::string> problems;
    for (const hostsim::Violation& v : host.violations().entries()) problems.push_back(v.describe());
    for (const hostsim::HandleInfo& h : host.handles().live())
        problems.push_back("handle #" + std::to_string(h.serial) + " (" + std::to_string(h.size) +
                           " bytes) still alive after GlobalSetdown");
    problems.insert(problems.end(), outcome.problems.begin(), outcome.problems.end());
    outcome.problems = std::move(problems);
    // Counts handles and the work's findings as well as violations. After an earlier failure the
    // status stays as it was and the problems are still returned.
    if (!outcome.problems.empty()) outcome.fail(ExitHostRulesBroken, brokenRules(outcome.problems.size()));
    return outcome;
}

}  // namespace vthost
