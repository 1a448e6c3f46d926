#include "vthost/child/PluginGuard.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string_view>

#include "hostsim/CommandName.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "vthost/cli/ExitStatus.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace vthost {

namespace {

constexpr char kLoading[] = "loading";
constexpr char kLoaded[] = "loaded";
constexpr std::string_view kInCommand = "in ";

std::string statusBytes(int status) { return std::to_string(status); }

// Tells the parent which command this thread's host is sending, as "in N";
// it allocates nothing, for a signal handler. After exit() or a crash inside
// the plug-in the command's host is still current.
void noteCurrentCommand()
{
    hostsim::Host* host = hostsim::currentHost();
    if (host == nullptr) return;
    const int32_t command = host->violations().currentCommand();
    if (command == hostsim::kNoCommand) return;
    char text[16] = {'i', 'n', ' '};
    std::size_t size = 3;
    if (command < 0) text[size++] = '-';
    uint32_t value = command < 0 ? uint32_t(-int64_t(command)) : uint32_t(command);
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text[size++] = digits[--count];
    reportNoteFromCrash(text, size);
}

#if defined(_WIN32)
LONG WINAPI noteCommandAndEnd(EXCEPTION_POINTERS* info)
{
    noteCurrentCommand();
    TerminateProcess(GetCurrentProcess(), UINT(info->ExceptionRecord->ExceptionCode));
    return EXCEPTION_EXECUTE_HANDLER;
}

void noteCommandOnAbort(int) { noteCurrentCommand(); }
#else
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous[std::size(kCrashSignals)];

// Notes the command, then hands the signal on as it was handled before (a
// sanitizer's report, or the end of the process): a fault strikes again when
// the handler returns, a signal that was sent is sent again.
void noteCommandOnSignal(int sig, siginfo_t* info, void*)
{
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
        if (kCrashSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
    noteCurrentCommand();
    if (info->si_code == SI_USER || info->si_code == SI_TKILL) raise(sig);
}
#endif

// " while loading", " from inside GlobalSetup" and the like, from the last note.
std::string where(const ChildEnd& end)
{
    if (endedWhileLoading(end)) return " while loading";
    if (const std::string command = commandEndedIn(end); !command.empty()) return " from inside " + command;
    if (end.lastNote == kLoaded) return " from inside a command";
    return "";
}

}  // namespace

void noteLoading() { reportNote(kLoading); }

void noteLoaded() { reportNote(kLoaded); }

bool endedWhileLoading(const ChildEnd& end) { return end.lastNote == kLoading; }

std::string commandEndedIn(const ChildEnd& end)
{
    if (end.lastNote.rfind(kInCommand, 0) != 0) return "";
    int32_t command = 0;
    const char* first = end.lastNote.data() + kInCommand.size();
    const char* last = end.lastNote.data() + end.lastNote.size();
    const auto [at, error] = std::from_chars(first, last, command);
    return error == std::errc() && at == last ? hostsim::commandName(command) : "";
}

void watchThePlugin()
{
    std::atexit(noteCurrentCommand);
#if defined(_WIN32)
    SetUnhandledExceptionFilter(noteCommandAndEnd);
    std::signal(SIGABRT, noteCommandOnAbort);
#else
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = noteCommandOnSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(kCrashSignals[i], &action, &g_previous[i]);
    }
#endif
}

std::string describeUnanswered(const ChildEnd& end)
{
    const bool loading = endedWhileLoading(end);
    const bool loaded = end.lastNote == kLoaded || end.lastNote.rfind(kInCommand, 0) == 0;
    const std::string who = loading || loaded ? "the plug-in" : "vthost";
    switch (end.kind) {
    case ChildEnd::Kind::Crashed: {
        const std::string command = commandEndedIn(end);
        return who + " crashed" + (loading ? " while loading the library" : command.empty() ? "" : " in " + command) +
               ": the process " + end.describe();
    }
    case ChildEnd::Kind::Exited:
        if (end.hasVerdict) return "the process " + end.describe() + " after its answer";
        return who + " ended the process" + where(end) + " with exit status " + std::to_string(end.code) +
               " before vthost had its answer";
    case ChildEnd::Kind::TimedOut: return "the plug-in " + end.describe();
    case ChildEnd::Kind::NotStarted: return "the process " + end.describe();
    }
    return "the process " + end.describe();
}

int runVerb(const Verb& verb, const Arguments& args)
{
    try {
        return verb.run(args);
    } catch (const std::exception& e) {
        return reportFailure(verb.name, "", e.what(), ExitInternal);
    }
}

int runVerbGuarded(const Verb& verb, const Arguments& args)
{
    ChildProcess child;
#if defined(_WIN32)
    (void)args;
    child.spawnAgain();
#else
    if (child.fork()) {
        watchThePlugin();
        const int status = runVerb(verb, args);
        std::fflush(stdout);
        std::fflush(stderr);
        reportVerdict(statusBytes(status));
        return status;
    }
#endif
    const ChildEnd end = child.wait(0.0);
    if (end.kind == ChildEnd::Kind::NotStarted) {
        // No child to be had: the verb runs here, unguarded.
        return runVerb(verb, args);
    }
    if (end.kind == ChildEnd::Kind::Exited && end.hasVerdict && end.verdict == statusBytes(int(end.code)))
        return int(end.code);
#if !defined(_WIN32)
    // Ended from outside (an interrupt, a closed pipe): end the same way.
    if (end.kind == ChildEnd::Kind::Crashed) {
        const int sig = int(end.code);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGPIPE) {
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        }
    }
#endif
    return reportFailure(verb.name, "", describeUnanswered(end), ExitPluginEnded);
}

}  // namespace vthost
