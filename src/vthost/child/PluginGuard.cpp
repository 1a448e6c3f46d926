#include "vthost/child/PluginGuard.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>

#include "hostsim/CommandName.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "vthost/child/ChildChannel.h"
#include "vthost/child/CommandHistory.h"
#include "vthost/child/CrashReport.h"
#include "vthost/cli/ExitStatus.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vthost {

namespace {

constexpr char kLoading[] = "loading";
constexpr char kLoaded[] = "loaded";
constexpr std::string_view kInCommand = "in ";

std::string statusBytes(int status) { return std::to_string(status); }

// Tells the parent that the process is in command, as "in N"; it
// allocates nothing, for a signal handler.
void noteCommand(int32_t command)
{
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

// The command this thread's host is sending. After exit() or a crash inside
// the plug-in the command's host is still current.
void noteCurrentCommand()
{
    if (hostsim::Host* host = hostsim::currentHost()) noteCommand(host->violations().currentCommand());
}

// A parent's question at a time limit, from whichever thread it reaches.
void noteCommandUnderWay() { noteCommand(commandUnderWay()); }

#if defined(_WIN32)
LONG WINAPI noteCommandAndEnd(EXCEPTION_POINTERS* info)
{
    noteCurrentCommand();
    reportCrash(info);
    TerminateProcess(GetCurrentProcess(), UINT(info->ExceptionRecord->ExceptionCode));
    return EXCEPTION_EXECUTE_HANDLER;
}

void noteCommandOnAbort(int)
{
    noteCurrentCommand();
    reportCrash(nullptr);
}
#else
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Signals a plug-in does not raise by what it does, but another process
// sends (a user, a scheduler): their sender is noted before they end the process.
constexpr int kSentSignals[] = {SIGQUIT, SIGUSR1};
struct sigaction g_previous[std::size(kCrashSignals)];

// Tells the parent who sent sig (allocation-free).
void noteSender(int sig, const siginfo_t* info)
{
    const int32_t fields[2] = {sig, info->si_code};
    const int64_t pids[2] = {info->si_code > 0 ? 0 : int64_t(info->si_pid), int64_t(::getpid())};
    char body[24];
    std::memcpy(body, fields, 8);
    std::memcpy(body + 8, pids, 16);
    childchannel::writeRecordFromCrash(childchannel::kSenderRecord, body, sizeof body);
}

// Notes the command, then hands the signal on as it was handled before (a
// sanitizer's report, or the end of the process): a fault strikes again when
// the handler returns, a signal that was sent is sent again.
void noteCommandOnSignal(int sig, siginfo_t* info, void* context)
{
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
        if (kCrashSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
    noteSender(sig, info);
    noteCurrentCommand();
    // What the process did to itself, not what another sent it.
    if (info->si_code > 0 || info->si_pid == ::getpid()) reportCrash(context);
    if (info->si_code == SI_USER || info->si_code == SI_TKILL) raise(sig);
}

void noteSenderAndEnd(int sig, siginfo_t* info, void*)
{
    signal(sig, SIG_DFL);
    noteSender(sig, info);
    noteCurrentCommand();
    raise(sig);
}

void handle(int sig, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, previous);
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

int32_t commandNumberEndedIn(const ChildEnd& end)
{
    if (end.lastNote.rfind(kInCommand, 0) != 0) return hostsim::kNoCommand;
    int32_t command = 0;
    const char* first = end.lastNote.data() + kInCommand.size();
    const char* last = end.lastNote.data() + end.lastNote.size();
    const auto [at, error] = std::from_chars(first, last, command);
    return error == std::errc() && at == last ? command : hostsim::kNoCommand;
}

std::string commandEndedIn(const ChildEnd& end)
{
    const int32_t command = commandNumberEndedIn(end);
    return command == hostsim::kNoCommand ? "" : hostsim::commandName(command);
}

void watchThePlugin()
{
    // Once per process (a forked child inherits its parent's watch).
    static bool watching = false;
    if (watching) return;
    watching = true;
    std::atexit(noteCurrentCommand);
#if defined(_WIN32)
    SetUnhandledExceptionFilter(noteCommandAndEnd);
    std::signal(SIGABRT, noteCommandOnAbort);
#else
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) handle(kCrashSignals[i], noteCommandOnSignal, &g_previous[i]);
    for (const int sig : kSentSignals) handle(sig, noteSenderAndEnd, nullptr);
#endif
    keepCommandHistory();
    prepareCrashReport();
}

void answerAtTimeLimit() { answerWhereWith(noteCommandUnderWay); }

double timeLimitOf(const Verb& verb, const Arguments& args) { return verb.timeout != nullptr ? verb.timeout(args) : 0.0; }

bool endedFromOutside(const ChildEnd& end)
{
#if defined(_WIN32)
    (void)end;
    return false;
#else
    return end.kind == ChildEnd::Kind::Crashed &&
           (end.sender == ChildEnd::Sender::Outside ||
            (end.sender == ChildEnd::Sender::Unknown && end.code == unsigned(SIGKILL)));
#endif
}

std::string outsideSender(const ChildEnd& end)
{
    if (!endedFromOutside(end)) return "";
    if (end.sender == ChildEnd::Sender::Outside)
        return ", sent by process " + std::to_string(end.senderPid) + " from outside: not the plug-in's doing";
    return ", which vthost did not send: from outside (the OOM killer, a scheduler, a user) unless the plug-in "
           "sent it to its own process";
}

std::string describeUnanswered(const ChildEnd& end)
{
    if (endedFromOutside(end)) return "vthost's process " + end.describe() + outsideSender(end);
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
    case ChildEnd::Kind::TimedOut: {
        const std::string command = commandEndedIn(end);
        return "the plug-in " + end.describe() +
               (loading ? ": stopped while loading the library" : command.empty() ? "" : ": stopped in " + command);
    }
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
    const double timeLimit = timeLimitOf(verb, args);
#if defined(_WIN32)
    child.spawnAgain();
#else
    if (child.fork()) {
        watchThePlugin();
        if (timeLimit > 0.0) answerAtTimeLimit();
        const int status = runVerb(verb, args);
        std::fflush(stdout);
        std::fflush(stderr);
        reportVerdict(statusBytes(status));
        return status;
    }
#endif
    const ChildEnd end = child.wait(timeLimit);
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
    // The crash's report first: the error stays the last line.
    const std::vector<std::string> report = crashReport(end);
    if (!report.empty()) std::fprintf(stderr, "vthost %s: crash report:\n", verb.name);
    for (const std::string& line : report) std::fprintf(stderr, "  %s\n", line.c_str());
    return reportFailure(verb.name, "", describeUnanswered(end), ExitPluginEnded);
}

}  // namespace vthost
