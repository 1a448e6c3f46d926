// vthost render's help and its refusals: wrong arguments and files, host
// rules the plug-in breaks, and plug-ins that end the process; each a status
// of its own and one line on the standard error.
#include <gtest/gtest.h>

#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// The texts looked for start or end with a newline where their place on a line matters: "\n
// render " matches only a verb listed at the start of a line with two spaces of indent, not the
// word inside a sentence. Rewrapping or reindenting the help therefore breaks this test even when
// the wording stays.
TEST_F(RenderCli, HelpNamesTheVerbs)
{
    const RunResult help = vthost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("\n  render "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  demo "), std::string::npos) << help.out;
    const RunResult render = vthost({"render", "--help"});
    EXPECT_EQ(render.exitCode, 0);
    // rfind with position 0 can match only at index 0, so a result of 0 means "starts with"; text
    // that comes later in the output gives npos and fails.
    EXPECT_EQ(render.out.rfind("usage: vthost render [PLUGIN] IN OUT [options]\n", 0), 0u) << render.out;
    EXPECT_NE(render.out.find("--key bandK.FIELD=T:V"), std::string::npos);
    // The example in the help is 1000 / 0.98 = 1020.4, rounded to one decimal.
    EXPECT_NE(render.out.find("\nA band's centre lies at its frequency / 0.98 (1000 Hz at 1020.4 Hz)"), std::string::npos)
        << render.out;
    // 0.49 x 44100 = 21609, the same upper limit that the out-of-range error for band2.frequency
    // quotes in the next test.
    EXPECT_NE(render.out.find("\nA frequency above 0.49 x the sample rate (21609 Hz at 44100 Hz) sits at the top"),
              std::string::npos)
        << render.out;
    // The match runs across a line break and its 13 spaces of indent, so it pins the layout as
    // well as the sum: 20 log10(4) = 12.04.
    EXPECT_NE(render.out.find("or decibels, as 6dB: 100 percent\n             is 20 log10(4) = 12.04 dB"),
              std::string::npos)
        << render.out;
    const RunResult demo = vthost({"demo", "--help"});
    EXPECT_EQ(demo.exitCode, 0);
    EXPECT_EQ(demo.out.rfind("usage: vthost demo [PLUGIN] [--out DIR] [options]\n", 0), 0u) << demo.out;
}

// Runs a table of refused command lines against one set of input files. Status 2 stands for bad
// arguments, 3 for an input or plug-in that cannot be opened, 11 for an output format that cannot
// be used and 12 for an output that cannot be created.
TEST_F(RenderCli, ErrorsAreOneLineAndLeaveTheInputAlone)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 1234));
    writeFloats(file("float.wav"), kWavFloat, 1, 44100, noise(3000, 0.5f, 1));
    writeFloats(file("ulaw.wav"), SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 44100, noise(3000, 0.5f, 1));
    std::ofstream(file("text.wav")) << "not a sound file\n";
    // "sub" must exist, because the system resolves "sub/../in.wav" by walking through it.
    std::filesystem::create_directories(file("sub"));
    // A relative symlink target is resolved from the link's own directory, so plain "in.wav" is
    // right here, while the hard link below needs the full path of an existing file.
    std::filesystem::create_symlink("in.wav", file("link.wav"));
    // A hard link is a second name with no target to follow, so comparing resolved paths would not
    // recognise it as the input; only the identity of the file does.
    std::filesystem::create_hard_link(file("in.wav"), file("hard.wav"));
    // Taken before the first run, so that each case is compared with the untouched input and not
    // with what an earlier case left.
    const std::vector<unsigned char> original = fileBytes(file("in.wav"));

    struct Case {
        // The arguments after "render". For --span 0.000001 the sum is 0.000001 x 44100 = 0.0441
        // of a frame, hence the refusal, and the message prints the value as 1e-06.
        std::vector<std::string> args;
        int exit;
        const char* message;  // part of the one line on stderr
    } cases[] = {
        {{"missing.wav", "out.wav"}, 3, "vthost render: error: missing.wav: no such file"},
        {{"text.wav", "out.wav"}, 3, "vthost render: error: text.wav: "},
        {{"in.wav", "out.wav", "--frobnicate"}, 2, "vthost render: error: unknown option \"--frobnicate\" (try vthost render --help)"},
        {{"in.wav"}, 2, "expected [PLUGIN] IN OUT"},
        {{"in.wav", "out.wav", "--set", "band2.frequency=30000"}, 2,
         "vthost render: error: --set band2.frequency=30000: 30000 is out of range 1 .. 21609 (try vthost render --help)\n"},
        {{"in.wav", "out.wav", "--set", "band1.bandwidth=0"}, 2, "0 is out of range 0.1 .. 99"},
        {{"in.wav", "out.wav", "--key", "band3.boost=0:0,5:-101"}, 2, "-101 is out of range -100 .. 100 (keyframe at 5 s)"},
        {{"in.wav", "out.wav", "--key", "band1.enabled=0:on,1:off"}, 2, "band1.enabled cannot vary over time"},
        {{"in.wav", "out.wav", "--quality", "3"}, 2, "--quality 3: must be -1 (pass-through), 0 (draft) or 1 (best)"},
        {{"in.wav", "out.wav", "--span", "0.000001"}, 2, "--span 1e-06 is shorter than one sample frame at 44100 Hz (try vthost render --help)"},
        {{"in.wav", "in.wav"}, 2, "in.wav: OUT is the input file, which is never written"},
        {{"in.wav", "sub/../in.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "link.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "hard.wav"}, 2, "OUT is the input file"},
        {{"in.wav", "out.m4a"}, 11,
         "out.m4a: unknown file type (vthost writes .wav, .rf64, .w64, .aif, .aiff, .caf, .flac, .ogg, .oga, .opus and .mp3)"},
        {{"float.wav", "out.flac"}, 11, "out.flac: FLAC cannot hold 32-bit float samples"},
        {{"ulaw.wav", "out.wav"}, 11, "ulaw.wav: samples encoded as \"U-Law\"; choose the format to convert them to with --format"},
        {{"no-such-plugin.so", "in.wav", "out.wav"}, 3, "no-such-plugin.so"},
        {{"in.wav", "no-such-dir/out.wav"}, 12, "no-such-dir/out.wav: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = vthost(args);
        // The label for failures is the first two arguments; the size test keeps the case with
        // "in.wav" alone from reading past the end of its list.
        const std::string what = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
        EXPECT_EQ(r.exitCode, c.exit) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("vthost render: error: ", 0), 0u) << r.err;
        // Worded as vthost words errors, libsndfile's among them: no "Error : ", no full stop.
        EXPECT_EQ(r.err.find("Error : "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".\n"), std::string::npos) << r.err;
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing the bytes of
        // both files.
        EXPECT_TRUE(fileBytes(file("in.wav")) == original) << what << " changed the input";
        // The cases share one directory and EXPECT does not stop the loop, so a case that wrongly
        // writes out.wav makes the later ones fail here too; look at the first failure.
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << what;
    }
}

