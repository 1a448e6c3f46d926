// The batch's log: JSON Lines, one line per job as it ends, appended with
// one write each, so that a log survives a batch stopped half-way and the
// lines of concurrent jobs never mix. --resume reads it back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vthost::batch {

enum class JobStatus { Ok, Failed, Skipped };

const char* jobStatusName(JobStatus status);

struct JobRecord {
    std::size_t index = 0;
    std::string input;
    std::string output;
    JobStatus status = JobStatus::Failed;
    int exitStatus = 0;
    std::string error;       // the job's one error line, "" when ok
    double seconds = 0.0;    // wall time of all its attempts
    int attempts = 0;        // processes started (0 for skipped)
    std::string key;         // contentKey of the job, "" when its input could not be read
    std::string outputHash;  // SHA-256 of the output it wrote or kept, "" for none
};

std::string toJsonLine(const JobRecord& record);  // with its line break

// The records of a log file; lines that are no record (a line cut short by
// a stop) are passed over. A missing file has none.
std::vector<JobRecord> readJobLog(const std::filesystem::path& path);

class JobLogWriter {
public:
    // Opens path to append (truncated first unless append). Throws
    // std::runtime_error when it cannot.
    JobLogWriter(const std::filesystem::path& path, bool append);
    ~JobLogWriter();
    JobLogWriter(const JobLogWriter&) = delete;
    JobLogWriter& operator=(const JobLogWriter&) = delete;

    // Thread-safe; false when the line could not be written.
    bool write(const JobRecord& record);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace vthost::batch
