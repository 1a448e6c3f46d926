// The job log read back as written, across a stop that cut a line short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vthost/batch/JobLog.h"

namespace vthost::batch {
namespace {

// Writes records with one writer, adds a broken line by hand, appends with a second writer and
// checks that reading gives back the whole records in order, without the broken one.
TEST(BatchJobLog, ReadsBackWhatItWroteAndPassesOverALineCutShort)
{
    const std::filesystem::path path = std::filesystem::path(TEST_FILES_DIR) / "log-roundtrip.jsonl";
    // The quotes in the name must be escaped in the JSON and come back unchanged.
    JobRecord ok{3, "in \"q\".wav", "out.wav", JobStatus::Ok, 0, "", 1.5, 2, "k1", "h1"};
    JobRecord failed{4, "b.wav", "o2.wav", JobStatus::Failed, 3, "vthost render: error: b.wav: no such file", 0.25, 1,
                     "", ""};
    {
        JobLogWriter writer(path, false);
        ASSERT_TRUE(writer.write(ok));
        ASSERT_TRUE(writer.write(failed));
    }
    // The cut line has no newline. The appending writer has to end it first, or record 6 would
    // join it and be lost as well.
    std::ofstream(path, std::ios::app) << "{\"index\": 5, \"status\": \"o";
    {
        JobLogWriter appended(path, true);
        ASSERT_TRUE(appended.write(JobRecord{6, "c.wav", "o3.wav", JobStatus::Skipped, 0, "", 0.0, 0, "k3", "h3"}));
    }
    const std::vector<JobRecord> records = readJobLog(path);
    // Records 3, 4 and 6 remain; the cut record 5 is dropped without an error.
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
    // A log that does not exist reads as empty.
    EXPECT_EQ(readJobLog(path.string() + ".missing").size(), 0u);
}

}  // namespace
}  // namespace vthost::batch
