// Every verb's outputs: a write that fails part-way (a file-size limit,
// with SIGXFSZ ignored as by `trap '' XFSZ` or left to end the process as by
// a plain `ulimit -f`) is the output's error, exit 12 "File too large", and
// leaves an existing OUT as it was and nothing beside it; and no verb
// writes over one of its inputs, however the output is spelt; graph and
// analyze write to the standard output what they write to a file.
#include <gtest/gtest.h>

#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Runs vthost in the fixture's directory and judges it from outside: by its exit code, its two
// output streams and what the directory holds afterwards. Each test walks a table of command
// lines, so another verb or kind of output is covered by adding a row. The rows of a test share
// one directory, so each loop either removes what its row made or holds the listing to what was
// there before; a file left behind would fail a later row.
TEST_F(RenderCli, EveryVerbKeepsAnExistingOutOnAFailedWrite)
{
    // 20000 frames of two 16-bit samples are 80000 bytes, so a rendered file of the same length
    // cannot fit into kLimit's 1500.
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 20000, 1000));
    struct Case {
        std::vector<std::string> args;
        const char* out;  // the output that fails, made beforehand
    } cases[] = {
        {{"render", "in.wav", "out.wav"}, "out.wav"},
        {{"analyze", "out.csv"}, "out.csv"},
        {{"analyze", "out.json"}, "out.json"},
        {{"analyze", "out.png"}, "out.png"},
        {{"analyze", "out.svg"}, "out.svg"},
        {{"analyze", "--spectrogram", "in.wav", "out.png"}, "out.png"},
        {{"graph", "out.json"}, "out.json"},
        {{"graph", "out.svg"}, "out.svg"},
        {{"graph", "out.png"}, "out.png"},
        {{"demo", "--out", "."}, "demo-input.wav"},
    };
    // Above what the verbs print, below every output.
    constexpr uint64_t kLimit = 1500;
    // With SIGXFSZ ignored, a write past the limit just returns an error. Left at its default
    // action the signal ends the process before anything can be reported, so the second pass
    // reaches exit 12 only if vthost deals with the signal itself.
    for (const bool signal : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = c.args[0] + " " + c.args[1] + (signal ? ", SIGXFSZ as it was" : ", SIGXFSZ ignored");
            std::ofstream(file(c.out)) << "an earlier output\n";
            const RunResult r = runVthost(c.args, dir, RunSetup{"/dev/null", kLimit, signal});
            EXPECT_EQ(r.exitCode, 12) << what << "\n" << r.out << r.err;
            // For demo this name comes from the verb, not from the arguments: --out gives a
            // directory, and the message must still say which file in it failed.
            EXPECT_NE(r.err.find(std::string(c.out) + ": File too large"), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(lineCount(r.err), 1u) << what << ": " << r.err;
            std::ifstream in(file(c.out));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier output\n") << what;
            // The comparison goes by position, so the expected names are sorted: demo-input.wav
            // comes before in.wav, the out files after it. A temporary file left next to OUT would
            // show up as an extra name.
            std::vector<std::string> present = {"in.wav", c.out};
            std::sort(present.begin(), present.end());
            EXPECT_EQ(filesIn(dir), present) << what;
            std::filesystem::remove(file(c.out));
        }
    }
}

