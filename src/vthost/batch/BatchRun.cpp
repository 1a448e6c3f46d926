/*
 * Runs this shard's share of a manifest on a pool of threads, each of which starts render jobs and
 * waits for them. All that can fail for the whole batch (manifest, shard, plug-in hash, log) is
 * settled before the first job starts. The workers then draw indices from one atomic counter, and
 * each finished record passes through a single lock that updates the counts, log and progress bar.
 * With a log, jobs carry content hashes, by which a resumed batch skips work already done. A job
 * ended by a signal keeps further jobs from starting, and the batch then raises that signal on
 * itself.
 */
#include "vthost/batch/BatchRun.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vthost/batch/BatchManifest.h"
#include "vthost/batch/ContentHash.h"
#include "vthost/batch/JobLog.h"
#include "vthost/batch/RenderJob.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/ProgressBar.h"
#include "vthost/cli/UsableCores.h"

namespace vthost::batch {

namespace {

constexpr const char* kVerb = "render";
constexpr char kErrorPrefix[] = "vthost render: error: ";

// A folder of the batch's own for its children's standard error, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
        // pattern holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vthost-batch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What the jobs share while they run: the next job to take, the log, the
// counts and the bar.
struct Progress {
    // Guards the counts, the log, the bar and logFailed while workers run. total is set before
    // they start, and runBatch reads the results only after joining them.
    std::mutex mutex;
    std::size_t done = 0, failed = 0, skipped = 0;
    std::unique_ptr<ProgressBar> bar;
    std::unique_ptr<JobLogWriter> log;
    std::size_t total = 0;
    bool logFailed = false;
};

// The ok records of the earlier log by output, the last one of each.
using DoneJobs = std::map<std::string, JobRecord>;

DoneJobs doneJobs(const std::filesystem::path& log)
{
    DoneJobs done;
    // Skipped records are passed over, so the ok record of the run that made the output remains
    // the evidence through several resumes. A record without both hashes proves nothing and is
    // left out.
    for (JobRecord& record : readJobLog(log))
        if (record.status == JobStatus::Ok && !record.key.empty() && !record.outputHash.empty())
            done[record.output] = std::move(record);
    return done;
}

// Runs on a worker thread: it fills a record of its own, reads done without a lock because nobody
// changes it, and shares only the atomic stoppedBy.
JobRecord runOne(const BatchJob& job, const BatchSettings& settings, const JobCommand& command,
                 const std::string& pluginHash, const DoneJobs& done, std::atomic<int>& stoppedBy)
{
    const auto start = std::chrono::steady_clock::now();
    JobRecord record;
    record.index = job.index;
    record.input = job.input.string();
    record.output = job.output.string();
    const bool keyed = !settings.log.empty();
    // The input's hash is read beside the render (resume needs it before).
    std::future<std::optional<std::string>> inputHash;
    if (keyed) inputHash = std::async(std::launch::async, [&job] { return sha256OfFile(job.input); });
    // A future can be read only once, so takeKey must run at most once per job; the two calls
    // below have opposite conditions on resume. If the input cannot be read the key stays empty,
    // and a later resume will not rely on this record.
    const auto takeKey = [&] {
        if (const std::optional<std::string> hash = inputHash.get()) record.key = contentKey(pluginHash, *hash, job.args);
    };
    // Resume has to know the key before deciding whether to render. It depends on a log being set,
    // since otherwise no input hash was started.
    if (settings.resume) takeKey();
    if (settings.resume && !record.key.empty()) {
        const auto it = done.find(record.output);
        // A job is skipped only if the log has an ok record for this output, the key is unchanged
        // and the file on disk still has the logged hash. A missing output hashes to nullopt,
        // which equals no string, so it is rendered again. The output is read last, after the
        // cheap tests.
        if (it != done.end() && it->second.key == record.key && sha256OfFile(job.output) == it->second.outputHash) {
            record.status = JobStatus::Skipped;
            record.outputHash = it->second.outputHash;
            return record;
        }
    }
    const JobOutcome outcome = runRenderJob(job, command);
    if (keyed && !settings.resume) takeKey();
    if (outcome.stoppedBy != 0) stoppedBy = outcome.stoppedBy;
    record.exitStatus = outcome.exitStatus;
    record.error = outcome.error;
    record.attempts = outcome.attempts;
    record.status = outcome.exitStatus == ExitOk ? JobStatus::Ok : JobStatus::Failed;
    // An output that cannot be read back leaves an empty hash, and doneJobs ignores such a record.
    if (keyed && record.status == JobStatus::Ok) record.outputHash = sha256OfFile(job.output).value_or("");
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return record;
}

void finished(Progress& progress, const JobRecord& record)
{
    const std::lock_guard<std::mutex> lock(progress.mutex);
    switch (record.status) {
    case JobStatus::Ok: ++progress.done; break;
    case JobStatus::Failed: ++progress.failed; break;
    case JobStatus::Skipped: ++progress.skipped; break;
    }
    // A failed log write does not stop the batch; it is remembered here and decides the exit
    // status at the end.
    if (progress.log && !progress.log->write(record)) progress.logFailed = true;
    if (record.status == JobStatus::Failed) {
        if (progress.bar) progress.bar->endLine();
        // rfind with position 0 tests for a prefix. sizeof counts the terminating zero, hence the
        // -1: "vthost render: error: no input" becomes "no input", and reportFailure does not
        // repeat the prefix.
        const std::string line = record.error.rfind(kErrorPrefix, 0) == 0 ? record.error.substr(sizeof kErrorPrefix - 1)
                                                                         : record.error;
        reportFailure(kVerb, "job " + std::to_string(record.index), line, ExitJobsFailed);
    }
    // Failed and skipped jobs count as progress too: 2 done and 1 failed of 4 give 0.75. total is
    // at least 1 here, as a job has just finished.
    if (progress.bar)
        progress.bar->update(double(progress.done + progress.failed + progress.skipped) / double(progress.total));
}

}  // namespace

int runBatch(const BatchSettings& settings, const Environment& environment, std::FILE* report)
{
    std::vector<BatchJob> jobs;
    try {
        jobs = readManifest(settings.manifest);
    } catch (const ManifestError& e) {
        return reportFailure(kVerb, "", e.what(), e.unreadable() ? ExitFileUnreadable : ExitUsage);
    }
    std::string error;
    // A shard given in the settings wins; the environment is consulted only without one.
    const std::optional<Shard> shard = settings.shard ? settings.shard : shardFromEnvironment(environment, error);
    if (!shard) return reportFailure(kVerb, "", error, ExitUsage);
    std::vector<BatchJob> mine;
    // Selection goes by the index in the whole manifest, and the job keeps that index, so log
    // lines and error messages number jobs alike in every shard.
    for (BatchJob& job : jobs)
        if (shard->selects(job.index)) mine.push_back(std::move(job));

    std::string pluginHash;
    // The plug-in is hashed once for the whole batch, and only when a log will hold the keys.
    if (!settings.log.empty()) {
        const std::optional<std::string> hash = sha256OfFile(settings.pluginFile);
        if (!hash) return reportFailure(kVerb, settings.pluginFile.string(), "cannot be read", ExitFileUnreadable);
        pluginHash = *hash;
    }
    const DoneJobs done = settings.resume ? doneJobs(settings.log) : DoneJobs{};

    Progress progress;
    progress.total = mine.size();
    try {
        // Without resume, opening the log empties it, so this waits until the checks above have
        // passed. With resume, the earlier records have already been read into done.
        if (!settings.log.empty()) progress.log = std::make_unique<JobLogWriter>(settings.log, settings.resume);
    } catch (const std::runtime_error& e) {
        return reportFailure(kVerb, "--log", e.what(), ExitFileUnwritable);
    }
    const ScratchFolder scratch;
    JobCommand command{settings.executable, settings.plugin, settings.timeoutSeconds, settings.retries, scratch.path()};

    // No more workers than jobs, but at least one: 8 cores and 3 jobs give 3, and no jobs give 1,
    // which finds nothing to take and returns.
    const std::size_t parallel =
        std::max<std::size_t>(1, std::min(settings.parallel == 0 ? usableCores() : settings.parallel, mine.size()));
    const std::string shardText = shard->source.empty() ? ""
                                                        : ", shard " + std::to_string(shard->index) + "/" +
                                                              std::to_string(shard->count) + " (" + shard->source + ")";
    std::fprintf(report, "Batch: %s: %zu of %zu jobs%s, %zu at once\n", settings.manifest.string().c_str(),
                 mine.size(), jobs.size(), shardText.c_str(), parallel);
    std::fflush(report);
    if (settings.progress) progress.bar = std::make_unique<ProgressBar>(stderr, "batch", settings.progressDelaySeconds);

    std::atomic<std::size_t> next{0};
    std::atomic<int> stoppedBy{0};
    auto worker = [&] {
        for (;;) {
            // Checked between jobs only. Jobs not yet taken when a signal arrives are neither run
            // nor logged and appear in none of the three counts.
            if (stoppedBy != 0) return;
            // The atomic increment hands each index to exactly one worker; those that draw one
            // past the end return.
            const std::size_t at = next++;
            if (at >= mine.size()) return;
            finished(progress, runOne(mine[at], settings, command, pluginHash, done, stoppedBy));
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker itself: 4 at once means 3 threads and the
    // call below.
    for (std::size_t i = 1; i < parallel; ++i) workers.emplace_back(worker);
    worker();
    for (std::thread& t : workers) t.join();
    if (progress.bar) progress.bar->finish();

    std::fprintf(report, "%zu done, %zu failed, %zu skipped\n", progress.done, progress.failed, progress.skipped);
    std::fflush(report);
#if !defined(_WIN32)
    // Stopped from outside: the batch ends the same way its jobs did.
    if (const int sig = stoppedBy.load(); sig != 0) {
        // The default action is restored first, so that the signal acts on the process instead of
        // reaching a handler. The summary is already flushed by now, as the process may end here.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
#endif
    // A log with lines missing outranks failed jobs in the exit status, since a later resume
    // depends on it.
    if (progress.logFailed)
        return reportFailure(kVerb, "--log", settings.log.string() + ": a line could not be written", ExitFileUnwritable);
    return progress.failed == 0 ? ExitOk : ExitJobsFailed;
}

}  // namespace vthost::batch
