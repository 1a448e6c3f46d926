// render --batch when things go wrong: a bad command line or manifest
// stops the batch before any job; a plug-in that crashes or hangs fails each
// job with its reason, after its retries; a job refused as a bad command
// line is not retried.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "BatchCliSupport.h"

namespace batchtest {
namespace {

// Runs vthost with small manifests and checks its exit status, its messages, its job log and the
// files it leaves. Bad command lines and manifests must end with status 2 or 3 and write no
// output, while a batch whose jobs failed ends with 15 and one log line for each job. The
// termination test starts vthost with its own fork, because it needs the process id while the
// batch is still running. It then finds the job processes through /proc, signals vthost alone and
// checks that the jobs have gone too.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

TEST_F(BatchCli, ABadCommandLineOrManifestStopsBeforeAnyJob)
{
    // Input and manifest are good here, so a refusal can only come from the arguments under test.
    writeNoise("in.wav", kWav16, 1);
    writeManifest("jobs.jsonl", {{"in.wav", "out.wav", {}}});
    std::ofstream(file("broken.jsonl")) << "{\"in\": \"in.wav\", \"out\": \"out.wav\"}\n{\"in\": \"in.wav\"}\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    // A manifest that cannot be read gives 3; a bad command line or bad manifest content gives 2.
    // Shards count from 0, so of three shards the last is 2/3 and 3/3 is refused.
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
        // rfind from position 0 can match only at the start, so this checks that the error comes
        // first in stderr.
        EXPECT_EQ(r.err.rfind("vthost render: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Both the good manifest and the single-render cases name out.wav, so its absence shows
        // that nothing was rendered.
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
    // Only half of the pair is set: an index without a count must be refused rather than taken as
    // no shard. It is set after the loop, so the cases above run without it.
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
        // Tries in all, the first included: --retries 2 gives 3 for a crash, but 1 for a refused
        // option value.
        int attempts;
        const char* error;
    };
    const Case cases[] = {
        {FIXTURE_CRASHES, {}, {"--retries", "2"}, 3, "the plug-in crashed in GlobalSetup"},
        {FIXTURE_HALTS, {"--chunk", "100"}, {"--timeout", "1"}, 1, "the plug-in gave no answer in 1 s"},
        {FIXTURE_FAILS, {}, {"--retries", "1"}, 2, "AudioRender"},
        // A bad command line, as render words it, is not tried again.
        {TONVANE_PLUGIN, {"--set", "band2.boost=900"}, {"--retries", "2"}, 1,
         "vthost render: error: --set band2.boost=900: 900 is out of range -100 .. 100 (try vthost render --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        // Both jobs fail the same way, so a count of 2 failed also shows that the first failure
        // did not keep the second job from running.
        writeManifest("jobs.jsonl", {{"in.wav", "a.wav", c.jobArgs}, {"in.wav", "b.wav", c.jobArgs}});
        std::vector<std::string> args = {"render", c.plugin, "--batch", "jobs.jsonl", "--log", "log.jsonl"};
        args.insert(args.end(), c.batchArgs.begin(), c.batchArgs.end());
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 15) << r.out << r.err;
        EXPECT_NE(r.out.find("0 done, 2 failed, 0 skipped"), std::string::npos) << r.out;
        const std::vector<nlohmann::json> lines = logLines("log.jsonl");
        // One line for each job, not for each try: two jobs tried three times still give 2. The
        // cases share one log name, so a run without --resume must also start the log afresh.
        ASSERT_EQ(lines.size(), 2u);
        for (const nlohmann::json& line : lines) {
            EXPECT_EQ(line["status"], "failed");
            EXPECT_EQ(line["attempts"], c.attempts);
            EXPECT_NE(line["error"].get<std::string>().find(c.error), std::string::npos) << line;
        }
        EXPECT_FALSE(std::filesystem::exists(file("a.wav")));
    }
}

// The processes a process started, from every one of its threads.
std::vector<pid_t> childrenOf(pid_t pid)
{
    // Linux lists children by the thread that started them, so the lists of all threads are
    // joined. With the error code, a process whose folder cannot be opened gives an empty list
    // instead of an exception.
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

TEST_F(BatchCli, ATerminationReachesEveryRunningJobAndStartsNoOther)
{
    writeNoise("in.wav", kWav16, 1);
    std::vector<ManifestJob> jobs;
    // Six jobs at three at once: 0 to 2 run while 3 to 5 wait, so the log can show whether a
    // waiting job was started after the signal.
    for (int i = 0; i < 6; ++i) jobs.push_back({"in.wav", std::to_string(i) + ".wav", {"--chunk", "100"}});
    writeManifest("jobs.jsonl", jobs);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends its output to /dev/null and moves to the test folder, where the relative
        // names in the command line and manifest are found.
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        // Held for good in each job's second AudioRender.
        // A job the termination never reached fails after 20 s rather than holding the test.
        execl(VTHOST_PATH, VTHOST_PATH, "render", FIXTURE_HALTS, "--batch", "jobs.jsonl", "-j", "3", "--timeout", "20", "--retries",
              "2", "--log", "log.jsonl", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and buffered output that the
        // child copied from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // vthost's child runs the batch; its children are the jobs.
    std::vector<pid_t> running;
    // Looks every 5 ms, up to 2000 times, so for about 10 s. The list is cleared on each pass, so
    // processes seen earlier do not add up to a false three.
    for (int i = 0; i < 2000 && running.size() < 3; ++i) {
        running.clear();
        for (const pid_t batch : childrenOf(pid)) running = childrenOf(batch);
        if (running.size() < 3) usleep(5000);
    }
    ASSERT_EQ(running.size(), 3u) << "the three jobs never started";
    // A process is listed before it has got as far as rendering; the pause gives the three time to
    // get there.
    usleep(200000);
    // The signal goes to this one process, not to a group, so it is up to vthost to pass it on to
    // the jobs.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // vthost must die of the signal itself; exiting with a status of its own would not satisfy
    // WIFSIGNALED.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Signal 0 sends nothing and only asks whether the process exists. An ended job that nobody
    // has waited for would still count as there.
    for (const pid_t job : running) EXPECT_NE(kill(job, 0), 0) << "job process " << job << " is still there";
    const std::vector<nlohmann::json> lines = logLines("log.jsonl");
    // The three jobs that were waiting get no line at all, not even a failed one.
    EXPECT_EQ(lines.size(), 3u);
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["status"], "failed");
        EXPECT_NE(line["error"].get<std::string>().find("stopped from outside"), std::string::npos) << line;
        EXPECT_LT(line["index"].get<int>(), 3);
        // A job stopped from outside is not tried again, whatever its retries.
        EXPECT_EQ(line["attempts"], 1) << line;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The whole folder is compared, so a half-written output or a leftover temporary file fails
    // the test. The listing comes in no set order, hence the sort.
    EXPECT_EQ(left, (std::vector<std::string>{"in.wav", "jobs.jsonl", "log.jsonl"}));
}

}  // namespace
}  // namespace batchtest
