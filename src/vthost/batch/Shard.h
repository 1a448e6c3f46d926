// Which of a batch's jobs this process runs: those whose index mod count
// is index. From `--shard K/N`, or else from the scheduler that started the
// process: a Slurm job array (SLURM_ARRAY_TASK_ID less SLURM_ARRAY_TASK_MIN,
// with SLURM_ARRAY_TASK_COUNT) or a Kubernetes Indexed Job (JOB_COMPLETION_INDEX
// with TONVANE_SHARDS); none of them: every job.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vthost::batch {

struct Shard {
    std::size_t index = 0;
    std::size_t count = 1;
    std::string source;  // where it came from: "--shard", a variable's name, or "" for every job

    bool selects(std::size_t job) const { return job % count == index; }
};

// "K/N" with 0 <= K < N; nullopt with a reason in error otherwise.
std::optional<Shard> parseShard(const std::string& text, std::string& error);

// The environment's variable by name, or nullopt.
using Environment = std::function<std::optional<std::string>(const char*)>;
Environment processEnvironment();

// The shard the scheduler's variables give, every job when there are none;
// nullopt with a reason in error when they are there but do not make one.
std::optional<Shard> shardFromEnvironment(const Environment& environment, std::string& error);

}  // namespace vthost::batch
