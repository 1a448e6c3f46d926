// vthost demo: the files it writes, the render it prints, which makes the
// same output, and a graph that fails.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Runs vthost's demo verb and checks both what it prints and what it leaves on disk. The first
// test inspects the two sound files and the picture, then takes the printed render command apart,
// runs it under another output name and compares the results. The second makes the graph step fail
// and checks the exit code, the error text and which files remain.
TEST_F(RenderCli, TheDemoWritesItsFilesAndIsTheRenderItPrints)
{
    const RunResult r = vthost({"demo", "--out", "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"demo/demo-input.wav", "demo/demo-output.wav", "demo/demo-graph.png"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << " not named in:\n" << r.out;

    const Sound in = readSound(file("demo/demo-input.wav"));
    const Sound out = readSound(file("demo/demo-output.wav"));
    // Both files must be ten seconds long: 441000 frames at 44100 Hz.
    for (const Sound* s : {&in, &out}) {
        EXPECT_EQ(s->format, kWav16);
        EXPECT_EQ(s->frames, 441000);
        EXPECT_EQ(s->channels, 2);
        EXPECT_EQ(s->sampleRate, 44100);
    }
    EXPECT_FALSE(in.shorts == out.shorts) << "the bands changed nothing";
    const std::vector<unsigned char> png = fileBytes(file("demo/demo-graph.png"));
    // The size is asserted first because the comparison below reads eight bytes, the PNG
    // signature.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    // The command it prints makes the same file.
    const std::string marker = "The same render by hand: vthost render ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> args = {"render"};
    std::string word;
    // The command runs from the marker to the line's end. A word is stored when a space follows
    // it, so the added space stores the last one. Splitting this way needs arguments without
    // spaces or quotes.
    for (char ch : r.out.substr(at + marker.size(), r.out.find('\n', at) - at - marker.size()) + " ") {
        if (ch != ' ') {
            word += ch;
        } else if (!word.empty()) {
            // A new output name keeps the demo's own file for the comparison.
            args.push_back(word == "demo/demo-output.wav" ? "again.wav" : word);
            word.clear();
        }
    }
    const RunResult again = vthost(args);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(fileBytes(file("again.wav")) == fileBytes(file("demo/demo-output.wav")));
}

// The graph is drawn by the graph verb's code, but its errors are demo's.
TEST_F(RenderCli, TheDemoNamesItselfWhenItsGraphFails)
{
    const RunResult r = vthost({"demo", FIXTURE_EVENT_FAILS, "--out", "demo"});
    EXPECT_EQ(r.exitCode, 9) << r.out << r.err;
    // Finding the text at position 0 makes this a test of the line's beginning.
    EXPECT_EQ(r.err.rfind("vthost demo: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Event returned 514; demo/demo-graph.png not written\n"), std::string::npos) << r.err;
    // A second line would mean the error was reported twice.
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    // The sound is written before the graph is drawn, so it outlives the failure.
    EXPECT_TRUE(std::filesystem::exists(file("demo/demo-output.wav")));
    EXPECT_FALSE(std::filesystem::exists(file("demo/demo-graph.png")));
}

}  // namespace
}  // namespace rendertest
