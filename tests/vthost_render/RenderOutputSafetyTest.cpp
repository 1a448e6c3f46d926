// vthost render's output file: a render that fails or is ended half-way
// (by the plug-in or a signal) leaves an existing OUT as it was and no
// temporary file beside it, and what cannot be written is refused first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// The size of the file the process pid is writing its output to in dir (by
// its open descriptors: the file has no name, or a hidden one), else 0.
std::uintmax_t outputBytesInProgress(pid_t pid, const std::filesystem::path& dir)
{
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string folder = std::filesystem::canonical(dir).string() + "/";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || target.rfind(folder, 0) != 0) continue;
        const std::string name = target.substr(folder.size());
        if (name.starts_with("#") || name.starts_with(".out.wav.vthost-")) {
            const std::uintmax_t size = std::filesystem::file_size(entry.path(), ec);
            if (!ec) return size;
        }
    }
    return 0;
}

// A render that fails in any way, before or after it has written frames,
// leaves an existing OUT byte for byte as it was and no file beside it; a
// clean one replaces OUT and keeps its permissions.
TEST_F(RenderCli, AFailedRenderLeavesAnExistingOutAsItWasAndNothingBeside)
{
    constexpr int kFrames = 3 * 44100;
    const std::vector<float> noise = rendertest::noise(2 * kFrames, 0.5f, 12);
    writeFloats(file("in.wav"), kWav16, 2, 44100, noise);
    // libsndfile takes a FLAC file's length from its header and fails reading past the cut.
    writeFloats(file("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise);
    const std::vector<unsigned char> flac = fileBytes(file("whole.flac"));
    std::ofstream(file("cut.flac"), std::ios::binary).write(reinterpret_cast<const char*>(flac.data()),
                                                             std::streamsize(flac.size() / 2));
    const std::vector<std::string> present = {"cut.flac", "in.wav", "out.wav", "whole.flac"};

    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint64_t fileLimit;  // bytes any file may grow to; 0 no limit
        int exit;
        const char* message;
    } cases[] = {
        {"a host rule broken", {FIXTURE_UNWRITTEN, "in.wav", "out.wav"}, 0, 10, "host rules (listed above); out.wav not written"},
        {"a command failed", {FIXTURE_FAILS, "in.wav", "out.wav"}, 0, 9, "returned 514"},
        {"a read error mid-way", {"cut.flac", "out.wav"}, 0, 3, "cut.flac: read "},
        {"a write error mid-way", {"in.wav", "out.wav"}, 100000, 12, "out.wav: File too large; out.wav not written"},
    };
    for (const Case& c : cases) {
        std::ofstream(file("out.wav")) << "the output of an earlier render\n";
        const std::vector<unsigned char> before = fileBytes(file("out.wav"));
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runVthost(args, dir, RunSetup{"/dev/null", c.fileLimit});
        EXPECT_EQ(r.exitCode, c.exit) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << c.what << ": " << r.err;
        EXPECT_TRUE(fileBytes(file("out.wav")) == before) << c.what << " touched out.wav";
        EXPECT_EQ(filesIn(dir), present) << c.what;
    }

    std::filesystem::permissions(file("out.wav"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    render({"in.wav", "out.wav"});
    EXPECT_EQ(readSound(file("out.wav")).frames, kFrames);
    EXPECT_EQ(std::filesystem::status(file("out.wav")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(filesIn(dir), present);
}

// A render ended from outside (any signal) or by the plug-in itself (exit)
// half-way through leaves an existing OUT as it was and no file beside it.
TEST_F(RenderCli, ARenderEndedHalfWayLeavesNothingBehind)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 200000, -300));
    const std::vector<std::string> present = {"in.wav", "out.wav"};
    std::ofstream(file("out.wav")) << "the output of an earlier render\n";
    const std::vector<unsigned char> before = fileBytes(file("out.wav"));

    // exit(0), abort() or a crash inside GlobalSetup, with the temporary file made.
    for (const char* fixture : {FIXTURE_EXITS, FIXTURE_ABORTS, FIXTURE_CRASHES}) {
        EXPECT_EQ(vthost({"render", fixture, "in.wav", "out.wav"}).exitCode, 14) << fixture;
        EXPECT_TRUE(fileBytes(file("out.wav")) == before) << fixture;
        EXPECT_EQ(filesIn(dir), present) << fixture;
    }

    // Held in the second AudioRender, with the first chunk written; then
    // either the process that renders (vthost's child, which runs the verb)
    // or vthost itself, which passes the signal on, is interrupted,
    // terminated or hung up on.
    // SIGKILL too: the output has no name until it is complete, so nothing
    // can be left of it however the process ends.
    struct Ending {
        int signal;
        bool toVthost;  // else to the child that renders
        bool passedOn;  // vthost ends by the same signal (else it reports the child's end)
    } endings[] = {
        {SIGINT, false, true},   {SIGINT, true, true},   {SIGTERM, false, true},  {SIGTERM, true, true},
        {SIGHUP, false, true},   {SIGHUP, true, true},   {SIGPIPE, false, true},  {SIGKILL, false, false},
        {SIGQUIT, false, false}, {SIGUSR1, false, false}, {SIGXFSZ, false, false},
    };
    for (const Ending& ending : endings) {
        const bool signalVthost = ending.toVthost;
        SCOPED_TRACE(std::string(strsignal(ending.signal)) + (signalVthost ? " to vthost" : " to its child"));
        const pid_t pid = fork();
        if (pid == 0) {
            // Each as a terminal sends it, whatever this test was started with (nohup).
            for (const int passed : {SIGINT, SIGTERM, SIGHUP}) signal(passed, SIG_DFL);
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(126);
            execl(VTHOST_PATH, VTHOST_PATH, "render", FIXTURE_HALTS, "in.wav", "out.wav", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        pid_t renderer = 0;
        bool written = false;
        for (int i = 0; i < 2000 && !written; ++i) {
            if (renderer == 0) std::ifstream(task) >> renderer;
            if (renderer != 0) written = outputBytesInProgress(renderer, dir) > 65536;
            if (!written) usleep(5000);
        }
        ASSERT_GT(renderer, 0) << "no child process under " << task;
        EXPECT_TRUE(written) << "the first chunk never reached the output file";
        kill(signalVthost ? pid : renderer, ending.signal);
        // SIGXFSZ is ignored while the output is written: the child goes on to its next chunk.
        if (ending.signal == SIGXFSZ) kill(renderer, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (ending.passedOn) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 14) << status;
        EXPECT_TRUE(fileBytes(file("out.wav")) == before);
        EXPECT_EQ(filesIn(dir), present);
    }
}

// A plug-in that never returns from a command is stopped at --timeout: the
// render fails naming the command, and leaves an existing OUT as it was and
// nothing beside it.
TEST_F(RenderCli, APlugInThatHangsIsStoppedAtTheTimeout)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, -300));
    std::ofstream(file("out.wav")) << "the output of an earlier render\n";
    const std::vector<unsigned char> before = fileBytes(file("out.wav"));
    const RunResult r = vthost({"render", FIXTURE_HALTS, "in.wav", "out.wav", "--chunk", "100", "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 14) << r.out << r.err;
    EXPECT_EQ(r.err, "vthost render: error: the plug-in gave no answer in 1 s: stopped in AudioRender\n");
    EXPECT_TRUE(fileBytes(file("out.wav")) == before);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Whether OUT can be written is known before the plug-in is loaded, and a
// file whose frames lie beyond the host's signed 32-bit sample positions is
// refused as soon as it is opened, not part-way through.
TEST_F(RenderCli, WhatCannotBeDoneIsRefusedBeforeTheRender)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 100));
    std::filesystem::create_directories(file("sub.wav"));
    // 8-bit mono WAV whose data chunk claims 4294967040 frames, sparse on disk.
    const uint32_t dataBytes = 0xffffff00u;
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string header = "RIFF" + le32(dataBytes + 36) + "WAVEfmt " + le32(16);
    header += std::string{1, 0, 1, 0} + le32(8000) + le32(8000) + std::string{1, 0, 8, 0};
    header += "data" + le32(dataBytes);
    std::ofstream(file("long.wav"), std::ios::binary) << header;
    std::filesystem::resize_file(file("long.wav"), header.size() + dataBytes);

    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {{"in.wav", "no-such-dir/out.wav"}, 12, "no-such-dir/out.wav: cannot create a file in no-such-dir: "},
        {{"in.wav", "sub.wav"}, 12, "sub.wav: exists and is no regular file"},
        {{"long.wav", "out.wav"}, 11, "long.wav: 4294967040 frames, more than the host's 32-bit sample positions reach"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = vthost(args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.out.find("Plug-in:"), std::string::npos) << "got as far as the plug-in:\n" << r.out;
        EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav", "long.wav", "sub.wav"}));
}

// A picture or a sound is never sent to a terminal, which would show it as
// garbage: refused as an output that cannot be written, before the plug-in
// is loaded. Text (JSON, CSV, SVG) goes to a terminal as asked.
TEST_F(RenderCli, PicturesAndSoundsAreNotSentToATerminal)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 100));
    RunSetup toTerminal;
    toTerminal.outputToTerminal = true;
    const struct {
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {{"render", "in.wav", "-"}, true},
        {{"graph", "-", "--as", "png"}, true},
        {{"analyze", "-", "--as", "png"}, true},
        {{"graph", "-", "--as", "json"}, false},
        {{"analyze", "-", "--as", "csv"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const RunResult r = runVthost(c.args, dir, toTerminal);
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 12) << r.err;
            EXPECT_EQ(r.err, "vthost " + c.args[0] + ": error: the standard output is a terminal; send it to a file or a pipe\n");
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.out.find(c.args.back() == "json" ? "{" : "frequency_hz,"), std::string::npos) << r.out.substr(0, 200);
        }
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav"}));
}

}  // namespace
}  // namespace rendertest
