// ChildProcess on Windows: vthost started again, its channel an inherited
// pipe whose handle it finds in its environment.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "vthost/child/ChildChannel.h"
#include "vthost/child/ChildProcess.h"

namespace vthost {

namespace {

using Clock = std::chrono::steady_clock;

// The parent sets this around CreateProcessW and the child reads it in takeParentChannel; its
// value is the pipe handle as decimal text.
constexpr wchar_t kChannelVariable[] = L"VTHOST_REPORT_HANDLE";
// The write end of the pipe to the parent. It stays null in a process that took no channel, which
// is what reportsToParent tests.
HANDLE g_channel = nullptr;

// The event by which a parent asks the child with this process id where it
// is, at its time limit; and how long the child has to answer.
std::wstring whereEventName(DWORD pid) { return L"Local\\vthost-where-" + std::to_wstring(pid); }
constexpr DWORD kWhereMs = 150;

std::wstring wide(const std::string& utf8)
{
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call only measures. With the length passed explicitly no terminator is counted or
    // written, so out is exactly n characters long.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line again.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    // An empty argument needs quotes or it would vanish from the line. Backslashes alone need
    // none: C:\a goes out as it is.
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
        // Backslashes are special only in front of a quote, so a run is held back until the next
        // character is known. One backslash before a quote becomes 2 * 1 + 1 = 3, read back as one
        // backslash and a literal quote; before other characters the run is copied unchanged.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // A run at the end stands before the closing quote and is doubled, or the last backslash would
    // escape that quote and the argument would run on into the next.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// Repeats until the pipe has taken everything, as one WriteFile may take less. On failure the rest
// is dropped silently: the caller is not told.
void writeBytes(const char* p, std::size_t left)
{
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(g_channel, p, DWORD(left), &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

// A crash ends the child at once with its exception code, without a
// debugger or a dialog in between.
LONG WINAPI endOnException(EXCEPTION_POINTERS* info)
{
    // The exception code becomes the exit code, from which poll in the parent recognises a crash.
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
}  // namespace

namespace childchannel {

void writeRaw(const char* bytes, std::size_t size) { writeBytes(bytes, size); }

// Code 0xC0000005 gives "crashed with exception 0xC0000005 (access violation)"; a code without a
// name ends after the number.
std::string describeCrash(unsigned long code)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    const char* name = exceptionName(code);
    return std::string("crashed with exception ") + hex + (name ? std::string(" (") + name + ")" : "");
}

}  // namespace childchannel

struct ChildProcess::Impl {
    std::string received;
    std::string startProblem;
    // Null before a start, after a failed one and once finish has closed it; poll and the
    // destructor rely on that.
    HANDLE process = nullptr;
    HANDLE channel = nullptr;
    // Set by the first poll, which also fixes the deadline: the time limit runs from there, not
    // from the start, and later polls do not move it.
    bool polled = false;
    Clock::time_point deadline;
};

ChildProcess::~ChildProcess()
{
    if (impl_ == nullptr) return;
    // A child whose end was not yet collected is terminated here, so it does not outlive its
    // ChildProcess.
    if (impl_->process != nullptr) {
        TerminateProcess(impl_->process, 1);
        CloseHandle(impl_->process);
    }
    if (impl_->channel != nullptr) CloseHandle(impl_->channel);
    delete impl_;
}


std::filesystem::path currentExecutable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        // A path that fits returns its length without the terminator, which is less than the
        // buffer size; a truncated one returns the full size. So 260 out of 260 means too small,
        // and the next try has 520.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void ChildProcess::spawn(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         const ChildStreams& streams)
{
    const std::filesystem::path program = executable.empty() ? currentExecutable() : executable;
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (const std::string& arg : args) appendQuoted(line, wide(arg));
    start(program, line, streams);
}

// The command line is passed on raw, so the arguments need no splitting and quoting again.
void ChildProcess::spawnAgain() { start(currentExecutable(), GetCommandLineW(), {}); }

void ChildProcess::start(const std::filesystem::path& program, std::wstring line, const ChildStreams& streams)
{
    delete impl_;
    impl_ = new Impl;
    // Text still buffered here is written first, so that it comes before the child's output where
    // both share a stream.
    std::fflush(stdout);
    std::fflush(stderr);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
        impl_->startProblem = "CreatePipe failed (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // CreatePipe made both ends inheritable. The child must not get the read end: while it held
    // one itself, its writes would not fail after the parent had gone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // An inherited handle has the same value in the child, so its number is enough. The variable
    // must be set before CreateProcessW, which copies this process's environment, and is removed
    // right after.
    SetEnvironmentVariableW(kChannelVariable,
                            std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd))).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The streams the child is given, inheritable; the others stay this process's own.
    HANDLE given[3] = {};
    const std::filesystem::path* paths[3] = {&streams.input, &streams.output, &streams.errors};
    const DWORD own[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (!streams.input.empty() || !streams.output.empty() || !streams.errors.empty()) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        for (int i = 0; i < 3; ++i) {
            if (!paths[i]->empty())
                given[i] = CreateFileW(paths[i]->c_str(), i == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ,
                                       &inherit, i == 0 ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr);
        }
        // STARTF_USESTDHANDLES applies to all three streams at once, so a stream without a path is
        // filled with this process's own handle.
        startup.hStdInput = given[0] ? given[0] : GetStdHandle(own[0]);
        startup.hStdOutput = given[1] ? given[1] : GetStdHandle(own[1]);
        startup.hStdError = given[2] ? given[2] : GetStdHandle(own[2]);
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the modifiable copy in line. Handle
    // inheritance is on for the pipe and the streams.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info);
    // Saved at once, since the cleanup calls below may overwrite the last error.
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(kChannelVariable, nullptr);
    // With the parent's copy closed, the pipe breaks when the last writer on the child's side
    // ends.
    CloseHandle(writeEnd);
    for (HANDLE handle : given)
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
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
    while (!poll(timeoutSeconds, 20, end)) {
    }
    return end;
}

// Returns true with end filled when the child has ended, was stopped at its limit or never
// started; otherwise waits up to sliceMs and returns false, to be called again.
bool ChildProcess::poll(double timeoutSeconds, int sliceMs, ChildEnd& end)
{
    if (impl_ == nullptr || impl_->process == nullptr) {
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
        // ReadFile would block on an empty pipe, so only what PeekNamedPipe reports is read. A
        // broken pipe makes the peek fail and ends the loop too.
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
    auto finish = [&](ChildEnd::Kind kind) {
        // Reads once more, for what came after the last drain, such as an answer sent just before
        // the time limit's termination.
        drain();
        end = ChildEnd{};
        end.kind = kind;
        if (kind == ChildEnd::Kind::TimedOut) {
            end.seconds = timeoutSeconds;
        } else {
            DWORD code = 0;
            GetExitCodeProcess(impl_->process, &code);
            end.code = code;
            // Codes from 0xC0000000 up are the system's error statuses. The breakpoint code lies
            // below them and is named separately; exit code 1 stays Exited.
            if (code >= 0xC0000000UL || code == 0x80000003UL) end.kind = ChildEnd::Kind::Crashed;
        }
        CloseHandle(impl_->process);
        impl_->process = nullptr;
        childchannel::parseRecords(impl_->received, end);
        return true;
    };
    // Whether the child has ended is asked before the channel is read: all
    // it wrote before it ended is in the pipe by then, so the read that
    // follows takes its last verdict, however late it came.
    const bool ended = WaitForSingleObject(impl_->process, 0) == WAIT_OBJECT_0;
    drain();
    if (ended) return finish(ChildEnd::Kind::Exited);
    DWORD slice = DWORD(sliceMs < 0 ? 0 : sliceMs);
    // A timeout of zero or less means no limit.
    if (timeoutSeconds > 0.0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(impl_->deadline - Clock::now()).count();
        if (left <= 0) {
            // The event exists only if the child set it up in answerWhereWith; without it the
            // child is terminated at once.
            if (HANDLE where = OpenEventW(EVENT_MODIFY_STATE, FALSE, whereEventName(GetProcessId(impl_->process)).c_str())) {
                SetEvent(where);
                CloseHandle(where);
                // Draining while waiting keeps the pipe from filling up and blocking the child in
                // its answer. The wait stops early if the child ends.
                const auto answerBy = Clock::now() + std::chrono::milliseconds(kWhereMs);
                while (Clock::now() < answerBy && WaitForSingleObject(impl_->process, 10) != WAIT_OBJECT_0) drain();
            }
            TerminateProcess(impl_->process, 1);
            // TerminateProcess returns before the process is gone; after this wait the child
            // writes no more, and finish can read the rest.
            WaitForSingleObject(impl_->process, INFINITE);
            return finish(ChildEnd::Kind::TimedOut);
        }
        // The wait does not run past the deadline: with 7 ms left, a slice of 20 becomes 7.
        slice = DWORD(std::min<long long>(left, slice));
    }
    WaitForSingleObject(impl_->process, slice);
    return false;
}

namespace {

volatile LONG g_interrupt = 0;
LONG g_relayDepth = 0;

// The children share the console and get the same event; this process
// remembers it and goes on.
BOOL WINAPI rememberInterrupt(DWORD event)
{
    // These are the C runtime's numbers for SIGINT, SIGBREAK and SIGTERM, the ones signalName
    // knows; closing the console, for one, counts as 15.
    const LONG sig = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 15;
    // Stores only over zero, so the first interrupt is kept and later ones do not replace it.
    InterlockedCompareExchange(&g_interrupt, sig, 0);
    return TRUE;
}

}  // namespace

InterruptRelay::InterruptRelay()
{
    // Relays may nest: the first installs the handler and the last one destroyed removes it.
    if (g_relayDepth++ == 0) SetConsoleCtrlHandler(rememberInterrupt, TRUE);
}

InterruptRelay::~InterruptRelay()
{
    if (--g_relayDepth == 0) SetConsoleCtrlHandler(rememberInterrupt, FALSE);
}

int interruptReceived() { return int(g_interrupt); }

std::string signalName(int sig)
{
    switch (sig) {
    case 2: return "Interrupt";
    case 15: return "Terminated";
    case 21: return "Break";
    }
    return "signal " + std::to_string(sig);
}

namespace {

void (*g_answerWhere)() = nullptr;
HANDLE g_whereEvent = nullptr;
HANDLE g_whereThread = nullptr;
volatile LONG g_whereDone = 0;

DWORD WINAPI waitForWhere(void*)
{
    WaitForSingleObject(g_whereEvent, INFINITE);
    // endWhereThread wakes this thread through the same event, so g_whereDone tells a parent's
    // question from the end of the process.
    if (g_whereDone == 0 && g_answerWhere != nullptr) g_answerWhere();
    return 0;
}

// The waiting thread ends before the process: one left waiting in the
// middle of its exit makes wine complain on stderr.
void endWhereThread()
{
    InterlockedExchange(&g_whereDone, 1);
    SetEvent(g_whereEvent);
    WaitForSingleObject(g_whereThread, 1000);
}

}  // namespace

void answerWhereWith(void (*answer)())
{
    g_answerWhere = answer;
    // The channel must have been taken first, or nothing is set up. A second call only replaces
    // the answer function; event and thread are made once.
    if (g_whereThread != nullptr || !reportsToParent()) return;
    g_whereEvent = CreateEventW(nullptr, FALSE, FALSE, whereEventName(GetCurrentProcessId()).c_str());
    if (g_whereEvent == nullptr) return;
    g_whereThread = CreateThread(nullptr, 0, waitForWhere, nullptr, 0, nullptr);
    if (g_whereThread != nullptr) std::atexit(endWhereThread);
}

bool takeParentChannel()
{
    wchar_t text[32];
    const DWORD length = GetEnvironmentVariableW(kChannelVariable, text, 32);
    // Zero means the variable is not set, and 32 or more that it did not fit. A 64-bit handle
    // takes at most 20 digits.
    if (length == 0 || length >= 32) return false;
    // Variable and handle are both kept from processes this one starts: they would take the
    // channel for their own, or hold the pipe open after this process ended.
    SetEnvironmentVariableW(kChannelVariable, nullptr);
    g_channel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(text, nullptr, 10)));
    SetHandleInformation(g_channel, HANDLE_FLAG_INHERIT, 0);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
    return true;
}

bool reportsToParent() { return g_channel != nullptr; }

}  // namespace vthost
