// render --batch when things go wrong: a bad command line or manifest
// stops the batch before any job; a plug-in that crashes or hangs fails each
// job with its reason, after its retries.
#include <sndfile.h>

#include "BatchCliSupport.h"

namespace batchtest {
namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

TEST_F(BatchCli, ABadCommandLineOrManifestStopsBeforeAnyJob)
{
    writeNoise("in.wav", kWav16, 1);
    writeManifest("jobs.jsonl", {{"in.wav", "out.wav", {}}});
    std::ofstream(file("broken.jsonl")) << "{\"in\": \"in.wav\", \"out\": \"out.wav\"}\n{\"in\": \"in.wav\"}\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {{"--batch", "jobs.jsonl", "--resume"}, 2, "--resume needs the --log"},
        {{"--batch", "jobs.jsonl", "-j", "0"}, 2, "-j 0: must be"},
        {{"--batch", "jobs.jsonl", "--retries", "-1"}, 2, "--retries -1: must be"},
        {{"--batch", "jobs.jsonl", "--timeout", "soon"}, 2, "--timeout needs a number of seconds from 0 (no limit)"},
        {{"--batch", "jobs.jsonl", "--shard", "3/3"}, 2, "--shard K 3: must be"},
        {{"--batch", "jobs.jsonl", "in.wav", "out.wav"}, 2, "expected [PLUGIN] only"},
        {{"--batch", "jobs.jsonl", "--quality", "0"}, 2, "--quality belongs in each job's \"args\""},
        {{"--batch", "jobs.jsonl", "--set", "band1.enabled=on"}, 2, "--set belongs in each job's \"args\""},
        {{"in.wav", "out.wav", "-j", "2"}, 2, "-j is for --batch only"},
        {{"in.wav", "out.wav", "--resume"}, 2, "--resume is for --batch only"},
        {{"--batch", "missing.jsonl"}, 3, "missing.jsonl: cannot be read"},
        {{"--batch", "broken.jsonl"}, 2, "broken.jsonl:2: \"out\" must be a string"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.error);
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("vthost render: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
    const ScopedVariable index("SLURM_ARRAY_TASK_ID", "1");
    const RunResult r = vthost({"render", "--batch", "jobs.jsonl"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("SLURM_ARRAY_TASK_COUNT is not"), std::string::npos) << r.err;
}

TEST_F(BatchCli, APluginThatCrashesOrHangsFailsEachJobWithItsReasonAfterItsRetries)
{
    writeNoise("in.wav", kWav16, 1);
    struct Case {
        const char* plugin;
        std::vector<std::string> jobArgs;
        std::vector<std::string> batchArgs;
        int attempts;
        const char* error;
    };
    const Case cases[] = {
        {FIXTURE_CRASHES, {}, {"--retries", "2"}, 3, "the plug-in crashed in GlobalSetup"},
        {FIXTURE_HALTS, {"--chunk", "100"}, {"--timeout", "1"}, 1, "the plug-in gave no answer in 1 s"},
        {FIXTURE_FAILS, {}, {"--retries", "1"}, 2, "AudioRender"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        writeManifest("jobs.jsonl", {{"in.wav", "a.wav", c.jobArgs}, {"in.wav", "b.wav", c.jobArgs}});
        std::vector<std::string> args = {"render", c.plugin, "--batch", "jobs.jsonl", "--log", "log.jsonl"};
        args.insert(args.end(), c.batchArgs.begin(), c.batchArgs.end());
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 15) << r.out << r.err;
        EXPECT_NE(r.out.find("0 done, 2 failed, 0 skipped"), std::string::npos) << r.out;
        const std::vector<nlohmann::json> lines = logLines("log.jsonl");
        ASSERT_EQ(lines.size(), 2u);
        for (const nlohmann::json& line : lines) {
            EXPECT_EQ(line["status"], "failed");
            EXPECT_EQ(line["attempts"], c.attempts);
            EXPECT_NE(line["error"].get<std::string>().find(c.error), std::string::npos) << line;
        }
        EXPECT_FALSE(std::filesystem::exists(file("a.wav")));
    }
}

}  // namespace
}  // namespace batchtest
