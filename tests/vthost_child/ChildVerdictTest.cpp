// A child's last report is never lost: a verdict written just before the
// child ends, whatever its size, is what the parent reads, also where the
// child had ended before the parent first looked.
//
// On POSIX the child is a fork of this test. On Windows it is this test
// executable started again: a process that finds a channel to its parent
// reports as the environment variable below says and ends before main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vthost/child/ChildProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

// What a child sends: a note, then a verdict of `verdictBytes` bytes, and
// how it ends then (by exit status, or on POSIX by SIGKILL).
struct Script {
    std::size_t verdictBytes;
    int status;
    bool killed;
};

std::string verdictOf(std::size_t bytes)
{
    std::string verdict(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) verdict[i] = char('a' + i % 26);
    return verdict;
}

void actAsChild(const Script& script)
{
    vthost::reportNote("about to answer");
    vthost::reportVerdict(verdictOf(script.verdictBytes));
#if defined(_WIN32)
    ExitProcess(UINT(script.status));
#else
    if (script.killed) ::kill(::getpid(), SIGKILL);
    ::_exit(script.status);
#endif
}

#if defined(_WIN32)
constexpr char kScriptVariable[] = "CHILD_VERDICT_TEST_SCRIPT";

// The child side: runs before main, so that gtest never starts in it.
const bool g_child = [] {
    if (!vthost::takeParentChannel()) return false;
    const char* text = std::getenv(kScriptVariable);
    if (text == nullptr) ExitProcess(99);
    char* rest = nullptr;
    const Script script{std::strtoull(text, &rest, 10), int(std::strtol(rest, nullptr, 10)), false};
    actAsChild(script);
    return true;
}();
#endif

// Starts a child that runs script; with endFirst, returns only once it has
// ended (POSIX: it is left unreaped for wait()).
void start(vthost::ChildProcess& child, const Script& script, bool endFirst)
{
#if defined(_WIN32)
    (void)endFirst;
    const std::string text = std::to_string(script.verdictBytes) + " " + std::to_string(script.status);
    SetEnvironmentVariableA(kScriptVariable, text.c_str());
    child.spawn({}, {});
    SetEnvironmentVariableA(kScriptVariable, nullptr);
#else
    if (child.fork()) actAsChild(script);
    if (endFirst) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);
    }
#endif
}

void expectAnswered(const vthost::ChildEnd& end, const Script& script)
{
    ASSERT_TRUE(end.hasVerdict) << end.describe();
    EXPECT_EQ(end.verdict, verdictOf(script.verdictBytes));
    EXPECT_EQ(end.lastNote, "about to answer");
#if !defined(_WIN32)
    if (script.killed) {
        EXPECT_EQ(end.kind, vthost::ChildEnd::Kind::Crashed);
        EXPECT_EQ(end.code, unsigned(SIGKILL));
        return;
    }
#endif
    EXPECT_TRUE(end.answered(script.status)) << end.describe();
}

#if !defined(_WIN32)
// The moment wait() asks whether the child has ended, made late at will:
// this definition stands in for the C library's in this executable. Armed,
// the first look that does not block lets the waiting child go on (it then
// answers and ends) and returns only once the child has ended, so the
// answer comes after every read before that look, as it would were the
// parent slow.
int g_goAhead = -1;  // the write end of the pipe on which an armed child waits

}  // namespace

extern "C" pid_t waitpid(pid_t pid, int* status, int options)
{
    if (g_goAhead >= 0 && (options & WNOHANG) != 0) {
        const char go = 'g';
        EXPECT_EQ(::write(g_goAhead, &go, 1), 1);
        ::close(g_goAhead);
        g_goAhead = -1;
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    return pid_t(::syscall(SYS_wait4, pid, status, options, nullptr));
}

namespace {

TEST(ChildVerdictTest, AVerdictSentAfterTheLastReadAndBeforeTheEndIsHeard)
{
    const Script script{100, 5, false};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    vthost::ChildProcess child;
    if (child.fork()) {
        ::close(fds[1]);
        vthost::reportNote("about to answer");
        char go = 0;
        while (::read(fds[0], &go, 1) < 0 && errno == EINTR) {
        }
        vthost::reportVerdict(verdictOf(script.verdictBytes));
        ::_exit(script.status);
    }
    ::close(fds[0]);
    g_goAhead = fds[1];
    expectAnswered(child.wait(10.0), script);
    EXPECT_EQ(g_goAhead, -1) << "wait() never asked whether the child had ended";
    if (g_goAhead >= 0) ::close(g_goAhead);
    g_goAhead = -1;
}

// The child has written everything and ended before wait() first looks: the
// parent must read the channel once more after it sees the end.
TEST(ChildVerdictTest, AChildThatEndedBeforeTheParentLookedIsHeard)
{
    // Up to what the pipe holds without the parent reading (64 KiB here).
    const Script scripts[] = {{1, 0, false}, {60000, 3, false}, {7, 0, true}};
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.verdictBytes);
        vthost::ChildProcess child;
        start(child, script, true);
        expectAnswered(child.wait(10.0), script);
    }
}
#endif

// A verdict larger than the channel holds, and children that answer and end
// at once while the parent waits, many times over.
TEST(ChildVerdictTest, AVerdictWrittenJustBeforeTheEndIsHeard)
{
#if defined(_WIN32)
    constexpr int kRepeats = 8;
#else
    constexpr int kRepeats = 300;
#endif
    for (int i = 0; i < kRepeats; ++i) {
        const Script script{i == 0 ? std::size_t(300000) : std::size_t(1 + i % 5), i % 4, false};
        SCOPED_TRACE(i);
        vthost::ChildProcess child;
        start(child, script, false);
        expectAnswered(child.wait(20.0), script);
        if (HasFailure()) return;
    }
}

}  // namespace
