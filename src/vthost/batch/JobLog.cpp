/*
 * Writes job records as JSON Lines and reads them back for a resumed batch. Reading is lenient: a
 * damaged or foreign line is dropped, so a log cut off by a stop stays usable. Writing appends
 * whole lines through a file descriptor under a lock and reports failure to the caller. toJsonLine
 * and recordOf must agree on the field names, because a missing field reads as its default without
 * any error.
 */
#include "vthost/batch/JobLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vthost::batch {

namespace {

constexpr JobStatus kStatuses[] = {JobStatus::Ok, JobStatus::Failed, JobStatus::Skipped};

// Only a known status is required; other missing fields take defaults, and an empty key or output
// hash later makes doneJobs ignore the record. A field of the wrong type makes value() throw,
// which readJobLog catches.
bool recordOf(const nlohmann::json& line, JobRecord& record)
{
    if (!line.is_object()) return false;
    const std::string status = line.value("status", "");
    bool known = false;
    for (const JobStatus s : kStatuses) {
        if (status == jobStatusName(s)) {
            record.status = s;
            known = true;
        }
    }
    if (!known) return false;
    record.index = line.value("index", std::size_t(0));
    record.input = line.value("in", "");
    record.output = line.value("out", "");
    record.exitStatus = line.value("exit_status", 0);
    record.error = line.value("error", "");
    record.seconds = line.value("seconds", 0.0);
    record.attempts = line.value("attempts", 0);
    record.key = line.value("key", "");
    record.outputHash = line.value("out_sha256", "");
    return true;
}

}  // namespace

const char* jobStatusName(JobStatus status)
{
    switch (status) {
    case JobStatus::Ok: return "ok";
    case JobStatus::Failed: return "failed";
    case JobStatus::Skipped: return "skipped";
    }
    return "failed";
}

std::string toJsonLine(const JobRecord& record)
{
    // Line breaks inside strings are escaped by dump(), so one record always takes one line, which
    // is what readJobLog splits on.
    const nlohmann::json line = {
        {"index", record.index},
        {"in", record.input},
        {"out", record.output},
        {"status", jobStatusName(record.status)},
        {"exit_status", record.exitStatus},
        {"error", record.error},
        {"seconds", record.seconds},
        {"attempts", record.attempts},
        {"key", record.key},
        {"out_sha256", record.outputHash},
    };
    // Bytes that are no UTF-8 (a path, a child's error line) are replaced rather than refused.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<JobRecord> readJobLog(const std::filesystem::path& path)
{
    std::vector<JobRecord> records;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // A log that does not exist yet fails at the first getline and gives no records, so a first
    // run with resume simply renders everything.
    while (std::getline(in, text)) {
        // The false turns parse exceptions off: a line that is no JSON comes back as a discarded
        // value and is skipped.
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        JobRecord record;
        try {
            if (!line.is_discarded() && recordOf(line, record)) records.push_back(std::move(record));
        } catch (const nlohmann::json::exception&) {
            // A field of another type: no record of ours.
        }
    }
    return records;
}

JobLogWriter::JobLogWriter(const std::filesystem::path& path, bool append)
{
    // Read access is needed to inspect the last byte below. O_APPEND puts each write at the end of
    // the file wherever that read left the offset, and O_CLOEXEC keeps the descriptor from
    // programs the jobs execute.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
    if (fd_ < 0) throw std::runtime_error(path.string() + ": cannot be written: " + std::strerror(errno));
    // A last line cut short by a stop is ended, so that the next record starts a line of its own.
    char last = '\n';
    // On an empty file the seek to one byte before the end fails, and the rest of the chain is
    // skipped. If the log ends in "...\"key\":\"ab", a line break is added, and that fragment
    // becomes one unparsable line instead of spoiling the next record.
    if (::lseek(fd_, -1, SEEK_END) >= 0 && ::read(fd_, &last, 1) == 1 && last != '\n' && ::write(fd_, "\n", 1) != 1)
        throw std::runtime_error(path.string() + ": cannot be written: " + std::strerror(errno));
}

JobLogWriter::~JobLogWriter()
{
    if (fd_ >= 0) ::close(fd_);
}

bool JobLogWriter::write(const JobRecord& record)
{
    const std::string line = toJsonLine(record);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The line goes out in a single call, and a short write counts as failure, just like an error.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    return written == ssize_t(line.size());
}

}  // namespace vthost::batch
