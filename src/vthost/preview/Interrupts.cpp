/*
 * Turns the stop signals into a single call of the stop function on an ordinary thread, where it
 * may lock and allocate as a handler may not. The pipe is global, so only one Interrupts may exist
 * at a time.
 */
#include "vthost/preview/Interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vthost::preview {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};

void requestStop(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 's';
    (void)::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

Interrupts::Interrupts(std::function<void()> stop) : stop_(std::move(stop))
{
    // Without a pipe no handler is installed, and the destructor finds -1 and returns.
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals) ::sigaction(sig, &action, nullptr);
    watcher_ = std::thread([this] {
        char byte = 0;
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        // 's' from a signal; 'q' (or the pipe's end) from the destructor.
        if (n == 1 && byte == 's') stop_();
    });
}

Interrupts::~Interrupts()
{
    if (g_pipe[1] < 0) return;
    // Before the pipe closes, so that no later signal writes to a closed descriptor.
    for (const int sig : kSignals) ::signal(sig, SIG_DFL);
    const char byte = 'q';
    (void)::write(g_pipe[1], &byte, 1);
    if (watcher_.joinable()) watcher_.join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace vthost::preview
