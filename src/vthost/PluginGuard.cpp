#include "vthost/PluginGuard.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include "vthost/ExitStatus.h"

namespace vthost {

namespace {

constexpr char kLoading[] = "loading";
constexpr char kLoaded[] = "loaded";

std::string statusBytes(int status) { return std::to_string(status); }

}  // namespace

void noteLoading() { reportNote(kLoading); }

void noteLoaded() { reportNote(kLoaded); }

std::string describeUnanswered(const ChildEnd& end)
{
    const bool loading = end.lastNote == kLoading;
    const bool loaded = end.lastNote == kLoaded;
    const std::string when = loading ? " while loading the library" : loaded ? "" : " before loading it";
    switch (end.kind) {
    case ChildEnd::Kind::Crashed: return "the plug-in crashed" + when + ": the process " + end.describe();
    case ChildEnd::Kind::Exited:
        if (end.hasVerdict) return "the process " + end.describe() + " after its answer";
        return std::string("the plug-in ended the process") +
               (loading ? " while loading" : loaded ? " from inside a command" : "") + " with exit status " +
               std::to_string(end.code) + " before vthost had its answer";
    case ChildEnd::Kind::TimedOut: return "the plug-in " + end.describe() + when;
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
