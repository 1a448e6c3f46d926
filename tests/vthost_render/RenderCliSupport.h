// What the command-line tests of vthost render and vthost demo share: each
// test in a directory of its own, which vthost runs in, with the sound files
// it makes there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RunVthost.h"
#include "SoundFiles.h"
#include "TestDirectory.h"

namespace rendertest {

inline constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override { dir = freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "cli"); }

    RunResult vthost(const std::vector<std::string>& args) { return runVthost(args, dir); }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    // Renders and expects success; returns what it printed.
    RunResult render(std::vector<std::string> args)
    {
        args.insert(args.begin(), "render");
        RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    }

    std::filesystem::path dir;
};

inline std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// stderr without the report of a plug-in's crash that comes before the one
// error line: "vthost VERB: crash report:" and the indented lines after it.
inline std::string withoutCrashReport(const std::string& err)
{
    const std::size_t colon = err.find(": ");
    if (colon == std::string::npos || err.compare(colon, 16, ": crash report:\n") != 0) return err;
    std::size_t at = err.find('\n') + 1;
    while (err.compare(at, 2, "  ") == 0) at = err.find('\n', at) + 1;
    return err.substr(at);
}

// The names in the test's directory, vthost's caught output aside, sorted.
inline std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "vthost.stdout" && name != "vthost.stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rendertest
