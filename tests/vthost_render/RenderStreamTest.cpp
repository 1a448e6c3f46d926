// vthost render IN -: the output streams to the standard output, its header
// first, as each checked span is written; a reader that stops early leaves
// nothing behind in the temporary folder; and the bytes are those the same
// render writes to a file, whatever the container's header holds. A
// standard input that cannot be kept says where.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// vthost ARGS with its standard output a pipe whose read end is returned,
// in dir, with TMPDIR set to tmp; the standard error goes nowhere.
pid_t startPiped(const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::filesystem::path& tmp, int& readEnd)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0 || dup2(ends[1], STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
            dup2(devnull, STDIN_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        close(ends[0]);
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<std::string> argv = {VTHOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(ends[1]);
    readEnd = ends[0];
    return pid;
}

// Reads until count bytes came, the stream ended or nothing came for 20 s.
std::string readUpTo(int fd, std::size_t count)
{
    std::string got;
    char block[65536];
    while (got.size() < count) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 20000) <= 0) break;
        const ssize_t n = read(fd, block, std::min(sizeof block, count - got.size()));
        if (n <= 0) break;
        got.append(block, std::size_t(n));
    }
    return got;
}

TEST_F(RenderCli, TheStandardOutputStreamsHeaderFirst)
{
    constexpr int kFrames = 200000;
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * kFrames, -300));
    const std::filesystem::path tmp = file("tmp");
    std::filesystem::create_directories(tmp);

    // Held for good in its second AudioRender: the header and the first
    // chunk have come through, the render has not ended.
    int out = -1;
    pid_t pid = startPiped({"render", FIXTURE_HALTS, "in.wav", "-"}, dir, tmp, out);
    ASSERT_GT(pid, 0);
    const std::string first = readUpTo(out, 44 + 4 * 4096);
    EXPECT_EQ(first.size(), 44u + 4 * 4096);
    EXPECT_EQ(first.substr(0, 4), "RIFF");
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, first.data() + 40, 4);  // little-endian, as this machine
    EXPECT_EQ(dataBytes, 4u * kFrames) << "the header is the finished file's";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "vthost ended before its first chunk was read";
    // vthost passes SIGTERM on to the child that renders.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);

    // A reader that takes 100 bytes and goes: vthost ends by the closed
    // pipe, and nothing of it is left in TMPDIR or beside IN.
    pid = startPiped({"render", "in.wav", "-"}, dir, tmp, out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(readUpTo(out, 100).size(), 100u);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "tmp"}));
}

// Streamed, the file is byte for byte the one the same render writes to a
// file: every sample type, speaker positions (WAVE_FORMAT_EXTENSIBLE), an
// odd data size (a pad byte), and no frames at all.
TEST_F(RenderCli, TheStreamedFileIsTheOneWrittenToAFile)
{
    writeFloats(file("float.wav"), kWavFloat, 1, 48000, noise(3001, 0.5f, 2));
    writeShorts(file("s16.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, 1234));
    writeFloats(file("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, noise(1001, 0.5f, 3));
    writeShorts(file("empty.wav"), kWav16, 2, 44100, {});
    {
        SF_INFO info{};
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        info.channels = 3;
        info.samplerate = 44100;
        SNDFILE* f = sf_open(file("mapped.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        int map[3] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER};
        sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map);
        const std::vector<short> samples(3 * 2000, 99);
        sf_writef_short(f, samples.data(), 2000);
        sf_close(f);
    }
    for (const char* input : {"float.wav", "s16.wav", "u8.wav", "empty.wav", "mapped.wav"}) {
        render({input, "file.wav", "--set", "band1.boost=50"});
        const RunResult r = vthost({"render", input, "-", "--set", "band1.boost=50"});
        EXPECT_EQ(r.exitCode, 0) << input << ": " << r.err;
        const std::vector<unsigned char> expected = fileBytes(file("file.wav"));
        EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == expected)
            << input << ": " << r.out.size() << " bytes streamed, " << expected.size() << " written to a file";
    }
}

// The standard input is kept in TMPDIR, a file with no name; when it cannot
// be made or written, the error names the folder.
TEST_F(RenderCli, AStandardInputThatCannotBeKeptNamesTmpdir)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 20000, 7));
    std::filesystem::create_directories(file("tmp"));
    struct Case {
        const char* tmpdir;
        uint64_t fileLimit;
        const char* message;
    } cases[] = {
        {"missing", 0, "cannot make a file in the temporary folder missing (TMPDIR): "},
        {"tmp", 1000, "its copy in the temporary folder tmp (TMPDIR): File too large"},
    };
    for (const Case& c : cases) {
        setenv("TMPDIR", c.tmpdir, 1);
        const RunResult r = runVthost({"render", "-", "out.wav"}, dir, RunSetup{file("in.wav"), c.fileLimit});
        unsetenv("TMPDIR");
        EXPECT_EQ(r.exitCode, 3) << c.tmpdir << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(file("tmp")));
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
}

}  // namespace
}  // namespace rendertest
