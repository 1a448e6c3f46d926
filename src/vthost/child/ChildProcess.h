// A child process that runs plug-in code on vthost's behalf, so that
// whatever the plug-in does to its process (a crash, abort, exit, an endless
// loop) ends the child and never decides vthost's own answer. The child
// reports to its parent over a channel of its own: notes saying what it is
// doing, then its verdict; a child that ends without a verdict ended some
// other way, which ChildEnd describes.
//
// On POSIX the child is a fork of the calling process, or a program
// spawned with arguments the caller chooses. On Windows there is no fork, so
// the child is the vthost executable started again. A spawned child's
// channel is an inherited pipe whose handle it finds in its environment
// (ChildProcessPosix.cpp, ChildProcessWindows.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vthost {

struct ChildEnd {
    enum class Kind {
        Exited,      // ended by itself; code is its exit status
        Crashed,     // POSIX: a signal (code); Windows: an exception code (code)
        TimedOut,    // still running at the time limit, and stopped
        NotStarted,  // fork or CreateProcess failed; startProblem says why
    };
    Kind kind = Kind::NotStarted;
    unsigned long code = 0;
    bool hasVerdict = false;
    std::string verdict;   // the child's report, when it gave one
    std::string lastNote;  // the last note it sent, "" for none
    double seconds = 0.0;  // the time limit, for TimedOut
    std::string startProblem;

    // Crashed (POSIX): where the signal came from, as the child saw it.
    // Unknown for SIGKILL, which no handler sees: vthost did not send it
    // unless the time limit passed (TimedOut).
    enum class Sender {
        Unknown,
        Fault,    // the kernel, for what the process did (a bad address, an illegal instruction)
        Itself,   // the process's own code (abort, raise, kill of itself)
        Outside,  // another process: senderPid
    };
    Sender sender = Sender::Unknown;
    long long senderPid = 0;
    // What a crashed child sent of the thread that crashed and of its
    // commands (CrashReport.h reads them): the stack's frames, the map of
    // its modules (POSIX), the last commands its host sent.
    std::string frames;
    std::string modules;
    std::string commands;

    // The verdict came, and the child then exited with expectedStatus.
    bool answered(int expectedStatus) const
    {
        return hasVerdict && kind == Kind::Exited && code == static_cast<unsigned long>(expectedStatus);
    }
    // "ended with exit status 0", "was killed by signal 11 (Segmentation
    // fault)", "crashed with exception 0xC0000005 (access violation)",
    // "gave no answer in 10 s".
    std::string describe() const;
};

// Where a spawned child's standard streams go: files by path; an empty
// path keeps this process's own.
struct ChildStreams {
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path errors;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

#if !defined(_WIN32)
    // Forks. Returns true in the child, which then reports through
    // reportNote and reportVerdict; false in the parent (also when the fork
    // failed: wait() then says so).
    bool fork();
#endif
    // Starts executable (empty: this one) with args and its standard
    // streams where streams says; the child finds its channel through
    // takeParentChannel(). Several threads may each spawn and wait for a
    // child of their own at once.
    void spawn(const std::filesystem::path& executable, const std::vector<std::string>& args,
               const ChildStreams& streams = {});
#if defined(_WIN32)
    // Starts this executable again with this process's own command line.
    void spawnAgain();
#endif

    // Collects the child's reports until it ends, stopping it after
    // timeoutSeconds (0: no limit).
    ChildEnd wait(double timeoutSeconds);
    // wait() a slice at a time, so that one caller can watch several
    // children: collects what the child reported, waiting at most sliceMs;
    // true once it has ended (or was stopped timeoutSeconds after the first
    // call), end then saying how. At its time limit the child is first asked
    // where it is (a note of the command it is in), then stopped.
    bool poll(double timeoutSeconds, int sliceMs, ChildEnd& end);

private:
#if defined(_WIN32)
    void start(const std::filesystem::path& program, std::wstring line, const ChildStreams& streams);
#endif
    struct Impl;
    Impl* impl_ = nullptr;
};

// In a spawned child: takes the channel its parent passed, and hides it
// from the processes this one starts. False when this process has no parent
// to report to. A forked child needs no call.
bool takeParentChannel();
// Whether this process reports to a parent.
bool reportsToParent();
// What the child is doing now; the parent keeps the last one.
void reportNote(const std::string& note);
// reportNote for a signal handler or an exception filter: it allocates
// nothing; text (at most 64 bytes kept) is copied to the stack.
void reportNoteFromCrash(const char* text, std::size_t size);
// In a child: the function that answers its parent's question, at the
// child's time limit, of where it is (by a note). POSIX: it runs in a
// SIGUSR2 handler; Windows: in a thread that waits for the parent's event.
void answerWhereWith(void (*answer)());
// The child's answer, at the end; only the first one is sent.
void reportVerdict(const std::string& verdict);

// While one lives, an interrupt or termination (SIGINT, SIGTERM, SIGHUP;
// on Windows a console Ctrl-C or close) that reaches this process is passed
// on to every child it has started and not yet seen end, so that they end
// as they would alone, and is remembered; this process goes on. Nests.
class InterruptRelay {
public:
    InterruptRelay();
    ~InterruptRelay();
    InterruptRelay(const InterruptRelay&) = delete;
    InterruptRelay& operator=(const InterruptRelay&) = delete;
};
// The first interrupt an InterruptRelay passed on: its signal number
// (Ctrl-C: 2), 0 for none.
int interruptReceived();
// "Interrupt", "Terminated": a signal's name for messages.
std::string signalName(int sig);

// The path of the running executable.
std::filesystem::path currentExecutable();

}  // namespace vthost