TEST_F(RenderCli, NoVerbWritesOverOneOfItsInputs)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 3000, 1000));
    // A copy, so that a verb that did write over its plug-in would spoil this file and not
    // FIXTURE_NONE itself.
    std::filesystem::copy_file(FIXTURE_NONE, file("plugin.so"));
    // The link names carry extensions that analyze and graph take for an output, so the refusal
    // has to rest on which file they lead to. Resolving the path unmasks a symbolic link but not
    // the hard link below, which is known as plugin.so only by comparing file identity.
    std::filesystem::create_symlink("in.wav", file("in-link.png"));
    std::filesystem::create_symlink("plugin.so", file("plugin-link.json"));
    std::filesystem::create_hard_link(file("plugin.so"), file("plugin-hard.csv"));
    // sub has to exist for sub/../in.wav to lead to in.wav.
    std::filesystem::create_directories(file("sub"));
    // demo names its outputs itself, so the plug-in is given the name of one of them, in the
    // directory passed with --out.
    std::filesystem::copy_file(FIXTURE_NONE, file("demo-graph.png"));
    const std::vector<unsigned char> input = fileBytes(file("in.wav"));
    const std::vector<unsigned char> plugin = fileBytes(file("plugin.so"));
    const std::vector<std::string> present = filesIn(dir);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"render", "in.wav", "sub/../in.wav"}, "sub/../in.wav: OUT is the input file, which is never written"},
        {{"render", "plugin.so", "in.wav", "in-link.png"}, "in-link.png: OUT is the input file"},
        {{"analyze", "--spectrogram", "in.wav", "in-link.png"}, "in-link.png: OUT is the spectrogram's input file"},
        {{"analyze", "plugin.so", "plugin-hard.csv"}, "plugin-hard.csv: OUT is the plug-in"},
        {{"analyze", "plugin.so", "out.csv", "--spectrogram", "in.wav", "in-link.png"}, "OUT is the spectrogram's"},
        {{"graph", "plugin.so", "plugin-link.json"}, "plugin-link.json: OUT is the plug-in"},
        {{"demo", "demo-graph.png", "--out", "."}, "demo-graph.png: OUT is the plug-in"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args[0] + " " + c.args.back();
        const RunResult r = vthost(c.args);
        EXPECT_EQ(r.exitCode, 2) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(r.err.rfind("vthost " + c.args[0] + ": error: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << what << " went on:\n" << r.out;
        EXPECT_TRUE(fileBytes(file("in.wav")) == input) << what;
        EXPECT_TRUE(fileBytes(file("plugin.so")) == plugin) << what;
        EXPECT_EQ(filesIn(dir), present) << what;
    }
}


// OUT "-" with --as: the bytes the same command writes to a file, alone on
// the standard output, the report on the standard error.
TEST_F(RenderCli, GraphAndAnalyzeWriteToTheStandardOutputWhatTheyWriteToAFile)
{
    const std::vector<std::string> graph = {"graph", "--set", "band1.boost=40"};
    const std::vector<std::string> analyze = {"analyze", "--points", "64", "--set", "band1.boost=40"};
    for (const auto& [command, kind] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {graph, "png"}, {graph, "svg"}, {graph, "json"}, {analyze, "png"},
             {analyze, "svg"}, {analyze, "csv"}, {analyze, "json"}}) {
        const std::string what = command[0] + " --as " + kind;
        std::vector<std::string> args = command;
        args.push_back("out." + kind);
        RunResult r = vthost(args);
        ASSERT_EQ(r.exitCode, 0) << what << "\n" << r.out << r.err;
        const std::vector<unsigned char> expected = fileBytes(file("out." + kind));
        // Two empty outputs would compare equal below, so an empty file must stop the test here.
        ASSERT_FALSE(expected.empty()) << what;

        // back() is OUT only until --as is appended, so OUT is replaced first.
        args.back() = "-";
        args.insert(args.end(), {"--as", kind});
        r = vthost(args);
        EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.err;
        EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == expected) << what;
        EXPECT_NE(r.err.find("the standard output\n"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("vthost "), std::string::npos) << what << ": " << r.err;
        std::filesystem::remove(file("out." + kind));
    }
}

// These refusals rest on the arguments alone: the last row names an in.wav that was never made.
// Extensions are compared without regard to case, out.CSV counting as .csv, and each verb has its
// own list of kinds, with csv allowed for analyze but not for graph.
TEST_F(RenderCli, AsRefusesAStandardOutputWithoutItAndAnExtensionThatContradictsIt)
{
    const struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"graph", "-"}, "vthost graph: error: -: the standard output needs --as to say what to write"},
        {{"analyze", "-"}, "vthost analyze: error: -: the standard output needs --as to say what to write"},
        {{"graph", "out.svg", "--as", "png"}, "vthost graph: error: out.svg: --as png contradicts the extension .svg"},
        {{"analyze", "out.CSV", "--as", "json"}, "error: out.CSV: --as json contradicts the extension .csv"},
        {{"graph", "-", "--as", "csv"}, "vthost graph: error: --as needs one of png|svg|json"},
        {{"analyze", "-", "--as", "png|svg"}, "vthost analyze: error: --as needs one of png|svg|csv|json"},
        {{"analyze", "--spectrogram", "in.wav", "s.png", "--as", "csv"}, "no OUT is given"},
    };
    for (const Case& c : cases) {
        const RunResult r = vthost(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[1] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(filesIn(dir).empty()) << c.args[1];
    }
}

}  // namespace
}  // namespace rendertest
