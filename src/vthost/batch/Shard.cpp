/*
 * Decides which share of the batch this process takes, from K/N text or from a scheduler's
 * variables. Both ways end in shardOf, which lets through only an index below a count above 0, so
 * Shard::selects never divides by zero. Results carry the name of their source, except the default
 * shard, which stands for no sharding at all.
 */
#include "vthost/batch/Shard.h"

#include <cstdint>
#include <cstdlib>

#include "vthost/cli/OptionValue.h"

namespace vthost::batch {

namespace {

// Negative numbers are refused before the cast, which would turn -1 into a huge index.
std::optional<std::size_t> count(const std::string& text)
{
    const std::optional<int64_t> value = parseInteger(text);
    if (!value || *value < 0) return std::nullopt;
    return std::size_t(*value);
}

// A shard from its two numbers, each named for the error.
std::optional<Shard> shardOf(const std::string& index, const std::string& indexName, const std::string& total,
                             const std::string& totalName, std::string& error)
{
    const std::optional<std::size_t> k = count(index);
    const std::optional<std::size_t> n = count(total);
    // The total is judged first: the index's range depends on it, and *n - 1 in the message below
    // would wrap round for 0. With 4/4 the total passes and the index fails as not from 0 to 3.
    if (!n || *n == 0) {
        error = totalName + " " + total + ": must be a whole number above 0";
        return std::nullopt;
    }
    if (!k || *k >= *n) {
        error = indexName + " " + index + ": must be a whole number from 0 to " + std::to_string(*n - 1);
        return std::nullopt;
    }
    return Shard{*k, *n, ""};
}

}  // namespace

std::optional<Shard> parseShard(const std::string& text, std::string& error)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        error = "--shard " + text + ": must be K/N, e.g. 0/4";
        return std::nullopt;
    }
    std::optional<Shard> shard = shardOf(text.substr(0, slash), "--shard K", text.substr(slash + 1), "--shard N", error);
    if (shard) shard->source = "--shard";
    return shard;
}

Environment processEnvironment()
{
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::optional<Shard> shardFromEnvironment(const Environment& environment, std::string& error)
{
    struct Scheduler {
        const char* index;
        const char* count;
        const char* first;  // the first index, when the array need not start at 0
    };
    constexpr Scheduler kSchedulers[] = {
        {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN"},
        {"JOB_COMPLETION_INDEX", "TONVANE_SHARDS", nullptr},
    };
    // The first scheduler whose index variable is set decides, even when the outcome is an error;
    // later entries are then not looked at.
    for (const Scheduler& scheduler : kSchedulers) {
        std::optional<std::string> index = environment(scheduler.index);
        if (!index) continue;
        // Shifts an array that starts above 0 down to 0: tasks 5 to 8 with task id 7 and first
        // index 5 give shard 2 of 4. If either number does not parse, the index stays as it is for
        // shardOf to judge.
        if (const std::optional<std::string> first = scheduler.first ? environment(scheduler.first) : std::nullopt) {
            const std::optional<std::size_t> k = count(*index);
            const std::optional<std::size_t> base = count(*first);
            if (k && base && *base <= *k) index = std::to_string(*k - *base);
        }
        const std::optional<std::string> total = environment(scheduler.count);
        if (!total) {
            error = std::string(scheduler.index) + " is set but " + scheduler.count +
                    " is not: the number of shards is needed too (or give --shard K/N)";
            return std::nullopt;
        }
        std::optional<Shard> shard = shardOf(*index, scheduler.index, *total, scheduler.count, error);
        if (shard) shard->source = scheduler.index;
        return shard;
    }
    // The defaults are index 0 of 1, and any job number mod 1 is 0, so every job is selected.
    return Shard{};
}

}  // namespace vthost::batch
