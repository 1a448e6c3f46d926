/*
 * Runs a child process and learns how it ended, by combining its exit status with records it sends
 * back over a pipe. The parent starts the child by spawn, spawnAgain or fork, then calls wait,
 * which collects the bytes until the child ends or the time is up and only then parses them. In
 * the child, reportNote and reportVerdict write to g_channel, which fork sets directly and which
 * takeParentChannel sets on Windows from an environment variable. A failed start is not reported
 * at once: its reason is kept in Impl and comes out of wait.
 */
#include "vthost/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vthost {

namespace {

using Clock = std::chrono::steady_clock;

// Every report is one record: its kind, its length (4 bytes, little-endian)
// and its bytes.
constexpr char kNote = 'N';
constexpr char kVerdict = 'V';

// The note "hi" becomes seven bytes: N, then 2 0 0 0, then h and i.
std::string record(char kind, const std::string& bytes)
{
    std::string out(1, kind);
    const uint32_t size = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(char((size >> (8 * i)) & 0xff));
    return out + bytes;
}

// Reads the records in what the parent received; an incomplete last record
// (the child died while writing it) is dropped.
void parseRecords(const std::string& bytes, ChildEnd& end)
{
    std::size_t at = 0;
    // Five bytes are the kind and the length. The position never passes the end, so the unsigned
    // subtraction cannot wrap.
    while (bytes.size() - at >= 5) {
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[at + 1 + std::size_t(i)])) << (8 * i);
        // Compares with what is left rather than adding size to the position, so a huge length
        // cannot overflow the sum.
        if (bytes.size() - at - 5 < size) break;
        const std::string body = bytes.substr(at + 5, size);
        if (bytes[at] == kVerdict) {
            // A later record of the same kind replaces the earlier one, so the last note tells how
            // far the child got.
            end.hasVerdict = true;
            end.verdict = body;
        } else if (bytes[at] == kNote) {
            end.lastNote = body;
        }
        at += 5 + size;
    }
}

// Belongs to the reporting process, which sends one verdict at most; a forked child inherits the
// value and has to reset it.
bool g_verdictSent = false;

std::string secondsText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

#if defined(_WIN32)

constexpr wchar_t kChannelVariable[] = L"VTHOST_REPORT_HANDLE";
HANDLE g_channel = nullptr;

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    // The first call only measures. The byte count is passed explicitly, so neither call counts or
    // writes a terminator.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line again.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    // An empty argument has to be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quote, so they are held back until the
        // next character is known. One backslash before a quote gives 2 x 1 + 1 = 3 backslashes
        // and the quote; one before a letter stays one.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so a trailing run is doubled to keep it from escaping that quote:
    // two backslashes at the end become four.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

