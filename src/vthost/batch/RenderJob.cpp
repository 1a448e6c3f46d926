/*
 * Runs one batch job in a child process and reduces how it ended to an exit status and one error
 * line. runRenderJob repeats attempt until a result is final or the retries run out; attempt
 * spawns the command line from renderArguments, waits, and judges the ending. The attempts of a
 * job share one scratch file for standard error, removed after the last.
 */
#include "vthost/batch/RenderJob.h"

#include <csignal>
#include <fstream>

#include "vthost/child/ChildProcess.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/cli/ExitStatus.h"

namespace vthost::batch {

namespace {

constexpr char kErrorPrefix[] = "vthost render: error: ";

// The last error line the child wrote, "" for none.
std::string lastErrorLine(const std::filesystem::path& errors)
{
    std::ifstream in(errors, std::ios::binary);
    std::string line;
    std::string found;
    // rfind with position 0 matches only at the start of a line, and a later match replaces an
    // earlier one.
    while (std::getline(in, line))
        if (line.rfind(kErrorPrefix, 0) == 0) found = line;
    return found;
}

bool stoppedFromOutside(const ChildEnd& end)
{
#if defined(_WIN32)
    (void)end;
    return false;
#else
    // The number means a signal only when the child crashed: a plain exit with status 2 has
    // SIGINT's number too, hence the test of kind.
    const int sig = int(end.code);
    return end.kind == ChildEnd::Kind::Crashed && (sig == SIGINT || sig == SIGTERM || sig == SIGHUP);
#endif
}

JobOutcome attempt(const BatchJob& job, const JobCommand& command, const std::filesystem::path& errors)
{
    ChildProcess child;
    child.spawn(command.executable, renderArguments(job, command.plugin), {"/dev/null", "/dev/null", errors});
    const ChildEnd end = child.wait(command.timeoutSeconds);
    JobOutcome outcome;
    // Plug-in code can end the process with a status of its own, so the status counts only when
    // the verdict spells the same number: verdict "0" followed by exit status 1 ends as
    // ExitPluginEnded.
    if (end.kind == ChildEnd::Kind::Exited && end.hasVerdict && end.verdict == std::to_string(end.code)) {
        outcome.exitStatus = int(end.code);
        if (outcome.exitStatus != ExitOk) {
            outcome.error = lastErrorLine(errors);
            if (outcome.error.empty())
                outcome.error = kErrorPrefix + std::string("ended with exit status ") + std::to_string(end.code);
        }
        return outcome;
    }
    outcome.exitStatus = ExitPluginEnded;
    if (stoppedFromOutside(end)) {
        outcome.stoppedBy = int(end.code);
        outcome.error = kErrorPrefix + std::string("stopped from outside: the process ") + end.describe();
        return outcome;
    }
    outcome.error = kErrorPrefix + describeUnanswered(end);
    return outcome;
}

}  // namespace

std::vector<std::string> renderArguments(const BatchJob& job, const std::filesystem::path& plugin)
{
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), job.args.begin(), job.args.end());
    args.push_back("--no-progress");
    args.push_back("--");
    if (!plugin.empty()) args.push_back(plugin.string());
    args.push_back(job.input.string());
    args.push_back(job.output.string());
    return args;
}

JobOutcome runRenderJob(const BatchJob& job, const JobCommand& command)
{
    const std::filesystem::path errors = command.scratch / ("job-" + std::to_string(job.index) + ".stderr");
    JobOutcome outcome;
    for (int tries = 0; tries <= command.retries; ++tries) {
        // attempt returns a fresh outcome whose count is 0, so the running count is taken before
        // the assignment and put back after it.
        const int attempts = outcome.attempts + 1;
        outcome = attempt(job, command, errors);
        outcome.attempts = attempts;
        // Options the plug-in refuses (a bad command line) fail alike every time.
        if (outcome.exitStatus == ExitOk || outcome.exitStatus == ExitUsage || outcome.stoppedBy != 0) break;
    }
    std::error_code ignored;
    std::filesystem::remove(errors, ignored);
    return outcome;
}

}  // namespace vthost::batch
