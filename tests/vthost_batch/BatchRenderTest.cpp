// render --batch as a person runs it: outputs byte for byte those of single
// renders, failures kept to their job, resume and shards.
#include <sndfile.h>

#include <optional>
#include <set>
#include <sstream>

#include "BatchCliSupport.h"

namespace batchtest {
namespace {

using rendertest::fileBytes;

// Runs whole batches through vthost and compares their outputs, summaries and logs with what
// single renders and the manifest call for. The fixture renders a job by itself to get the
// reference bytes, and the batch's file must equal them exactly. The resume tests depend on order:
// a first run fills the log, files or options are then changed, and a second run with the same log
// must redo just the jobs affected. The shard test runs the shards one after another and adds up
// from their logs how often each job ran.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kAiff8 = SF_FORMAT_AIFF | SF_FORMAT_PCM_S8;

// Twelve jobs: four files of other formats and channel counts, each with
// three sets of options, among them a moving keyframe and small chunks.
std::vector<ManifestJob> twelveJobs(const std::string& outFolder)
{
    const char* inputs[] = {"in/a.wav", "in/b-float.wav", "in/c.flac", "in/d.aiff"};
    // No options at all, then two settings, then a mix with a keyframe and chunks of 1000.
    const std::vector<std::vector<std::string>> options = {
        {},
        {"--set", "band2.enabled=on", "--set", "band2.boost=-50"},
        {"--quality", "0", "--set", "band1.enabled=on", "--key", "band1.frequency=0:200,0.4:4000", "--chunk", "1000"},
    };
    std::vector<ManifestJob> jobs;
    // Jobs go input by input, so a job's index is 3 times the input's plus the option set's. The
    // order does not depend on the folder, which lets two lists made for different folders be
    // compared by index.
    for (const char* in : inputs)
        for (std::size_t o = 0; o < options.size(); ++o) {
            const std::filesystem::path p(in);
            // With folder x, in/c.flac and option set 1 this gives x/c-1.flac: the set's number
            // keeps the names apart and the extension stays that of the input.
            jobs.push_back({in, outFolder + "/" + p.stem().string() + "-" + std::to_string(o) + p.extension().string(),
                            options[o]});
        }
    return jobs;
}

// Adds to the batch fixture the four input files that twelveJobs names, and a reference render for
// a job.
class BatchRender : public BatchCli {
protected:
    void writeInputs()
    {
        writeNoise("in/a.wav", kWav16, 1);
        writeNoise("in/b-float.wav", kWavFloat, 2);
        writeNoise("in/c.flac", kFlac16, 3, 1);
        writeNoise("in/d.aiff", kAiff8, 4, 3);
    }
    // The output of `vthost render IN OUT ARGS...` for the job, as its own process.
    std::vector<unsigned char> singleRender(const ManifestJob& job)
    {
        // The counter gives each reference a name of its own, so none overwrites another or a
        // batch output. Only the extension comes from the job: x/c-1.flac, the eighth of the
        // twelve, becomes single-7.flac.
        const std::string out = "single-" + std::to_string(singles_++) + std::filesystem::path(job.out).extension().string();
        std::vector<std::string> args = {"render", job.in, out};
        args.insert(args.end(), job.args.begin(), job.args.end());
        const RunResult r = vthost(args);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return fileBytes(file(out));
    }

private:
    int singles_ = 0;
};

TEST_F(BatchRender, OutputsAreByteIdenticalToSingleRendersAtOneAndEightJobsAtOnce)
{
    writeInputs();
    std::vector<std::vector<unsigned char>> expected;
    // The references are made once for both passes. The folder x need not exist, as singleRender
    // takes just the extension from the output name.
    for (const ManifestJob& job : twelveJobs("x")) expected.push_back(singleRender(job));
    for (const char* parallel : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + parallel);
        const std::string folder = std::string("out-j") + parallel;
        std::filesystem::create_directories(file(folder));
        const std::vector<ManifestJob> jobs = twelveJobs(folder);
        writeManifest("jobs.jsonl", jobs);
        // One bar for the whole batch, counting jobs, when asked for.
        const bool bar = std::string(parallel) == "8";
        std::vector<std::string> args = {"render", "--batch", "jobs.jsonl", "-j", parallel};
        if (bar) args.push_back("--progress");
        const RunResult r = vthost(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("12 done, 0 failed, 0 skipped"), std::string::npos) << r.out;
        if (bar) {
            // Each drawing begins with a carriage return, which puts it over the one before. The
            // last must be full and end in a newline, so later output starts on a fresh line.
            EXPECT_EQ(r.err.rfind("\rbatch [", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("\rbatch [########################################] 100%"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
        } else {
            // Without --progress, a batch that succeeds writes nothing to stderr.
            EXPECT_EQ(r.err, "");
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const std::vector<unsigned char> got = fileBytes(file(jobs[i].out));
            // Two empty results would compare equal, so the output is checked for content first.
            EXPECT_FALSE(got.empty()) << jobs[i].out;
            // Compared inside EXPECT_TRUE so that a difference prints the file's name and not
            // every byte of both files.
            EXPECT_TRUE(got == expected[i]) << jobs[i].out << " differs from its single render";
        }
    }
}

TEST_F(BatchRender, ADamagedInputFailsOnlyItsJobAndResumeRerunsOnlyIt)
{
    for (int i = 0; i < 5; ++i) writeNoise("in/" + std::to_string(i) + ".wav", kWav16, uint64_t(10 + i));
    // The last job's: it starts only once a job has ended and drawn the bar.
    std::ofstream(file("in/4.wav"), std::ios::binary) << "RIFF, but no sound file at all";
    std::vector<ManifestJob> jobs;
    for (int i = 0; i < 5; ++i) jobs.push_back({"in/" + std::to_string(i) + ".wav", std::to_string(i) + ".wav", {}});
    writeManifest("jobs.jsonl", jobs);

    RunResult r = vthost({"render", "--batch", "jobs.jsonl", "-j", "3", "--log", "log.jsonl", "--progress"});
    // One failed job is enough for status 15, though the other four were rendered.
    EXPECT_EQ(r.exitCode, 15) << r.out << r.err;
    EXPECT_NE(r.out.find("4 done, 1 failed, 0 skipped"), std::string::npos) << r.out;
    // The failed job's one error line on a line of its own, between the bar's.
    std::istringstream errLines(r.err);
    int errors = 0;
    // Lines end only at newlines, so redrawings joined by carriage returns are read as one line
    // that starts with the bar. An error printed straight after a bar would be hidden in that line
    // and the count would stay 0.
    for (std::string line; std::getline(errLines, line);) {
        if (line.rfind("\rbatch [", 0) == 0) continue;
        EXPECT_EQ(line.rfind("vthost render: error: job 4: ", 0), 0u) << line;
        ++errors;
    }
    EXPECT_EQ(errors, 1) << r.err;
    std::vector<nlohmann::json> lines = logLines("log.jsonl");
    const std::map<std::size_t, std::string> first = statusByJob(lines);
    EXPECT_EQ(first, (std::map<std::size_t, std::string>{
                         {0, "ok"}, {1, "ok"}, {2, "ok"}, {3, "ok"}, {4, "failed"}}));
    for (const nlohmann::json& line : lines) {
        if (line["index"] != 4) {
            EXPECT_EQ(line["out_sha256"].get<std::string>().size(), 64u);
            continue;
        }
        // The log keeps the status of the job's own render, here 3, while the batch as a whole
        // ended with 15.
        EXPECT_EQ(line["exit_status"], 3);
        EXPECT_EQ(line["error"].get<std::string>().rfind("vthost render: error: ", 0), 0u) << line;
        // No output was made, so there is no hash; the jobs that succeeded have 64 hex digits.
        EXPECT_EQ(line["out_sha256"], "");
    }
    EXPECT_FALSE(std::filesystem::exists(file("4.wav")));

    // Repairs the input under the same name; the manifest stays as it was.
    writeNoise("in/4.wav", kWav16, 14);
    r = vthost({"render", "--batch", "jobs.jsonl", "--log", "log.jsonl", "--resume"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 done, 0 failed, 4 skipped"), std::string::npos) << r.out;
    lines = logLines("log.jsonl");
    // Five lines from each run: --resume adds to the log instead of replacing it, and a skipped
    // job gets a line too.
    ASSERT_EQ(lines.size(), 10u);
    // Only the second run's five lines, so that the first run's statuses do not mix with them.
    const std::map<std::size_t, std::string> second = statusByJob({lines.begin() + 5, lines.end()});
    EXPECT_EQ(second, (std::map<std::size_t, std::string>{
                          {0, "skipped"}, {1, "skipped"}, {2, "skipped"}, {3, "skipped"}, {4, "ok"}}));
    EXPECT_TRUE(fileBytes(file("4.wav")) == singleRender(jobs[4]));
}

TEST_F(BatchRender, ResumeRerunsEveryJobWhoseKeyOrOutputChanged)
{
    for (int i = 0; i < 5; ++i) writeNoise("in/" + std::to_string(i) + ".wav", kWav16, uint64_t(20 + i));
    std::vector<ManifestJob> jobs;
    for (int i = 0; i < 5; ++i) jobs.push_back({"in/" + std::to_string(i) + ".wav", std::to_string(i) + ".wav", {}});
    writeManifest("jobs.jsonl", jobs);
    // The changes below mean something only if all five jobs have a good record and output first.
    ASSERT_EQ(vthost({"render", "--batch", "jobs.jsonl", "--log", "log.jsonl"}).exitCode, 0);

    // Job 0's output damaged, job 1's removed, job 2's input changed, job 3's options changed; job 4 as it was.
    std::vector<unsigned char> damaged = fileBytes(file("0.wav"));
    // One bit flipped in the middle leaves the file's size as it was, so a check of presence or
    // size would not notice the damage.
    damaged[damaged.size() / 2] ^= 1;
    std::ofstream(file("0.wav"), std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                         std::streamsize(damaged.size()));
    std::filesystem::remove(file("1.wav"));
    // Made with 99 instead of 22, so the name in the manifest is the same but the content is not.
    writeNoise("in/2.wav", kWav16, 99);
    jobs[3].args = {"--quality", "0"};
    writeManifest("jobs.jsonl", jobs);

    const RunResult r = vthost({"render", "--batch", "jobs.jsonl", "--log", "log.jsonl", "--resume"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<nlohmann::json> lines = logLines("log.jsonl");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(statusByJob({lines.begin() + 5, lines.end()}),
              (std::map<std::size_t, std::string>{{0, "ok"}, {1, "ok"}, {2, "ok"}, {3, "ok"}, {4, "skipped"}}));
    // The redone outputs must match renders of the jobs as they now stand, which also shows that
    // job 0's damaged file was replaced.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(fileBytes(file(jobs[i].out)) == singleRender(jobs[i])) << i;

    // Resumed again with nothing changed: each output's latest record is the one that counts, and all hold.
    ASSERT_EQ(vthost({"render", "--batch", "jobs.jsonl", "--log", "log.jsonl", "--resume"}).exitCode, 0);
    const std::vector<nlohmann::json> again = logLines("log.jsonl");
    // Three runs of five lines. Job 4 was skipped in the second run and must be skipped again,
    // while jobs 2 and 3 also have a first record that no longer fits them.
    ASSERT_EQ(again.size(), 15u);
    EXPECT_EQ(statusByJob({again.begin() + 10, again.end()}),
              (std::map<std::size_t, std::string>{
                  {0, "skipped"}, {1, "skipped"}, {2, "skipped"}, {3, "skipped"}, {4, "skipped"}}));
}

// Which jobs each of the shards ran, from its log; every job's output is there.
TEST_F(BatchRender, ShardsByFlagAndFromEachSchedulersVariablesRunEveryJobOnce)
{
    writeNoise("in.wav", kWav16, 5);
    std::vector<ManifestJob> jobs;
    // All jobs share one input, and the chunk size, 1000 to 1006, gives each its own options.
    // Seven jobs do not divide evenly by three: shard 0 runs 0, 3 and 6, shard 1 runs 1 and 4,
    // shard 2 runs 2 and 5.
    for (int i = 0; i < 7; ++i) jobs.push_back({"in.wav", "out/" + std::to_string(i) + ".wav", {"--chunk", std::to_string(1000 + i)}});
    writeManifest("jobs.jsonl", jobs);
    std::filesystem::create_directories(file("out"));

    struct Way {
        const char* name;
        const char* indexVariable;  // nullptr: --shard
        const char* countVariable;
    };
    const Way ways[] = {
        {"--shard", nullptr, nullptr},
        {"Slurm", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT"},
        {"Kubernetes", "JOB_COMPLETION_INDEX", "TONVANE_SHARDS"},
    };
    constexpr int kShards = 3;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Outputs of the way before are removed, otherwise they would satisfy the check for
        // existing files at the end.
        std::filesystem::remove_all(file("out"));
        std::filesystem::create_directories(file("out"));
        std::map<std::size_t, int> runs;
        for (int k = 0; k < kShards; ++k) {
            // One log for each shard, so its jobs can be told from the others'. The names return
            // with each way, and without --resume the old lines must not remain.
            const std::string log = "log-" + std::to_string(k) + ".jsonl";
            std::vector<std::string> args = {"render", "--batch", "jobs.jsonl", "--log", log};
            // Declared outside the branch so that the variables are still held when vthost runs
            // below; with --shard both stay empty.
            std::optional<ScopedVariable> index, count;
            if (way.indexVariable == nullptr) {
                args.push_back("--shard");
                args.push_back(std::to_string(k) + "/" + std::to_string(kShards));
            } else {
                index.emplace(way.indexVariable, std::to_string(k));
                count.emplace(way.countVariable, std::to_string(kShards));
            }
            const RunResult r = vthost(args);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("shard " + std::to_string(k) + "/3"), std::string::npos) << r.out;
            for (const auto& [job, status] : statusByJob(logLines(log))) {
                EXPECT_EQ(status, "ok");
                // The log gives a job's index in the whole manifest, not its place within the
                // shard, so index 5 must come from shard 2 of 3.
                EXPECT_EQ(job % kShards, std::size_t(k));
                ++runs[job];
            }
        }
        // Seven different jobs show that none was left out; the counts of 1 show that none ran
        // twice.
        ASSERT_EQ(runs.size(), jobs.size());
        for (const auto& [job, n] : runs) EXPECT_EQ(n, 1) << "job " << job;
        for (const ManifestJob& job : jobs) EXPECT_TRUE(std::filesystem::exists(file(job.out))) << job.out;
    }
}

}  // namespace
}  // namespace batchtest