void writeChannel(const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // A write may take only part of the bytes, hence the loop. On failure the rest is dropped
        // silently, and the parent's parser ignores the cut record.
        if (!WriteFile(g_channel, p, DWORD(left), &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

// A crash ends the child at once with its exception code, without a
// debugger or a dialog in between.
LONG WINAPI endOnException(EXCEPTION_POINTERS* info)
{
    // The exception code becomes the exit code, from which wait() recognises a crash and
    // describe() finds its name.
    TerminateProcess(GetCurrentProcess(), UINT(info->ExceptionRecord->ExceptionCode));
    return EXCEPTION_EXECUTE_HANDLER;
}

const char* exceptionName(unsigned long code)
{
    switch (code) {
    case 0xC0000005UL: return "access violation";
    case 0xC00000FDUL: return "stack overflow";
    case 0xC000001DUL: return "illegal instruction";
    case 0xC0000094UL: return "integer division by zero";
    case 0xC0000409UL: return "stack buffer overrun";
    case 0x80000003UL: return "breakpoint";
    }
    return nullptr;
}

#else

int g_channel = -1;

void writeChannel(const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(g_channel, p, left);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

#endif

}  // namespace

// Parent's side of one child. Without a running process, startProblem holds the reason if the
// start failed; received gathers raw bytes that may end in the middle of a record until wait()
// parses them.
struct ChildProcess::Impl {
    std::string received;
    std::string startProblem;
#if defined(_WIN32)
    HANDLE process = nullptr;
    HANDLE channel = nullptr;
#else
    pid_t pid = -1;
    int channel = -1;
#endif
};

ChildProcess::~ChildProcess()
{
    if (impl_ == nullptr) return;
#if defined(_WIN32)
    // Still set only if wait() has not seen the child end, so a child nobody waited for is killed
    // here.
    if (impl_->process != nullptr) {
        TerminateProcess(impl_->process, 1);
        CloseHandle(impl_->process);
    }
    if (impl_->channel != nullptr) CloseHandle(impl_->channel);
#else
    if (impl_->pid > 0) {
        ::kill(impl_->pid, SIGKILL);
        // Collects the killed child's status, as it would otherwise remain as a zombie.
        int status = 0;
        ::waitpid(impl_->pid, &status, 0);
    }
    if (impl_->channel >= 0) ::close(impl_->channel);
#endif
    delete impl_;
}

std::string ChildEnd::describe() const
{
    switch (kind) {
    case Kind::Exited: return "ended with exit status " + std::to_string(code);
    case Kind::Crashed: {
#if defined(_WIN32)
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", code);
        const char* name = exceptionName(code);
        return std::string("crashed with exception ") + hex + (name ? std::string(" (") + name + ")" : "");
#else
        const char* name = strsignal(int(code));
        return "was killed by signal " + std::to_string(code) + (name ? std::string(" (") + name + ")" : "");
#endif
    }
    case Kind::TimedOut: return "gave no answer in " + secondsText(seconds) + " s";
    case Kind::NotStarted: return "could not be started: " + startProblem;
    }
    return "ended";
}

#if defined(_WIN32)

std::filesystem::path currentExecutable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call is repeated.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void ChildProcess::spawn(const std::filesystem::path& executable, const std::vector<std::string>& args)
{
    const std::filesystem::path program = executable.empty() ? currentExecutable() : executable;
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (const std::string& arg : args) appendQuoted(line, wide(arg));
    start(program, line);
}

// Passes this process's own command line on unchanged, so the child sees the same arguments
// without any new quoting.
void ChildProcess::spawnAgain() { start(currentExecutable(), GetCommandLineW()); }

void ChildProcess::start(const std::filesystem::path& program, std::wstring line)
{
    delete impl_;
    impl_ = new Impl;
    std::fflush(stdout);
    std::fflush(stderr);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
        impl_->startProblem = "CreatePipe failed (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // The pipe was created with both ends inheritable, but the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The child gets a copy of this environment, so the variable is set just for the
    // CreateProcessW call and removed afterwards. The handle travels as a decimal number, which
    // stays valid because an inherited handle keeps its value.
    SetEnvironmentVariableW(kChannelVariable,
                            std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd))).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info);
    // Read at once, since the calls below may replace the last error.
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(kChannelVariable, nullptr);
    // The child has its own copy; while this one stayed open, the pipe would not break when the
    // child ends.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        impl_->startProblem = "CreateProcess failed (error " + std::to_string(error) + ")";
        return;
    }
    CloseHandle(info.hThread);
    impl_->process = info.hProcess;
    impl_->channel = readEnd;
}

ChildEnd ChildProcess::wait(double timeoutSeconds)
{
    ChildEnd end;
    if (impl_ == nullptr || impl_->process == nullptr) {
        end.startProblem = impl_ != nullptr ? impl_->startProblem : "not started";
        return end;
    }
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[4096];
    // Peeks before reading, because ReadFile on an empty pipe would block and the deadline would
    // be missed.
    auto drain = [&] {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(impl_->channel, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
            DWORD got = 0;
            if (!ReadFile(impl_->channel, buffer, DWORD(std::min<DWORD>(available, sizeof buffer)), &got, nullptr) ||
                got == 0)
                return;
            impl_->received.append(buffer, got);
        }
    };
    for (;;) {
        // Emptying the pipe on every round keeps a child with much to report from blocking on a
        // full pipe and never ending.
        drain();
        DWORD slice = 20;
        // Zero or a negative timeout waits without limit. Otherwise the last slice shrinks to the
        // time left: with 7 ms to go it is 7, not 20.
        if (timeoutSeconds > 0.0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                TerminateProcess(impl_->process, 1);
                WaitForSingleObject(impl_->process, INFINITE);
                end.kind = ChildEnd::Kind::TimedOut;
                end.seconds = timeoutSeconds;
                break;
            }
            slice = DWORD(std::min<long long>(left, slice));
        }
        if (WaitForSingleObject(impl_->process, slice) == WAIT_OBJECT_0) {
            // The child may have written between the last drain and its end, and a verdict
            // typically comes right then.
            drain();
            DWORD code = 0;
            GetExitCodeProcess(impl_->process, &code);
            end.code = code;
            // Exit codes from 0xC0000000 up are error statuses such as 0xC0000005. The breakpoint
            // code lies below that range and is tested by itself.
            end.kind = code >= 0xC0000000UL || code == 0x80000003UL ? ChildEnd::Kind::Crashed : ChildEnd::Kind::Exited;
            break;
        }
    }
    CloseHandle(impl_->process);
    // Marks the child as finished, so the destructor does not terminate it and another wait()
    // returns early.
    impl_->process = nullptr;
    parseRecords(impl_->received, end);
    return end;
}

