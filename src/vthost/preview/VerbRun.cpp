/*
 * Runs a verb in a child process and turns the way it ended into a VerbOutcome. The child's
 * standard error goes to a file, which is read back only after the wait, so the log and the error
 * line picked from it cover what was written by then. An exit counts as the verb's answer only
 * when a matching verdict came with it.
 */
#include "vthost/preview/VerbRun.h"

#include <csignal>
#include <fstream>
#include <iterator>

#include "vthost/child/ChildProcess.h"
#include "vthost/child/PluginGuard.h"

namespace vthost::preview {

namespace {

// What a child printed that is kept: its last 16 KiB.
constexpr std::streamoff kLogLimit = 16 * 1024;

// The last part of what the run wrote to its standard error.
std::string readLog(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at the end, so the position is the size; a file that did not open gives -1 and an
    // empty log.
    const std::streamoff size = in.tellg();
    if (size <= 0) return "";
    // A log of 20000 bytes is read from 3616, so its first line may be cut.
    in.seekg(size > kLogLimit ? size - kLogLimit : 0);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last line of log that starts with "vthost VERB: error: ".
std::string errorLine(const std::string& log, const std::string& prefix)
{
    std::string found;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        // Matches only at a line's start, and a later match replaces an earlier one.
        if (log.compare(start, prefix.size(), prefix) == 0) found = log.substr(start, end - start);
        start = end + 1;
    }
    return found;
}

bool stoppedFromOutside(const ChildEnd& end)
{
    // The code is a signal number only when the kind is Crashed, hence both tests below.
    const int sig = int(end.code);
    return end.kind == ChildEnd::Kind::Crashed && (sig == SIGINT || sig == SIGTERM || sig == SIGHUP);
}

}  // namespace

VerbOutcome runVerb(const std::string& verb, const std::vector<std::string>& args,
                    const std::filesystem::path& errors, double timeoutSeconds)
{
    std::vector<std::string> argv = {verb};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    child.spawn(currentExecutable(), argv, {"/dev/null", "/dev/null", errors});
    const ChildEnd end = child.wait(timeoutSeconds);

    VerbOutcome outcome;
    outcome.log = readLog(errors);
    const std::string prefix = "vthost " + verb + ": error: ";
    // An exit code alone is not enough: a process that exits 0 without the verdict "0" is reported
    // as Ended, not as success.
    if (end.kind == ChildEnd::Kind::Exited && end.hasVerdict && end.verdict == std::to_string(end.code)) {
        outcome.kind = VerbOutcome::Kind::Exited;
        outcome.status = int(end.code);
        if (outcome.status != 0) {
            outcome.error = errorLine(outcome.log, prefix);
            // Gives a failed run a message even when no line matched, such as "vthost render:
            // error: ended with exit status 3".
            if (outcome.error.empty()) outcome.error = prefix + "ended with exit status " + std::to_string(end.code);
        }
        return outcome;
    }
    outcome.kind = end.kind == ChildEnd::Kind::TimedOut     ? VerbOutcome::Kind::TimedOut
                   : end.kind == ChildEnd::Kind::NotStarted ? VerbOutcome::Kind::NotStarted
                   : stoppedFromOutside(end)                ? VerbOutcome::Kind::Stopped
                                                            : VerbOutcome::Kind::Ended;
    outcome.error = prefix + (end.kind == ChildEnd::Kind::NotStarted ? end.startProblem : describeUnanswered(end));
    return outcome;
}

}  // namespace vthost::preview
