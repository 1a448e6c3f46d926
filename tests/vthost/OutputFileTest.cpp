// Every verb's output file: whatever step of the write fails (the bytes,
// the sync, naming the unnamed file, the close, the rename), an existing
// OUT is left byte for byte as it was and nothing is left beside it; a
// write that succeeds replaces OUT whole, through a link onto its target,
// keeping its permissions. Both ways of making the file are tried where the
// platform has both: unnamed (O_TMPFILE) and hidden beside OUT.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vthost/output/OutputFile.h"
#include "vthost/output/SameFile.h"

namespace {

using vthost::OutputFileCalls;

// The system's own calls, as they were before the test.
OutputFileCalls gSystem;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The system's calls put back when a test ends.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSystem = vthost::outputFileCalls();
        dir_ = std::filesystem::temp_directory_path() /
               ("vthost-output-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        vthost::outputFileCalls() = gSystem;
        std::filesystem::remove_all(dir_);
    }
    // Makes every output a hidden file beside OUT, as where O_TMPFILE is refused.
    static void refuseUnnamed()
    {
        vthost::outputFileCalls().openUnnamed = [](const char*, unsigned) {
            errno = EOPNOTSUPP;
            return -1;
        };
    }

    std::filesystem::path dir_;
};

int failWithEio()
{
    errno = EIO;
    return -1;
}

// Closes fd all the same, as a close that reports a failed write does.
int closeThenFail(int fd)
{
    gSystem.close(fd);
    return failWithEio();
}

TEST_F(OutputFileTest, AFailedStepLeavesAnExistingOutAsItWasAndNothingBeside)
{
    struct Step {
        const char* name;
        void (*breakIt)(OutputFileCalls&);
        bool unnamedOnly;  // a step only the unnamed file takes
    } steps[] = {
        {"write", [](OutputFileCalls& c) { c.write = [](int, const void*, std::size_t) -> long { return failWithEio(); }; }, false},
        {"sync", [](OutputFileCalls& c) { c.sync = [](int) { return failWithEio(); }; }, false},
        {"link", [](OutputFileCalls& c) { c.link = [](int, const char*) { return failWithEio(); }; }, true},
        {"close", [](OutputFileCalls& c) { c.close = closeThenFail; }, false},
        {"rename", [](OutputFileCalls& c) { c.rename = [](const char*, const char*) { return failWithEio(); }; }, false},
    };
    const std::filesystem::path out = dir_ / "out.csv";
    for (const bool unnamed : {true, false}) {
#if defined(_WIN32)
        if (unnamed) continue;  // Windows has no file without a name
#endif
        for (const Step& step : steps) {
            if (step.unnamedOnly && !unnamed) continue;
            SCOPED_TRACE(std::string(step.name) + (unnamed ? ", unnamed" : ", hidden"));
            vthost::outputFileCalls() = gSystem;
            if (!unnamed) refuseUnnamed();
            std::ofstream(out, std::ios::binary) << "an earlier output\n";
            step.breakIt(vthost::outputFileCalls());
            std::string error;
            EXPECT_FALSE(vthost::writeOutputFile(out, std::string(100000, 'x'), error));
            EXPECT_NE(error.find(vthost::shownPath(out) + ": "), std::string::npos) << error;
            EXPECT_NE(error.find(std::error_code(EIO, std::generic_category()).message()), std::string::npos) << error;
            EXPECT_EQ(readFile(out), "an earlier output\n");
            EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.csv"});
        }
    }
}