TEST_F(RenderCli, TheProgressBarShowsOnRequestOnly)
{
    // 2 x 88200 samples in two channels are 88200 frames, 2 seconds at 44100 Hz.
    writeFloats(file("in.wav"), kWavFloat, 2, 44100, noise(2 * 88200, 0.5f, 4));
    const RunResult asked = render({"in.wav", "out.wav", "--progress"});
    // The bar starts with a carriage return, which redraws it in place; its updates thus stay on
    // one line, as the count below requires.
    EXPECT_EQ(asked.err.rfind("\rrendering [", 0), 0u) << asked.err;
    EXPECT_NE(asked.err.find("[########################################] 100%"), std::string::npos) << asked.err;
    EXPECT_EQ(lineCount(asked.err), 1u) << "the bar ends its one line";

    // Not a terminal: no bar unless asked; and no reports at quality -1, so no bar.
    EXPECT_EQ(render({"in.wav", "out.wav"}).err, "");
    // With both options given, the later --no-progress wins.
    EXPECT_EQ(render({"in.wav", "out.wav", "--progress", "--no-progress"}).err, "");
    EXPECT_EQ(render({"in.wav", "out.wav", "--progress", "--quality", "-1"}).err, "");
}

// Here the process survives and the host reports the fault. Status 10 means a broken host rule, 9
// an error the plug-in itself returned; in that last case the host checks still say "no problems",
// since returning an error breaks no rule.
TEST_F(RenderCli, WhatTheHostCatchesFailsTheRenderAndWritesNothing)
{
    // 2 x 5000 samples in two channels give the 5000 frames that appear as 0..5000 in the
    // AudioRender message.
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, -300));
    struct Case {
        const char* fixture;
        int exit;
        const char* report;   // part of the standard output
        const char* message;  // part of the one line on stderr
    } cases[] = {
        {FIXTURE_LEAK, 10, "handle #", "the plug-in broke 1 host rule (listed above); out.wav not written"},
        {FIXTURE_UNWRITTEN, 10, "left 1 samples unwritten", "the plug-in broke 1 host rule (listed above)"},
        {FIXTURE_OVERRUN, 10, "outside the output span", "the plug-in broke 1 host rule (listed above)"},
        {FIXTURE_FAILS, 9, "Host checks: no problems", "AudioRender of 0..5000 returned 514 (output span 0..5000); out.wav not written"},
    };
    for (const Case& c : cases) {
        const RunResult r = vthost({"render", c.fixture, "in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, c.exit) << c.fixture << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.fixture << ":\n" << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.fixture << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << c.fixture;
    }
    // The same library with its faults left out renders cleanly: the cases above fail for their fault alone.
    const RunResult clean = vthost({"render", FIXTURE_NONE, "in.wav", "out.wav"});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
}

// A plug-in that crashes, aborts or ends the process, at load or in a
// command, or a library cut short: a status of its own, one line saying
// how, never success, and nothing written.
TEST_F(RenderCli, APlugInThatEndsTheProcessFailsTheRenderSayingHow)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 5000, -300));
    struct Case {
        const char* fixture;
        // 14 covers a plug-in that ends the process, even with exit status 0, which must not pass
        // for a successful render. The truncated library gets 5 instead: it is refused with a
        // message about its size, not reported as a crash.
        int exit;
        const char* message;  // the end of the one line on stderr
    } cases[] = {
        {FIXTURE_EXITS, 14, "the plug-in ended the process from inside GlobalSetup with exit status 0 before vthost had its answer"},
        {FIXTURE_ABORTS, 14, "the plug-in crashed in GlobalSetup: the process was killed by signal 6 (Aborted)"},
        {FIXTURE_CRASHES, 14, "the plug-in crashed in GlobalSetup: the process was killed by signal 11 (Segmentation fault)"},
        {FIXTURE_CRASHES_AT_LOAD, 14,
         "the plug-in crashed while loading the library: the process was killed by signal 11 (Segmentation fault)"},
        {FIXTURE_TRUNCATED, 5, "but file has only 4096 bytes; out.wav not written"},
    };
    for (const Case& c : cases) {
        const RunResult r = vthost({"render", c.fixture, "in.wav", "out.wav"});
        EXPECT_EQ(r.exitCode, c.exit) << c.fixture << "\n" << r.out << r.err;
        // Start, ending and line count are checked on the filtered text, while failures print the
        // raw output so that nothing is hidden from whoever reads them.
        const std::string err = withoutCrashReport(r.err);
        EXPECT_EQ(err.rfind("vthost render: error: ", 0), 0u) << r.err;
        // The added newline ties the message to the end of the line, so extra words after it fail
        // the test.
        EXPECT_NE(err.find(std::string(c.message) + "\n"), std::string::npos) << c.fixture << ": " << r.err;
        EXPECT_EQ(lineCount(err), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.wav"))) << c.fixture;
    }
}

}  // namespace
}  // namespace rendertest
