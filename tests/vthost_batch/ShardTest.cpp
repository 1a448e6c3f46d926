// Which jobs a shard runs, by --shard and from each scheduler's variables:
// every job exactly once over the shards.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vthost/batch/Shard.h"

namespace vthost::batch {
namespace {

// Checks how a shard is chosen, from a K/N text or from scheduler variables, without touching the
// real environment: this builds a lookup over a map, which shardFromEnvironment takes in its
// place. For several shard counts, a helper asks each shard about each job and counts the answers.
// Other tests cover the case with no scheduler and numbers that must be refused with an error
// naming the variable or flag.
Environment fakeEnvironment(std::map<std::string, std::string> variables)
{
    // The map is captured by value, since the returned function outlives the parameter. A name not
    // in the map gives nullopt, which differs from a variable set to empty text.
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
    // Holds only jobs that some shard selected. A missed job makes the map too small, and a job
    // selected twice gets a count of 2.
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
    // 23 is no multiple of 2, 3, 4 or 7, so the shards cannot all be the same size; one shard must
    // take everything.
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
            // The lowest task number is subtracted: of three tasks numbered 1 to 3, task 3 is
            // shard 2. Without it, task 3 would lie outside 0 to 2 and task 1 would leave shard
            // 0's jobs undone.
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
    // A Slurm job id without an array index does not ask for sharding, so the result is one shard
    // with no source.
    const std::optional<Shard> shard = shardFromEnvironment(fakeEnvironment({{"SLURM_JOB_ID", "7"}}), error);
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->count, 1u);
    EXPECT_EQ(shard->source, "");
}

TEST(BatchShard, RefusesNumbersThatMakeNoShard)
{
    // A missing count, an index equal to the count, a count of 0 and an index that is no number;
    // each message must name the variable at fault.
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
        // Falling back to a single shard here would make each task of the array run the whole
        // manifest.
        EXPECT_FALSE(shardFromEnvironment(fakeEnvironment(variables), error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    // K must be below N, so 4/4 and 0/0 are refused, as are a missing or a second slash, a
    // negative number and letters.
    for (const char* text : {"4/4", "1", "0/0", "-1/3", "a/b", "1/2/3"}) {
        std::string error;
        EXPECT_FALSE(parseShard(text, error)) << text;
        EXPECT_NE(error.find("--shard"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vthost::batch
