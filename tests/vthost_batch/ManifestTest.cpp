// The manifest's lines, the shards and the job log read back, without
// running a job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vthost/batch/BatchManifest.h"
#include "vthost/batch/JobLog.h"
#include "vthost/batch/Shard.h"

namespace vthost::batch {
namespace {

TEST(BatchManifest, ResolvesPathsFromItsFolderAndNumbersJobsInOrder)
{
    const std::vector<BatchJob> jobs = parseManifest(
        "{\"in\": \"a.wav\", \"out\": \"out/a.wav\", \"args\": [\"--set\", \"band2.enabled=on\"]}\n"
        "\n"
        "{\"in\": \"/abs/b.wav\", \"out\": \"../c.flac\"}\r\n",
        "/data/set", "m.jsonl");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].index, 0u);
    EXPECT_EQ(jobs[0].input, "/data/set/a.wav");
    EXPECT_EQ(jobs[0].output, "/data/set/out/a.wav");
    EXPECT_EQ(jobs[0].args, (std::vector<std::string>{"--set", "band2.enabled=on"}));
    EXPECT_EQ(jobs[1].index, 1u);
    EXPECT_EQ(jobs[1].input, "/abs/b.wav");
    EXPECT_EQ(jobs[1].output, "/data/c.flac");
    EXPECT_TRUE(jobs[1].args.empty());
}

