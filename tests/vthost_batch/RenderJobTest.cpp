// One job's outcome from the process that ran it, here a stand-in for
// vthost that sends the verdict it is told, writes the error lines it is
// told and exits with the status it is told: the status is the render's
// only when the verdict came and the exit agrees with it, and the error is
// the last error line the process wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vthost/batch/RenderJob.h"
#include "vthost/cli/ExitStatus.h"

namespace vthost::batch {
namespace {

// Its arguments after "render": VERDICT ("-" for none) STATUS [LINE...] "--no-progress" ...
constexpr char kStandIn[] = R"(#!/usr/bin/env python3
import os, sys
args = sys.argv[2:sys.argv.index("--no-progress")]
verdict, status, lines = args[0], int(args[1]), args[2:]
for line in lines:
    sys.stderr.write(line + "\n")
sys.stderr.flush()
if verdict != "-":
    body = verdict.encode()
    os.write(int(os.environ["VTHOST_REPORT_FD"]), b"V" + len(body).to_bytes(4, "little") + body)
sys.exit(status)
)";

TEST(BatchRenderJob, TheStatusIsTheRendersOnlyWhenItsVerdictAndItsExitAgree)
{
    const std::filesystem::path dir = std::filesystem::path(TEST_FILES_DIR) / "render-job";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path standIn = dir / "stand-in";
    std::ofstream(standIn) << kStandIn;
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    const JobCommand command{standIn, "", 20.0, 0, dir};

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string error;  // the start of the outcome's error
    };
    const Case cases[] = {
        {"rendered", {"0", "0"}, ExitOk, ""},
        {"failed", {"9", "9", "vthost render: error: in.wav: first", "vthost render: error: in.wav: last", "done"},
         9, "vthost render: error: in.wav: last"},
        {"failed without an error line", {"9", "9"}, 9, "vthost render: error: ended with exit status 9"},
        {"an exit other than the verdict", {"0", "3"}, ExitPluginEnded,
         "vthost render: error: the process ended with exit status 3 after its answer"},
        {"an exit before any verdict", {"-", "0"}, ExitPluginEnded,
         "vthost render: error: vthost ended the process with exit status 0 before vthost had its answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobOutcome outcome = runRenderJob(BatchJob{0, dir / "in.wav", dir / "out.wav", c.args}, command);
        EXPECT_EQ(outcome.exitStatus, c.status) << outcome.error;
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.attempts, 1);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vthost::batch
