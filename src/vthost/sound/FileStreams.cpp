#include "vthost/sound/FileStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

namespace vthost {

namespace {

char gEarlyEndPath[4096];
// Interrupts, and the crashes of a plug-in (whose own handlers, if any, run after).
constexpr int kEarlyEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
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
    removeEarlyEndPath();
    restoreSignals();
    std::raise(signal);
}

}  // namespace

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string copyAll(int from, int to, const std::string& toName)
{
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errnoText(errno);
        if (got == 0) return "";
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, block.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return toName + ": " + errnoText(errno);
            done += put;
        }
    }
}

int keepStream(int fd, std::string& why)
{
    std::error_code ec;
    std::string name = (std::filesystem::temp_directory_path(ec) / "vthost-input-XXXXXX").string();
    const int copy = mkstemp(name.data());
    if (copy < 0) {
        why = "cannot keep its stream in " + name + ": " + errnoText(errno);
        return -1;
    }
    unlink(name.c_str());
    why = copyAll(fd, copy, "its copy in " + name);
    if (!why.empty() || lseek(copy, 0, SEEK_SET) != 0) {
        if (why.empty()) why = errnoText(errno);
        close(copy);
        return -1;
    }
    return copy;
}

int openFifo(const std::filesystem::path& path, int waitSeconds, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        why = errnoText(errno);
        return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    int polled = 0;
    do polled = poll(&ready, 1, waitSeconds * 1000);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        close(fd);
        why = "nothing came through it within " + std::to_string(waitSeconds) + " s (no program writes to it?)";
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void removeOnEarlyEnd(const std::filesystem::path& path)
{
    static const bool atExit = std::atexit(removeEarlyEndPath) == 0;
    (void)atExit;
    const std::string text = path.string();
    if (text.size() >= sizeof gEarlyEndPath) return;
    std::memcpy(gEarlyEndPath, text.c_str(), text.size() + 1);
    struct sigaction action {};
    action.sa_handler = removeAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEarlyEndSignals); ++i) {
        sigaction(kEarlyEndSignals[i], &action, &gPreviousActions[i]);
        // A signal the process was told to ignore stays ignored.
        if (gPreviousActions[i].sa_handler == SIG_IGN) sigaction(kEarlyEndSignals[i], &gPreviousActions[i], nullptr);
    }
}

void forgetOnEarlyEnd()
{
    restoreSignals();
    gEarlyEndPath[0] = '\0';
}

}  // namespace vthost
