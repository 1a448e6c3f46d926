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

// The same with every file the process writes limited to limitBytes: a write
// beyond it fails (EFBIG), as on a full disk.
RunResult runVthostWithFileLimit(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                 uint64_t limitBytes);

}  // namespace rendertest
