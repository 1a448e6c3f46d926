/*
 * Runs a verb in a child process, so that a plug-in that crashes or calls exit() cannot take the
 * answer down with it. The child leaves notes on how far it got and, where it is forked here,
 * sends its status as the verdict. The parent accepts an exit status only if the verdict confirms
 * it; otherwise it turns the last note and the way the process ended into a failure message.
 * Without a child the verb runs in this process.
 */
#include "vthost/PluginGuard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "hostsim/Commands.h"
#include "hostsim/CurrentHost.h"
#include "hostsim/Host.h"
#include "vthost/ExitStatus.h"

namespace vthost {

namespace {

constexpr char kLoading[] = "loading";
constexpr char kLoaded[] = "loaded";
constexpr std::string_view kInCommand = "in ";

std::string statusBytes(int status) { return std::to_string(status); }

// exit() from inside the plug-in runs this on the thread that sent the
// command, whose host still says which command it was.
void noteCommandAtExit()
{
    // Outside a command nothing is sent, so the earlier note stays the last one.
    hostsim::Host* host = hostsim::currentHost();
    if (host == nullptr) return;
    const int32_t command = host->violations().currentCommand();
    if (command != hostsim::kNoCommand) reportNote(std::string(kInCommand) + hostsim::commandName(command));
}

// " while loading", " from inside GlobalSetup" and the like, from the last note.
std::string where(const ChildEnd& end)
{
    if (endedWhileLoading(end)) return " while loading";
    // Cuts the prefix off: "in GlobalSetup" gives " from inside GlobalSetup".
    if (end.lastNote.rfind(kInCommand, 0) == 0) return " from inside " + end.lastNote.substr(kInCommand.size());
    if (end.lastNote == kLoaded) return " from inside a command";
    return "";
}

}  // namespace

void noteLoading() { reportNote(kLoading); }

void noteLoaded() { reportNote(kLoaded); }

bool endedWhileLoading(const ChildEnd& end) { return end.lastNote == kLoading; }

// Handlers registered with atexit run on exit() but not on a crash, so a crash leaves the note
// sent before it.
void watchForExit() { std::atexit(noteCommandAtExit); }

std::string describeUnanswered(const ChildEnd& end)
{
    const bool loading = endedWhileLoading(end);
    // Without one of these notes the plug-in was not yet involved, and the message names vthost
    // instead.
    const bool loaded = end.lastNote == kLoaded || end.lastNote.rfind(kInCommand, 0) == 0;
    const std::string who = loading || loaded ? "the plug-in" : "vthost";
    switch (end.kind) {
    case ChildEnd::Kind::Crashed:
        return who + " crashed" + (loading ? " while loading the library" : "") + ": the process " + end.describe();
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
        watchForExit();
        const int status = runVerb(verb, args);
        // The output goes out before the verdict, so a confirmed status means that the printing
        // was already done.
        std::fflush(stdout);
        std::fflush(stderr);
        reportVerdict(statusBytes(status));
        return status;
    }
#endif
    // 0.0 sets no time limit.
    const ChildEnd end = child.wait(0.0);
    if (end.kind == ChildEnd::Kind::NotStarted) {
        // No child to be had: the verb runs here, unguarded.
        return runVerb(verb, args);
    }
    // A plug-in's own exit(0) sends no verdict, so it is not mistaken for success; status 2 counts
    // only with the verdict "2".
    if (end.kind == ChildEnd::Kind::Exited && end.hasVerdict && end.verdict == statusBytes(int(end.code)))
        return int(end.code);
#if !defined(_WIN32)
    // Ended from outside (an interrupt, a closed pipe): end the same way.
    if (end.kind == ChildEnd::Kind::Crashed) {
        const int sig = int(end.code);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGPIPE) {
            // The default action has to be restored first, or a handler could catch the signal and
            // this process would not end by it.
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        }
    }
#endif
    return reportFailure(verb.name, "", describeUnanswered(end), ExitPluginEnded);
}

}  // namespace vthost
