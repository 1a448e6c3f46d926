// ChildProcess on POSIX: a fork of the calling process, or a program
// started with its channel's descriptor in its environment; the channel is a
// pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "vthost/child/ChildChannel.h"
#include "vthost/child/ChildProcess.h"
#include "vthost/child/ChildRegistryPosix.h"

extern char** environ;

namespace vthost {

namespace {

using Clock = std::chrono::steady_clock;

int g_channel = -1;
// Where a spawned child finds its channel: the descriptor's number.
constexpr char kChannelVariable[] = "VTHOST_REPORT_FD";

// Asked of a child at its time limit: it notes the command it is in.
constexpr int kWhereSignal = SIGUSR2;
// How long a child has to answer that before it is stopped.
constexpr int kWhereMs = 150;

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
    return "was killed by signal " + std::to_string(code) + " (" + signalName(int(code)) + ")";
}

}  // namespace childchannel

struct ChildProcess::Impl {
    std::string received;
    std::string startProblem;
    pid_t pid = -1;
    int channel = -1;
    bool channelOpen = true;
    bool polled = false;
    Clock::time_point deadline;
};

ChildProcess::~ChildProcess()
{
    if (impl_ == nullptr) return;
    if (impl_->pid > 0) {
        ::kill(impl_->pid, SIGKILL);
        int status = 0;
        ::waitpid(impl_->pid, &status, 0);
        childregistry::remove(impl_->pid);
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
        // It ends by an interrupt as it would alone, and passes none on to
        // its parent's children.
        childregistry::forgetInChild();
        ::close(fds[0]);
        // A child of a child reports to its own parent only.
        if (g_channel >= 0) ::close(g_channel);
        g_channel = fds[1];
        childchannel::forgetVerdict();
        return true;
    }
    ::close(fds[1]);
    childregistry::add(pid);
    impl_->pid = pid;
    impl_->channel = fds[0];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return false;
}

void ChildProcess::spawn(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         const ChildStreams& streams)
{
    delete impl_;
    impl_ = new Impl;
    const std::string program = (executable.empty() ? currentExecutable() : executable).string();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        impl_->startProblem = std::string("pipe failed: ") + std::strerror(errno);
        return;
    }
    // Everything the child needs is made here: between fork and exec it may
    // only make system calls, since other threads may hold the allocator's locks.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    for (std::string& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> environment = {std::string(kChannelVariable) + "=" + std::to_string(fds[1])};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, kChannelVariable, std::strlen(kChannelVariable)) != 0) environment.emplace_back(*e);
    std::vector<char*> environmentPointers;
    for (std::string& e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);
    const std::string paths[3] = {streams.input.string(), streams.output.string(), streams.errors.string()};
    const int modes[3] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC};

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
#if defined(__linux__)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        for (int stream = 0; stream < 3; ++stream) {
            if (paths[stream].empty()) continue;
            const int fd = ::open(paths[stream].c_str(), modes[stream] | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, stream) < 0) ::_exit(127);
        }
        ::fcntl(fds[1], F_SETFD, 0);
        ::execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        impl_->startProblem = std::string("fork failed: ") + std::strerror(errno);
        ::close(fds[0]);
        return;
    }
    childregistry::add(pid);
    impl_->pid = pid;
    impl_->channel = fds[0];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
}

ChildEnd ChildProcess::wait(double timeoutSeconds)
{
    const InterruptRelay relay;
    ChildEnd end;
    while (!poll(timeoutSeconds, 50, end)) {
    }
    return end;
}

bool ChildProcess::poll(double timeoutSeconds, int sliceMs, ChildEnd& end)
{
    if (impl_ == nullptr || impl_->pid <= 0) {
        end = ChildEnd{};
        end.startProblem = impl_ != nullptr ? impl_->startProblem : "not started";
        return true;
    }
    if (!impl_->polled) {
        impl_->polled = true;
        impl_->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    }
    char buffer[4096];
    auto drain = [&] {
        while (impl_->channelOpen) {
            const ssize_t n = ::read(impl_->channel, buffer, sizeof buffer);
            if (n > 0) {
                impl_->received.append(buffer, std::size_t(n));
            } else if (n == 0) {
                impl_->channelOpen = false;
            } else if (errno != EINTR) {
                return;
            }
        }
    };
    auto finish = [&](ChildEnd::Kind kind, int status) {
        drain();
        end = ChildEnd{};
        end.kind = kind;
        if (kind == ChildEnd::Kind::TimedOut) {
            end.seconds = timeoutSeconds;
        } else if (WIFSIGNALED(status)) {
            end.kind = ChildEnd::Kind::Crashed;
            end.code = unsigned(WTERMSIG(status));
        } else {
            end.code = unsigned(WEXITSTATUS(status));
        }
        childregistry::remove(impl_->pid);
        impl_->pid = -1;
        childchannel::parseRecords(impl_->received, end);
        return true;
    };
    // Whether the child has ended is asked before the channel is read: all
    // it wrote before it ended is in the pipe by then, so the read that
    // follows takes its last verdict, however late it came.
    int status = 0;
    const bool ended = ::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid;
    drain();
    if (ended) return finish(ChildEnd::Kind::Exited, status);
    int slice = sliceMs;
    if (timeoutSeconds > 0.0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(impl_->deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(impl_->pid, kWhereSignal);
            const auto answerBy = Clock::now() + std::chrono::milliseconds(kWhereMs);
            bool reaped = false;
            while (!reaped && Clock::now() < answerBy) {
                pollfd p{impl_->channel, POLLIN, 0};
                ::poll(&p, 1, 10);
                reaped = ::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid;
                drain();
            }
            if (!reaped) {
                ::kill(impl_->pid, SIGKILL);
                while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            return finish(ChildEnd::Kind::TimedOut, status);
        }
        slice = int(std::min<long long>(left, slice));
    }
    if (impl_->channelOpen) {
        pollfd p{impl_->channel, POLLIN, 0};
        ::poll(&p, 1, slice);
    } else if (slice > 0) {
        // The child closed its end and is ending.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
    }
    return false;
}

std::string signalName(int sig)
{
    const char* name = strsignal(sig);
    return name != nullptr ? name : "signal " + std::to_string(sig);
}

namespace {

void (*g_answerWhere)() = nullptr;

void answerWhere(int)
{
    if (g_answerWhere != nullptr) g_answerWhere();
}

}  // namespace

void answerWhereWith(void (*answer)())
{
    g_answerWhere = answer;
    struct sigaction action {};
    action.sa_handler = answerWhere;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(kWhereSignal, &action, nullptr);
}

bool takeParentChannel()
{
    if (g_channel >= 0) return true;
    const char* text = std::getenv(kChannelVariable);
    if (text == nullptr) return false;
    const std::string_view value = text;
    int fd = -1;
    const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    ::unsetenv(kChannelVariable);
    if (error != std::errc() || at != value.data() + value.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        return false;
    // The processes this one starts do not inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_channel = fd;
    return true;
}

bool reportsToParent() { return g_channel >= 0; }

}  // namespace vthost
