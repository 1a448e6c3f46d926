#include "vthost/preview/VerbRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "vthost/child/ChildProcess.h"

namespace vthost::preview {

namespace {

using Clock = std::chrono::steady_clock;

// What a child printed that is kept: its last 16 KiB.
constexpr std::size_t kLogLimit = 16 * 1024;

std::mutex g_runsMutex;
std::set<pid_t> g_runs;  // the process groups of the runs going on
bool g_stopping = false;

// Starts the child in a process group of its own (its guard child joins it),
// its output into the pipe, nothing else of ours open, no signal blocked.
pid_t start(const std::vector<std::string>& argv, int outputPipe[2])
{
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    const std::string program = currentExecutable().string();

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here to exec: the server has threads.
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    ::dup2(outputPipe[1], 1);
    ::dup2(outputPipe[1], 2);
    ::close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
}

// The last line of log that starts with "vthost VERB: error: ".
std::string errorLine(const std::string& log, const std::string& verb)
{
    const std::string prefix = "vthost " + verb + ": error: ";
    std::string found;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (log.compare(start, prefix.size(), prefix) == 0) found = log.substr(start, end - start);
        start = end + 1;
    }
    return found;
}

void keep(std::string& log, const char* bytes, std::size_t size)
{
    log.append(bytes, size);
    if (log.size() > 2 * kLogLimit) log.erase(0, log.size() - kLogLimit);
}

}  // namespace

VerbOutcome runVerb(const std::string& verb, const std::vector<std::string>& args, double timeoutSeconds)
{
    VerbOutcome outcome;
    const std::string said = "vthost " + verb + ": error: ";
    std::vector<std::string> argv = {"vthost", verb};
    argv.insert(argv.end(), args.begin(), args.end());

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.error = said + "cannot start the " + verb + ": " + std::strerror(errno);
        return outcome;
    }
    pid_t pid = 0;  // 0: not started because the server is stopping
    {
        const std::lock_guard<std::mutex> lock(g_runsMutex);
        if (!g_stopping) {
            pid = start(argv, fds);
            if (pid > 0) g_runs.insert(pid);
        }
    }
    ::close(fds[1]);
    if (pid <= 0) {
        ::close(fds[0]);
        outcome.error = said + (pid == 0 ? "the server is stopping" : "cannot start the " + verb);
        return outcome;
    }
    // The group exists before anyone signals it, whichever process runs first.
    ::setpgid(pid, pid);

    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        int wait = -1;
        if (timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            wait = int(left);
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) keep(outcome.log, buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR) break;  // every process of the run closed its end
    }
    if (timedOut) ::kill(-pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The guard child goes with its parent; anything else left in the group too.
    ::kill(-pid, SIGKILL);
    {
        const std::lock_guard<std::mutex> lock(g_runsMutex);
        g_runs.erase(pid);
    }
    if (outcome.log.size() > kLogLimit) outcome.log.erase(0, outcome.log.size() - kLogLimit);

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
    if (timedOut) {
        outcome.kind = VerbOutcome::Kind::TimedOut;
        outcome.error = said + "no answer in " + seconds + " s; the " + verb + " was stopped";
    } else if (WIFSIGNALED(status)) {
        outcome.kind = VerbOutcome::Kind::Killed;
        outcome.error = said + "the " + verb + " was stopped by signal " + std::to_string(WTERMSIG(status));
    } else {
        outcome.kind = VerbOutcome::Kind::Exited;
        outcome.status = WEXITSTATUS(status);
        if (outcome.status != 0) {
            outcome.error = errorLine(outcome.log, verb);
            if (outcome.error.empty())
                outcome.error = said + "ended with exit status " + std::to_string(outcome.status);
        }
    }
    return outcome;
}

void stopAllRuns()
{
    const std::lock_guard<std::mutex> lock(g_runsMutex);
    g_stopping = true;
    for (const pid_t group : g_runs) ::kill(-group, SIGKILL);
}

}  // namespace vthost::preview
