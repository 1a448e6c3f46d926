// What the command-line tests of render --batch share: a directory of each
// test's own that vthost runs in, sound files made there, a manifest of
// jobs, and the job log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunVthost.h"
#include "SoundFiles.h"
#include "TestDirectory.h"

namespace batchtest {

using rendertest::RunResult;

struct ManifestJob {
    std::string in;
    std::string out;
    std::vector<std::string> args;
};

class BatchCli : public ::testing::Test {
protected:
    void SetUp() override { dir = rendertest::freshTestDirectory(std::filesystem::path(TEST_FILES_DIR) / "batch"); }

    RunResult vthost(const std::vector<std::string>& args) { return rendertest::runVthost(args, dir); }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    // Half a second of deterministic noise at 48 kHz, stereo unless said.
    void writeNoise(const std::string& name, int format, uint64_t seed, int channels = 2)
    {
        std::filesystem::create_directories(file(name).parent_path());
        rendertest::writeFloats(file(name), format, channels, 48000, rendertest::noise(24000u * channels, 0.5f, seed));
    }

    void writeManifest(const std::string& name, const std::vector<ManifestJob>& jobs)
    {
        std::ofstream out(file(name), std::ios::binary);
        for (const ManifestJob& job : jobs)
            out << nlohmann::json{{"in", job.in}, {"out", job.out}, {"args", job.args}}.dump() << "\n";
    }

    // The lines of a --log, in the order written.
    std::vector<nlohmann::json> logLines(const std::string& name) const
    {
        std::vector<nlohmann::json> lines;
        std::ifstream in(file(name));
        std::string line;
        while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // Each job's status in the log lines by index; a job logged twice fails.
    std::map<std::size_t, std::string> statusByJob(const std::vector<nlohmann::json>& lines) const
    {
        std::map<std::size_t, std::string> statuses;
        for (const nlohmann::json& line : lines) {
            const auto [at, fresh] = statuses.emplace(line.at("index").get<std::size_t>(), line.at("status"));
            EXPECT_TRUE(fresh) << "job " << at->first << " logged twice";
        }
        return statuses;
    }

    std::filesystem::path dir;
};

// An environment variable set for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

}  // namespace batchtest
