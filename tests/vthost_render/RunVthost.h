// Runs the vthost this build made as a child process, its standard output
// and error caught in files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rendertest {

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// vthost ARGS... with the working directory dir; its output files live there too.
RunResult runVthost(const std::vector<std::string>& args, const std::filesystem::path& dir);

struct RunSetup {
    std::filesystem::path standardInput = "/dev/null";
    // Above 0: every file the process writes is limited to this many bytes,
    // and a write beyond fails (EFBIG), as on a full disk.
    uint64_t fileLimit = 0;
    // With fileLimit: SIGXFSZ keeps its default action (ending the process)
    // rather than being ignored, as a shell's plain ulimit -f leaves it.
    bool fileSizeSignal = false;
    // The standard output is a terminal (a pseudo-terminal whose output is
    // RunResult::out) rather than a file.
    bool outputToTerminal = false;
    // The standard input is a pipe that standardInput's bytes are written
    // into, by a process of its own, rather than the file itself.
    bool inputThroughPipe = false;
};

// The same with the standard input and the file-size limit of setup.
RunResult runVthost(const std::vector<std::string>& args, const std::filesystem::path& dir, const RunSetup& setup);

}  // namespace rendertest