bool takeParentChannel()
{
    wchar_t text[32];
    const DWORD length = GetEnvironmentVariableW(kChannelVariable, text, 32);
    // The call answers 0 for a missing variable and the needed size for one that does not fit, so
    // both cases are refused.
    if (length == 0 || length >= 32) return false;
    // Removed, and the handle made uninheritable below, so that processes started from here do not
    // take this channel for their own.
    SetEnvironmentVariableW(kChannelVariable, nullptr);
    g_channel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(text, nullptr, 10)));
    SetHandleInformation(g_channel, HANDLE_FLAG_INHERIT, 0);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
    return true;
}

bool reportsToParent() { return g_channel != nullptr; }

#else

std::filesystem::path currentExecutable()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// True only in the child. The parent gets false both on success and on failure, and learns of a
// failure from wait().
bool ChildProcess::fork()
{
    delete impl_;
    impl_ = new Impl;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        impl_->startProblem = std::string("pipe failed: ") + std::strerror(errno);
        return false;
    }
    // Unflushed text would be copied into the child with the rest of memory and could be printed
    // twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        impl_->startProblem = std::string("fork failed: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // A child of a child reports to its own parent only.
        if (g_channel >= 0) ::close(g_channel);
        g_channel = fds[1];
        g_verdictSent = false;
        return true;
    }
    ::close(fds[1]);
    impl_->pid = pid;
    impl_->channel = fds[0];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return false;
}

// Starts nothing here, but leaves a reason that the next wait() hands back.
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
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[4096];
    bool channelOpen = true;
    // The read end is non-blocking: an empty pipe ends the drain with an error, while a read of 0
    // means that no write end is open any more.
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
            // Wakes as soon as bytes arrive or the pipe closes, at the latest after the slice, so
            // that the deadline is checked again.
            pollfd p{impl_->channel, POLLIN, 0};
            ::poll(&p, 1, slice);
            drain();
        } else {
            // The child closed its end and is ending.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
        }
        // WNOHANG returns at once while the child runs, which leaves the waiting to the poll or
        // sleep above.
        const pid_t done = ::waitpid(impl_->pid, &status, WNOHANG);
        if (done == impl_->pid) {
            drain();
            if (WIFSIGNALED(status)) {
                end.kind = ChildEnd::Kind::Crashed;
                end.code = unsigned(WTERMSIG(status));
            } else {
                end.kind = ChildEnd::Kind::Exited;
                end.code = unsigned(WEXITSTATUS(status));
            }
            break;
        }
    }
    // The child has been reaped and the system may reuse its pid, so the destructor must not
    // signal it.
    impl_->pid = -1;
    parseRecords(impl_->received, end);
    return end;
}

// Nothing needs to be picked up here, as fork() has already set the channel in the child.
bool takeParentChannel() { return g_channel >= 0; }

bool reportsToParent() { return g_channel >= 0; }

#endif

void reportNote(const std::string& note)
{
    if (reportsToParent()) writeChannel(record(kNote, note));
}

void reportVerdict(const std::string& verdict)
{
    // Later verdicts are ignored, so the first one stands.
    if (!reportsToParent() || g_verdictSent) return;
    g_verdictSent = true;
    writeChannel(record(kVerdict, verdict));
}

}  // namespace vthost