TEST_F(OutputFileTest, AWriteReplacesOutWholeAndThroughALink)
{
    for (const bool unnamed : {true, false}) {
#if defined(_WIN32)
        if (unnamed) continue;
#endif
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden");
        vthost::outputFileCalls() = gSystem;
        if (!unnamed) refuseUnnamed();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::filesystem::path out = dir_ / "out.json";
        {
            // Until it is committed, the unnamed file has no name anything could leave behind.
            vthost::OutputFile file(out);
            std::string why;
            ASSERT_TRUE(file.write("unfinished", why)) << why;
            EXPECT_EQ(namesIn(dir_).size(), unnamed ? 0u : 1u);
        }
        EXPECT_TRUE(namesIn(dir_).empty());
        vthost::writeOutputFile(out, "first");
        EXPECT_EQ(readFile(out), "first");
        vthost::writeOutputFile(out, "second, longer");
        EXPECT_EQ(readFile(out), "second, longer");
#if !defined(_WIN32)
        std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::create_symlink("out.json", dir_ / "link.json");
        vthost::writeOutputFile(dir_ / "link.json", "through the link");
        EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.json"));
        EXPECT_EQ(readFile(out), "through the link");
        EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"link.json", "out.json"}));
#endif
    }
}

// Once the new file has OUT's name it cannot be taken back: a folder that
// will not sync is said, and OUT holds the new bytes.
TEST_F(OutputFileTest, AFolderThatWillNotSyncIsSaidAfterTheRename)
{
    vthost::outputFileCalls().syncDirectory = [](const char*) { return failWithEio(); };
    const std::filesystem::path out = dir_ / "out.svg";
    std::string error;
    EXPECT_FALSE(vthost::writeOutputFile(out, "<svg/>", error));
    EXPECT_NE(error.find("out.svg: written, but its folder could not be synced"), std::string::npos) << error;
    EXPECT_EQ(readFile(out), "<svg/>");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.svg"});
}

TEST_F(OutputFileTest, AnOutputThatIsAnInputIsNamedInEverySpelling)
{
    std::ofstream(dir_ / "in.wav") << "input";
    std::filesystem::create_directories(dir_ / "sub");
    std::error_code ec;
    std::filesystem::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav", ec);
    const bool hard = !ec;
    std::filesystem::create_symlink(dir_ / "in.wav", dir_ / "link.wav", ec);
    const bool symbolic = !ec;
    const std::vector<vthost::NamedInput> inputs = {{"the plug-in", dir_ / "plugin.so"}, {"the input file", dir_ / "in.wav"}};
    const std::string refused = "OUT is the input file, which is never written";
    EXPECT_EQ(vthost::outputOverInput(dir_ / "in.wav", inputs), refused);
    EXPECT_EQ(vthost::outputOverInput(dir_ / "sub" / ".." / "in.wav", inputs), refused);
    if (hard) {
        EXPECT_EQ(vthost::outputOverInput(dir_ / "hard.wav", inputs), refused);
    }
    if (symbolic) {
        EXPECT_EQ(vthost::outputOverInput(dir_ / "link.wav", inputs), refused);
    }
    // A plug-in that does not exist yet is still named by its path.
    EXPECT_EQ(vthost::outputOverInput(dir_ / "sub" / ".." / "plugin.so", inputs), "OUT is the plug-in, which is never written");
    EXPECT_EQ(vthost::outputOverInput(dir_ / "out.wav", inputs), "");
    EXPECT_EQ(vthost::outputOverInput("-", {{"the input file", "-"}}), "");
}

#if !defined(_WIN32)
// Where the output must have a name while it is written (no O_TMPFILE), a
// process ended by any signal that can be caught leaves nothing of it; a
// signal the process ignores stays ignored.
TEST_F(OutputFileTest, AHiddenOutputGoesWithEverySignalThatCanBeCaught)
{
    const std::filesystem::path out = dir_ / "out.wav";
    std::ofstream(out) << "an earlier output\n";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGILL,
                             SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = fork();
        if (pid == 0) {
            refuseUnnamed();
            vthost::OutputFile file(out);
            std::string why;
            if (!file.write("half of it", why) || namesIn(dir_).size() != 2) _exit(3);
            raise(signal);
            _exit(4);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(readFile(out), "an earlier output\n");
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.wav"});
    }
}
#endif

}  // namespace
