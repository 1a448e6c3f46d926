// No verb writes over one of its own inputs: an output is refused when it
// names the same file as an input in any spelling (relative or absolute,
// through "..", a symbolic link or a hard link).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vthost {

// Whether a and b name one file: the same file when both exist, else the
// same path once links and dots are resolved.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

struct NamedInput {
    const char* role;  // "the input file", "the plug-in"
    std::filesystem::path path;
};

// "OUT is the plug-in, which is never written" when output names one of
// inputs (the first it names), else "" ("-" and empty paths never match).
// Every verb refuses such an output (ExitUsage) before anything is written.
std::string outputOverInput(const std::filesystem::path& output, const std::vector<NamedInput>& inputs);

}  // namespace vthost