TEST(BatchManifest, RefusesALineThatIsNoJobAndSaysWhichLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{\"in\": \"a.wav\"", "not JSON"},
        {"[\"a.wav\", \"b.wav\"]", "a job is an object"},
        {"{\"out\": \"b.wav\"}", "\"in\" must be a string"},
        {"{\"in\": \"a.wav\", \"out\": 3}", "\"out\" must be a string"},
        {"{\"in\": \"-\", \"out\": \"b.wav\"}", "\"in\" must name a file"},
        {"{\"in\": \"a.wav\", \"out\": \"b.wav\", \"args\": \"--quality 0\"}", "array of strings"},
        {"{\"in\": \"a.wav\", \"out\": \"b.wav\", \"args\": [\"--\", \"x\"]}", "may not hold \"--\""},
        {"{\"in\": \"a.wav\", \"out\": \"b.wav\", \"arg\": []}", "unknown field \"arg\""},
        {"{\"in\": \"a.wav\", \"out\": \"./a.wav\"}", "the job's own input"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        try {
            parseManifest(std::string("{\"in\": \"x.wav\", \"out\": \"y.wav\"}\n") + line + "\n", "/d", "m.jsonl");
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find("m.jsonl:2: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            EXPECT_FALSE(e.unreadable());
        }
    }
}

TEST(BatchManifest, RefusesTwoJobsWritingOneOutput)
{
    try {
        parseManifest("{\"in\": \"a.wav\", \"out\": \"o.wav\"}\n{\"in\": \"b.wav\", \"out\": \"sub/../o.wav\"}\n", "/d",
                      "m.jsonl");
        ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
        EXPECT_NE(std::string(e.what()).find("m.jsonl:2: \"out\" /d/o.wav is line 1's output too"), std::string::npos)
            << e.what();
    }
}

Environment fakeEnvironment(std::map<std::string, std::string> variables)
{
    return [variables](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

// Every job of 0..jobs-1 falls in exactly one of the shards, each shard made by make(k).
template <typename Make>
void expectEveryJobOnce(std::size_t shards, std::size_t jobs, Make make)
{
    std::map<std::size_t, int> runs;
    for (std::size_t k = 0; k < shards; ++k) {
        const std::optional<Shard> shard = make(k);
        ASSERT_TRUE(shard) << "shard " << k;
        EXPECT_EQ(shard->count, shards);
        for (std::size_t job = 0; job < jobs; ++job)
            if (shard->selects(job)) ++runs[job];
    }
    ASSERT_EQ(runs.size(), jobs);
    for (const auto& [job, count] : runs) EXPECT_EQ(count, 1) << "job " << job;
}

TEST(BatchShard, ShardsByFlagAndFromEachSchedulerCoverEveryJobOnce)
{
    for (const std::size_t shards : {1u, 2u, 3u, 4u, 7u}) {
        SCOPED_TRACE(shards);
        std::string error;
        expectEveryJobOnce(shards, 23, [&](std::size_t k) {
            return parseShard(std::to_string(k) + "/" + std::to_string(shards), error);
        });
        expectEveryJobOnce(shards, 23, [&](std::size_t k) {
            return shardFromEnvironment(fakeEnvironment({{"SLURM_ARRAY_TASK_ID", std::to_string(k)},
                                                         {"SLURM_ARRAY_TASK_COUNT", std::to_string(shards)}}),
                                        error);
        });
        // An array numbered from 1 (--array=1-N) names its first task 1.
        expectEveryJobOnce(shards, 23, [&](std::size_t k) {
            return shardFromEnvironment(fakeEnvironment({{"SLURM_ARRAY_TASK_ID", std::to_string(k + 1)},
                                                         {"SLURM_ARRAY_TASK_MIN", "1"},
                                                         {"SLURM_ARRAY_TASK_COUNT", std::to_string(shards)}}),
                                        error);
        });
        expectEveryJobOnce(shards, 23, [&](std::size_t k) {
            return shardFromEnvironment(fakeEnvironment({{"JOB_COMPLETION_INDEX", std::to_string(k)},
                                                         {"TONVANE_SHARDS", std::to_string(shards)}}),
                                        error);
        });
    }
}

TEST(BatchShard, NoSchedulerMeansEveryJob)
{
    std::string error;
    const std::optional<Shard> shard = shardFromEnvironment(fakeEnvironment({{"SLURM_JOB_ID", "7"}}), error);
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->count, 1u);
    EXPECT_EQ(shard->source, "");
}

TEST(BatchShard, RefusesNumbersThatMakeNoShard)
{
    const std::pair<std::map<std::string, std::string>, const char*> environments[] = {
        {{{"SLURM_ARRAY_TASK_ID", "2"}}, "SLURM_ARRAY_TASK_COUNT is not"},
        {{{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, "SLURM_ARRAY_TASK_ID 4: must be"},
        {{{"JOB_COMPLETION_INDEX", "0"}}, "TONVANE_SHARDS is not"},
        {{{"JOB_COMPLETION_INDEX", "0"}, {"TONVANE_SHARDS", "0"}}, "TONVANE_SHARDS 0: must be"},
        {{{"JOB_COMPLETION_INDEX", "x"}, {"TONVANE_SHARDS", "2"}}, "JOB_COMPLETION_INDEX x: must be"},
    };
    for (const auto& [variables, reason] : environments) {
        SCOPED_TRACE(reason);
        std::string error;
        EXPECT_FALSE(shardFromEnvironment(fakeEnvironment(variables), error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    for (const char* text : {"4/4", "1", "0/0", "-1/3", "a/b", "1/2/3"}) {
        std::string error;
        EXPECT_FALSE(parseShard(text, error)) << text;
        EXPECT_NE(error.find("--shard"), std::string::npos) << error;
    }
}

TEST(BatchJobLog, ReadsBackWhatItWroteAndPassesOverALineCutShort)
{
    const std::filesystem::path path = std::filesystem::path(TEST_FILES_DIR) / "log-roundtrip.jsonl";
    JobRecord ok{3, "in \"q\".wav", "out.wav", JobStatus::Ok, 0, "", 1.5, 2, "k1", "h1"};
    JobRecord failed{4, "b.wav", "o2.wav", JobStatus::Failed, 3, "vthost render: error: b.wav: no such file", 0.25, 1,
                     "", ""};
    {
        JobLogWriter writer(path, false);
        ASSERT_TRUE(writer.write(ok));
        ASSERT_TRUE(writer.write(failed));
    }
    std::ofstream(path, std::ios::app) << "{\"index\": 5, \"status\": \"o";
    {
        JobLogWriter appended(path, true);
        ASSERT_TRUE(appended.write(JobRecord{6, "c.wav", "o3.wav", JobStatus::Skipped, 0, "", 0.0, 0, "k3", "h3"}));
    }
    const std::vector<JobRecord> records = readJobLog(path);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].index, 3u);
    EXPECT_EQ(records[0].input, "in \"q\".wav");
    EXPECT_EQ(records[0].status, JobStatus::Ok);
    EXPECT_EQ(records[0].attempts, 2);
    EXPECT_EQ(records[0].key, "k1");
    EXPECT_EQ(records[0].outputHash, "h1");
    EXPECT_EQ(records[1].status, JobStatus::Failed);
    EXPECT_EQ(records[1].exitStatus, 3);
    EXPECT_EQ(records[1].error, failed.error);
    EXPECT_DOUBLE_EQ(records[1].seconds, 0.25);
    EXPECT_EQ(records[2].status, JobStatus::Skipped);
    EXPECT_EQ(readJobLog(path.string() + ".missing").size(), 0u);
}

}  // namespace
}  // namespace vthost::batch
