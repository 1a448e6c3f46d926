/*
 * Holds one path to unlink at exit or on a caught signal. Registering stores the path and swaps in
 * a handler for each listed signal, keeping the old actions; forgetting undoes both. Forget one
 * path before registering the next, or removeAndRaise would be saved as its own predecessor.
 */
#include "vthost/output/EarlyEnd.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace vthost {

namespace {

// A plain array, so that the handler can read it without allocating; an empty string means no path
// is registered.
char gEarlyEndPath[4096];
constexpr int kEarlyEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,   SIGXFSZ, SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,
                                    SIGILL,  SIGFPE,  SIGABRT, SIGTRAP, SIGSYS};
struct sigaction gPreviousActions[std::size(kEarlyEndSignals)];

void removeEarlyEndPath()
{
    if (gEarlyEndPath[0] != '\0') unlink(gEarlyEndPath);
    gEarlyEndPath[0] = '\0';
}

void restoreSignals()
{
    for (std::size_t i = 0; i < std::size(kEarlyEndSignals); ++i)
        sigaction(kEarlyEndSignals[i], &gPreviousActions[i], nullptr);
}

void removeAndRaise(int signal)
{
    // The old actions must be back before the raise, or the signal would come here again.
    removeEarlyEndPath();
    restoreSignals();
    std::raise(signal);
}

int gIgnoredFileSize = 0;
struct sigaction gFileSizeAction;

}  // namespace

void removeOnEarlyEnd(const std::filesystem::path& path)
{
    // A static initialiser, so the exit hook is registered once however many paths follow.
    static const bool atExit = std::atexit(removeEarlyEndPath) == 0;
    (void)atExit;
    const std::string text = path.string();
    // The terminator needs a byte too: 4095 bytes is the longest path that fits.
    if (text.size() >= sizeof gEarlyEndPath) return;
    std::memcpy(gEarlyEndPath, text.c_str(), text.size() + 1);
    struct sigaction action {};
    action.sa_handler = removeAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEarlyEndSignals); ++i) {
        sigaction(kEarlyEndSignals[i], &action, &gPreviousActions[i]);
        // This also leaves SIGXFSZ ignored while a FileSizeSignalIgnored is held.
        if (gPreviousActions[i].sa_handler == SIG_IGN) sigaction(kEarlyEndSignals[i], &gPreviousActions[i], nullptr);
    }
}

void forgetOnEarlyEnd()
{
    if (gEarlyEndPath[0] == '\0') return;
    restoreSignals();
    gEarlyEndPath[0] = '\0';
}

FileSizeSignalIgnored::FileSizeSignalIgnored()
{
    // Holders nest: the first saves the old action and the last puts it back.
    if (gIgnoredFileSize++ != 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &gFileSizeAction);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored()
{
    if (--gIgnoredFileSize == 0) sigaction(SIGXFSZ, &gFileSizeAction, nullptr);
}

}  // namespace vthost
