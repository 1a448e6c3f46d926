/*
 * Removes one registered path at exit or on a caught signal, using the C runtime's signal calls.
 * Registering saves each former handler, and forgetting puts them back; forget one path before
 * registering the next, or removeAndRaise would be saved as its own predecessor.
 */
#include "vthost/output/EarlyEnd.h"

#include <csignal>
#include <cstdlib>
#include <iterator>

namespace vthost {

namespace {

std::filesystem::path gEarlyEndPath;
constexpr int kEarlyEndSignals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT, SIGSEGV, SIGILL, SIGFPE};
void (*gPreviousHandlers[std::size(kEarlyEndSignals)])(int);

void removeEarlyEndPath()
{
    if (gEarlyEndPath.empty()) return;
    std::error_code ec;
    // The error_code overload reports a failure without throwing, which neither a signal handler
    // nor an exit hook could let out.
    std::filesystem::remove(gEarlyEndPath, ec);
    gEarlyEndPath.clear();
}

void restoreSignals()
{
    for (std::size_t i = 0; i < std::size(kEarlyEndSignals); ++i) std::signal(kEarlyEndSignals[i], gPreviousHandlers[i]);
}

void removeAndRaise(int signal)
{
    removeEarlyEndPath();
    // The old handlers go back first, so that the raise reaches them and not this function.
    restoreSignals();
    std::raise(signal);
}

}  // namespace

void removeOnEarlyEnd(const std::filesystem::path& path)
{
    static const bool atExit = std::atexit(removeEarlyEndPath) == 0;
    (void)atExit;
    gEarlyEndPath = path;
    for (std::size_t i = 0; i < std::size(kEarlyEndSignals); ++i) {
        gPreviousHandlers[i] = std::signal(kEarlyEndSignals[i], removeAndRaise);
        if (gPreviousHandlers[i] == SIG_IGN) std::signal(kEarlyEndSignals[i], SIG_IGN);
    }
}

void forgetOnEarlyEnd()
{
    if (gEarlyEndPath.empty()) return;
    restoreSignals();
    gEarlyEndPath.clear();
}

// Windows has no file-size signal.
FileSizeSignalIgnored::FileSizeSignalIgnored() = default;
FileSizeSignalIgnored::~FileSizeSignalIgnored() = default;

}  // namespace vthost
