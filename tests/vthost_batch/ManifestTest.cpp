// The manifest's lines: jobs in order with their paths resolved, and the
// lines that are no job refused with their line number.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vthost/batch/BatchManifest.h"

namespace vthost::batch {
namespace {

// Feeds manifest text straight to the parser, with a folder and a name for messages, so no file is
// needed. Good text must give numbered jobs with full paths; bad text must throw a ManifestError
// that names the manifest, the line and the reason.
TEST(BatchManifest, ResolvesPathsFromItsFolderAndNumbersJobsInOrder)
{
    // The blank line makes no job and takes no number, so the third line is job 1. Its Windows
    // line ending is accepted, its absolute input stays as it is, and ../c.flac from /data/set
    // becomes /data/c.flac.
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
    // In the last case ./a.wav and a.wav both come to /d/a.wav, so input and output must be
    // compared after resolving, not as written.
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
            // False means the content was at fault, not the reading of the file.
            EXPECT_FALSE(e.unreadable());
        }
    }
}

TEST(BatchManifest, RefusesTwoJobsWritingOneOutput)
{
    try {
        // sub/../o.wav resolves to /d/o.wav, the first job's output; the message must give the
        // line of each.
        parseManifest("{\"in\": \"a.wav\", \"out\": \"o.wav\"}\n{\"in\": \"b.wav\", \"out\": \"sub/../o.wav\"}\n", "/d",
                      "m.jsonl");
        ADD_FAILURE() << "accepted";
    } catch (const ManifestError& e) {
        EXPECT_NE(std::string(e.what()).find("m.jsonl:2: \"out\" /d/o.wav is line 1's output too"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace vthost::batch
