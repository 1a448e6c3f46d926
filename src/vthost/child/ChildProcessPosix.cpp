// ChildProcess on POSIX: a fork of the calling process, its channel a pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "vthost/child/ChildChannel.h"
#include "vthost/child/ChildProcess.h"

namespace vthost {

namespace {

using Clock = std::chrono::steady_clock;

int g_channel = -1;

// The child wait() waits for, to which an interrupt or termination sent to
// this process is passed on: the child's own handlers (a render removing its
// temporary file) run, and it ends the same way, which wait() then sees.
volatile sig_atomic_t g_waitedChild = 0;

void passOnToChild(int sig)
{
    if (g_waitedChild > 0) ::kill(pid_t(g_waitedChild), sig);
}

class PassedOnSignals {
public:
    explicit PassedOnSignals(pid_t child)
    {
        g_waitedChild = child;
        struct sigaction action {};
        action.sa_handler = passOnToChild;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kCount; ++i) {
            // A signal the caller ignores (nohup) stays ignored.
            if (::sigaction(kSignals[i], nullptr, &before_[i]) == 0 && before_[i].sa_handler != SIG_IGN)
                installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    ~PassedOnSignals()
    {
        for (std::size_t i = 0; i < kCount; ++i)
            if (installed_[i]) ::sigaction(kSignals[i], &before_[i], nullptr);
        g_waitedChild = 0;
    }
    PassedOnSignals(const PassedOnSignals&) = delete;
    PassedOnSignals& operator=(const PassedOnSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr std::size_t kCount = std::size(kSignals);
    struct sigaction before_[kCount] {};
    bool installed_[kCount] = {};
};

void writeBytes(const char* p, std::size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(g_channel, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

}  // namespace

namespace childchannel {

void writeRaw(const char* bytes, std::size_t size) { writeBytes(bytes, size); }

std::string describeCrash(unsigned long code)
{
    const char* name = strsignal(int(code));
    return "was killed by signal " + std::to_string(code) + (name ? std::string(" (") + name + ")" : "");
}

}  // namespace childchannel

struct ChildProcess::Impl {
    std::string received;
    std::string startProblem;
    pid_t pid = -1;
    int channel = -1;
};

ChildProcess::~ChildProcess()
{
    if (impl_ == nullptr) return;
    if (impl_->pid > 0) {
        ::kill(impl_->pid, SIGKILL);
        int status = 0;
        ::waitpid(impl_->pid, &status, 0);
    }
    if (impl_->channel >= 0) ::close(impl_->channel);
    delete impl_;
}


std::filesystem::path currentExecutable()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

bool ChildProcess::fork()
{
    delete impl_;
    impl_ = new Impl;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        impl_->startProblem = std::string("pipe failed: ") + std::strerror(errno);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__linux__)
    const pid_t parent = ::getpid();
#endif
    const pid_t pid = ::fork();
    if (pid < 0) {
        impl_->startProblem = std::string("fork failed: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
#if defined(__linux__)
        // A child whose parent was stopped from outside goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
#endif
        ::close(fds[0]);
        // A child of a child reports to its own parent only.
        if (g_channel >= 0) ::close(g_channel);
        g_channel = fds[1];
        childchannel::forgetVerdict();
        return true;
    }
    ::close(fds[1]);
    impl_->pid = pid;
    impl_->channel = fds[0];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return false;
}

void ChildProcess::spawn(const std::filesystem::path&, const std::vector<std::string>&)
{
    delete impl_;
    impl_ = new Impl;
    impl_->startProblem = "vthost forks its children here";
}

ChildEnd ChildProcess::wait(double timeoutSeconds)
{
    ChildEnd end;
    if (impl_ == nullptr || impl_->pid <= 0) {
        end.startProblem = impl_ != nullptr ? impl_->startProblem : "not started";
        return end;
    }
    const PassedOnSignals passedOn(impl_->pid);
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[4096];
    bool channelOpen = true;
    auto drain = [&] {
        while (channelOpen) {
            const ssize_t n = ::read(impl_->channel, buffer, sizeof buffer);
            if (n > 0) {
                impl_->received.append(buffer, std::size_t(n));
            } else if (n == 0) {
                channelOpen = false;
            } else if (errno != EINTR) {
                return;
            }
        }
    };
    int status = 0;
    for (;;) {
        // Whether the child has ended is asked before the channel is read:
        // all it wrote before it ended is in the pipe by then, so the read
        // that follows takes its last verdict, however late it came.
        const bool ended = ::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid;
        drain();
        if (ended) {
            if (WIFSIGNALED(status)) {
                end.kind = ChildEnd::Kind::Crashed;
                end.code = unsigned(WTERMSIG(status));
            } else {
                end.kind = ChildEnd::Kind::Exited;
                end.code = unsigned(WEXITSTATUS(status));
            }
            break;
        }
        int slice = 50;
        if (timeoutSeconds > 0.0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(impl_->pid, SIGKILL);
                while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
                }
                end.kind = ChildEnd::Kind::TimedOut;
                end.seconds = timeoutSeconds;
                break;
            }
            slice = int(std::min<long long>(left, slice));
        }
        if (channelOpen) {
            pollfd p{impl_->channel, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            // The child closed its end and is ending.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
        }
    }
    impl_->pid = -1;
    childchannel::parseRecords(impl_->received, end);
    return end;
}

bool takeParentChannel() { return g_channel >= 0; }

bool reportsToParent() { return g_channel >= 0; }

}  // namespace vthost
