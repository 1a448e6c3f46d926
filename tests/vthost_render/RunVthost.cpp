/*
 * Runs VTHOST_PATH as a child process in one of two ways and hands back its exit code and output.
 * The plain overload uses posix_spawn with an empty standard input, while the one taking a
 * RunSetup forks and prepares input, output and limits in the child before execv. Both end in
 * collect, which reaps the child before it reads the files in dir, so the text is taken after the
 * child's last write. Each run truncates those files, so two runs at once need different
 * directories. When no child could be started, exitCode is -1 and err holds the reason.
 */
#include "RunVthost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace rendertest {

namespace {

// A file that can't be opened reads as an empty string, just like an empty file.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointers lead into argv's own strings, so argv must stay alive and unchanged until the exec
// or spawn call. The closing null marks the end of the list for it.
std::vector<char*> argvOf(std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for pid; with terminal >= 0 (a pseudo-terminal's master), what
// arrives there as it comes, so that a full terminal never holds pid up.
RunResult collect(pid_t pid, const std::filesystem::path& dir, int terminal = -1)
{
    RunResult result;
    int status = 0;
    std::string shown;
    // waitpid gives 0 while the child runs. The master is non-blocking, so a read with nothing
    // waiting returns at once, and the loop sleeps 1 ms before it asks again.
    while (terminal >= 0 && waitpid(pid, &status, WNOHANG) == 0) {
        char bytes[4096];
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n > 0) shown.append(bytes, std::size_t(n));
        else usleep(1000);
    }
    if (terminal < 0) waitpid(pid, &status, 0);
    // Output written just before the exit can still wait in the terminal once the child is reaped,
    // so the rest is drained until a read gives nothing or fails.
    for (char bytes[4096]; terminal >= 0;) {
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n <= 0) break;
        shown.append(bytes, std::size_t(n));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = terminal >= 0 ? shown : readText(dir / "vthost.stdout");
    result.err = readText(dir / "vthost.stderr");
    return result;
}

}  // namespace

RunResult runVthost(const std::vector<std::string>& args, const std::filesystem::path& dir, const RunSetup& setup)
{
    std::vector<std::string> argv = {VTHOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = argvOf(argv);
    const std::string input = setup.standardInput.string();
    const std::string out = (dir / "vthost.stdout").string();
    const std::string err = (dir / "vthost.stderr").string();
    int terminal = -1;
    std::string terminalName;
    if (setup.outputToTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || ptsname(terminal) == nullptr)
            return RunResult{-1, "", "no pseudo-terminal"};
        terminalName = ptsname(terminal);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before the chdir below: a relative standardInput or dir counts from the caller's
        // working directory, whereas relative paths in args count from dir.
        int in = open(input.c_str(), O_RDONLY);
        int ends[2];
        if (in >= 0 && setup.inputThroughPipe) {
            if (pipe(ends) != 0) _exit(126);
            if (fork() == 0) {
                // If the writer kept this read end, the pipe would still have a reader after
                // vthost stopped reading, and a full pipe would block the writer for good.
                close(ends[0]);
                char bytes[65536];
                for (ssize_t n; (n = read(in, bytes, sizeof bytes)) > 0;)
                    if (write(ends[1], bytes, std::size_t(n)) != n) _exit(1);
                _exit(0);
            }
            close(in);
            // A pipe reports its end only when no write end is open, so vthost would wait forever
            // if it kept this copy itself.
            close(ends[1]);
            in = ends[0];
        }
        const int o = setup.outputToTerminal ? open(terminalName.c_str(), O_WRONLY | O_NOCTTY)
                                             : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(o, STDOUT_FILENO) < 0 ||
            dup2(e, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        if (setup.fileLimit > 0) {
            // The limit and an ignored SIGXFSZ both last through execv. The limit covers the
            // caught output files too, not just those vthost opens.
            const rlimit limit{rlim_t(setup.fileLimit), rlim_t(setup.fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Ignored, a write past the limit fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, setup.fileSizeSignal ? SIG_DFL : SIG_IGN);
        }
        execv(pointers[0], pointers.data());
        // Reached only when execv fails. The caller sees 127 for that and 126 for a failed setup
        // step; _exit leaves the buffers and exit handlers copied from the test process alone.
        _exit(127);
    }
    if (pid < 0) {
        if (terminal >= 0) close(terminal);
        return RunResult{-1, "", "fork failed"};
    }
    RunResult result = collect(pid, dir, terminal);
    if (terminal >= 0) close(terminal);
    return result;
}

RunResult runVthost(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    const std::filesystem::path outPath = dir / "vthost.stdout";
    const std::filesystem::path errPath = dir / "vthost.stderr";
    std::vector<std::string> argv = {VTHOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = argvOf(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added, so the output files are opened before the
    // change of directory and a relative dir still works for them.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts in dir, so that relative paths in args mean files there.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    // posix_spawn returns the error number itself, so the message takes it from spawned and not
    // from errno.
    if (spawned != 0) return RunResult{-1, "", "posix_spawn failed: " + std::to_string(spawned)};
    return collect(pid, dir);
}

}  // namespace rendertest
