// vthost render through pipes. OUT -: the output streams to the standard
// output, its header first, as each checked span is written; a reader that
// stops early leaves nothing behind in the temporary folder; and the bytes
// are those the same render writes to a file, whatever the container's
// header holds. IN -: a pipe is read as the render goes, into the same
// bytes as the file rendered by name, and kept in the temporary folder only
// where a span may go back or the header gives no length, whose error then
// names the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// vthost ARGS with its standard output a pipe whose read end is returned,
// in dir, with TMPDIR set to tmp; the standard error goes nowhere, the
// standard input comes from input (-1: nothing).
pid_t startPiped(const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::filesystem::path& tmp, int& readEnd, int input = -1)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0 || dup2(ends[1], STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
            dup2(input >= 0 ? input : devnull, STDIN_FILENO) < 0 || chdir(dir.c_str()) != 0)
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

// A WAV like in, whose data chunk's size says 0xFFFFFFFF, as a recorder
// writing to a pipe leaves it.
void writeUnsized(const std::filesystem::path& in, const std::filesystem::path& out)
{
    std::vector<unsigned char> bytes = fileBytes(in);
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    std::fill(bytes.begin() + 40, bytes.begin() + 44, 0xFF);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The line of a report that starts with prefix, "" when none does.
std::string lineStarting(const std::string& report, const std::string& prefix)
{
    const std::size_t at = report.find("\n" + prefix);
    if (at == std::string::npos) return "";
    return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

// Through a pipe, every input renders to the bytes of the same render of
// the file by name, and its input is measured the same; spans that go back
// (a warm-up at quality 0, a kept state at quality 1) get the frames they
// ask for. Formats libsndfile cannot read as they come, and a header that
// gives no length, are read whole first, and a note says so.
TEST_F(RenderCli, AnInputThroughAPipeRendersAsTheFileByName)
{
    writeFloats(file("s16.wav"), kWav16, 2, 44100, noise(2 * 30000, 0.5f, 41));
    writeFloats(file("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, noise(9001, 0.5f, 42));
    writeFloats(file("in.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 48000, noise(2 * 20000, 0.5f, 43));
    writeFloats(file("in.rf64"), SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 1, 44100, noise(20000, 0.5f, 44));
    writeFloats(file("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 20000, 0.5f, 45));
    writeShorts(file("empty.wav"), kWav16, 2, 44100, {});
    writeUnsized(file("s16.wav"), file("unsized.wav"));
    const std::vector<std::string> once = {};
    const std::vector<std::string> warmUps = {"--quality", "0", "--span", "0.1"};
    const std::vector<std::string> keptStates = {"--span", "0.05"};
    struct Case {
        const char* input;
        std::vector<std::string> options;
        bool wholeFirst;
    } cases[] = {
        {"s16.wav", once, false},      {"s16.wav", warmUps, false},     {"s16.wav", keptStates, false},
        {"u8.wav", once, false},       {"in.aiff", once, false},        {"in.aiff", warmUps, false},
        {"in.rf64", once, true},       {"in.flac", warmUps, true},      {"unsized.wav", once, true},
        {"empty.wav", once, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", c.input, "named.wav", "--set", "band2.boost=60"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult named = vthost(args);
        ASSERT_EQ(named.exitCode, 0) << c.input << ": " << named.err;
        args[1] = "-";
        args[2] = "piped.wav";
        const RunResult piped = runVthost(args, dir, RunSetup{.standardInput = file(c.input), .inputThroughPipe = true});
        const std::string what = std::string(c.input) + " " + std::to_string(c.options.size()) + " options";
        ASSERT_EQ(piped.exitCode, 0) << what << ": " << piped.err;
        EXPECT_TRUE(fileBytes(file("piped.wav")) == fileBytes(file("named.wav"))) << what;
        EXPECT_EQ(lineStarting(piped.out, "Loudness in:"), lineStarting(named.out, "Loudness in:")) << what;
        EXPECT_EQ(piped.out.find("read whole into the temporary folder first: ") != std::string::npos, c.wholeFirst)
            << what << ": " << piped.out;
    }
}

// The render starts before the input has ended: the writer sends the
// header and the first half, and the rest only once the output's header and
// first chunk have come through.
TEST_F(RenderCli, ThePipedInputIsRenderedAsItComes)
{
    constexpr int kFrames = 200000;
    writeFloats(file("in.wav"), kWav16, 2, 44100, noise(2 * kFrames, 0.5f, 51));
    render({"in.wav", "named.wav"});
    const std::vector<unsigned char> bytes = fileBytes(file("in.wav"));
    const std::size_t half = 44 + 4 * kFrames / 2;
    std::filesystem::create_directories(file("tmp"));

    signal(SIGPIPE, SIG_IGN);
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);  // vthost holds no write end of its own input
    int out = -1;
    const pid_t pid = startPiped({"render", "-", "-"}, dir, file("tmp"), out, input[0]);
    ASSERT_GT(pid, 0);
    close(input[0]);
    std::promise<void> begun;
    std::thread writer([&] {
        bool sent = write(input[1], bytes.data(), half) == ssize_t(half);
        begun.get_future().wait();
        sent = sent && write(input[1], bytes.data() + half, bytes.size() - half) == ssize_t(bytes.size() - half);
        close(input[1]);
        EXPECT_TRUE(sent);
    });
    // The first chunk of 65536 frames, rendered from the first half alone.
    std::string streamed = readUpTo(out, 44 + 4 * 65536);
    EXPECT_EQ(streamed.size(), 44u + 4 * 65536) << "the render waited for the whole input";
    begun.set_value();
    streamed += readUpTo(out, bytes.size());
    writer.join();
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<unsigned char> named = fileBytes(file("named.wav"));
    EXPECT_TRUE(std::vector<unsigned char>(streamed.begin(), streamed.end()) == named)
        << streamed.size() << " bytes streamed, " << named.size() << " written by name";
    EXPECT_TRUE(std::filesystem::is_empty(file("tmp")));
}

// Read as it comes, an input that ends before the length its header gives
// is found short only when the render reaches its end: the input's error,
// and nothing written.
TEST_F(RenderCli, APipedInputCutShortOfItsHeaderFails)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 100000, 5));
    std::filesystem::resize_file(file("in.wav"), 44 + 4 * 70000);
    const RunResult r = runVthost({"render", "-", "out.wav"}, dir,
                                  RunSetup{.standardInput = file("in.wav"), .inputThroughPipe = true});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("-: read 70000 of 100000 frames: the file ends early"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
}

// Nothing is kept in TMPDIR where the reads only go forward: a render of a
// pipe or of a file as the standard input needs no temporary folder. Where
// a span may go back, or the header gives no length, the copy's error
// names the folder.
TEST_F(RenderCli, APipedInputIsKeptInTmpdirOnlyWhereItMustBe)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 20000, 7));
    writeUnsized(file("in.wav"), file("unsized.wav"));
    render({"in.wav", "named.wav"});
    std::filesystem::create_directories(file("tmp"));
    const std::string missing = "cannot make a file in the temporary folder missing (TMPDIR): ";
    const std::string tooLarge = "its copy in the temporary folder tmp (TMPDIR): File too large";
    const std::string noLength = "; read whole first: its header gives no length (data size 0xFFFFFFFF)";
    struct Case {
        const char* input;
        bool pipe;
        std::vector<std::string> options;
        const char* tmpdir;
        uint64_t fileLimit;
        std::string message;  // "": the render succeeds
    } cases[] = {
        {"in.wav", true, {}, "missing", 0, ""},
        {"in.wav", false, {}, "missing", 0, ""},
        {"in.wav", false, {"--span", "0.1"}, "missing", 0, ""},
        {"in.wav", true, {"--span", "0.1"}, "missing", 0, missing},
        {"in.wav", true, {"--span", "0.1"}, "tmp", 1000, tooLarge},
        {"unsized.wav", true, {}, "missing", 0, missing},
        {"unsized.wav", true, {}, "tmp", 1000, tooLarge + noLength},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "-", "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        setenv("TMPDIR", c.tmpdir, 1);
        const RunResult r = runVthost(args, dir, RunSetup{file(c.input), c.fileLimit, false, false, c.pipe});
        unsetenv("TMPDIR");
        const std::string what = std::string(c.input) + (c.pipe ? " piped" : " as a file") + " into TMPDIR " + c.tmpdir;
        EXPECT_TRUE(std::filesystem::is_empty(file("tmp"))) << what;
        if (c.message.empty()) {
            EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
            if (c.options.empty()) {
                EXPECT_TRUE(fileBytes(file("out.wav")) == fileBytes(file("named.wav"))) << what;
            }
            std::filesystem::remove(file("out.wav"));
            continue;
        }
        EXPECT_EQ(r.exitCode, 3) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << what;
    }
}

}  // namespace
}  // namespace rendertest
