// Every limit of render's and analyze's options, on both sides, through the
// command line as a person gives it. A value the options accept is seen to
// pass them when vthost goes on to the file it cannot find (status 3); a
// value they refuse stops it first with a usage error (status 2) naming
// the option. A setting past the range the plug-in declares is a usage
// error too, in every verb that takes one, before anything about the run.
#include <gtest/gtest.h>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

struct Limit {
    std::vector<std::string> options;  // the last one is the option under test
    bool accepted;
};

class OptionLimits : public RenderCli {
protected:
    // command, then each limit's options in turn; missingFile is the file
    // command names that does not exist.
    void expectLimits(const std::vector<std::string>& command, const std::vector<Limit>& limits,
                      const std::string& missingFile)
    {
        for (const Limit& limit : limits) {
            std::vector<std::string> args = command;
            args.insert(args.end(), limit.options.begin(), limit.options.end());
            std::string shown;
            for (const std::string& a : limit.options) shown += " " + a;
            SCOPED_TRACE(shown);
            const RunResult r = vthost(args);
            if (limit.accepted) {
                EXPECT_EQ(r.exitCode, 3) << r.err;
                EXPECT_NE(r.err.find(missingFile), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.exitCode, 2) << r.err;
                EXPECT_EQ(r.err.rfind("vthost " + command[0] + ": error: ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find(limit.options[limit.options.size() - 2]), std::string::npos) << r.err;
                EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            }
        }
    }
};

TEST_F(OptionLimits, RenderTakesEveryValueUpToItsLimitsAndNoneBeyond)
{
    expectLimits({"render", "no-such-input.wav", "out.wav"}, {
        {{"--quality", "-1"}, true},
        {{"--quality", "1"}, true},
        {{"--quality", "-2"}, false},
        {{"--quality", "2"}, false},
        {{"--chunk", "1"}, true},
        {{"--chunk", "2147483647"}, true},
        {{"--chunk", "0"}, false},
        {{"--chunk", "2147483648"}, false},
        {{"--span", "1e-300"}, true},
        {{"--span", "0"}, false},
        {{"--span", "-1e-300"}, false},
    }, "no-such-input.wav");
}

TEST_F(OptionLimits, AnalyzeTakesEveryValueUpToItsLimitsAndNoneBeyond)
{
    // The defaults: 48000 Hz, so at most 24000 Hz; 10 Hz at the bottom.
    expectLimits({"analyze", "no-such-plugin.so", "out.csv"}, {
        {{"--rate", "1000"}, true},
        {{"--rate", "768000"}, true},
        {{"--rate", "999.999"}, false},
        {{"--rate", "768000.001"}, false},
        {{"--points", "2"}, true},
        {{"--points", "100000"}, true},
        {{"--points", "1"}, false},
        {{"--points", "100001"}, false},
        {{"--fmin", "1e-300"}, true},
        {{"--fmin", "23999.999"}, true},
        {{"--fmin", "0"}, false},
        {{"--fmin", "24000"}, false},
        {{"--fmax", "24000"}, true},
        {{"--fmax", "10.001"}, true},
        {{"--fmax", "24000.001"}, false},
        {{"--fmax", "10"}, false},
        {{"--fmax", "0"}, false},
        {{"--rate", "96000", "--fmax", "48000"}, true},
        {{"--rate", "96000", "--fmax", "48000.001"}, false},
        {{"--at", "0"}, true},
        {{"--at", "-1e-300"}, false},
    }, "no-such-plugin.so");
}

// The plug-in's declarations are known once it is loaded, and every verb
// holds --set and --key against them before it prints anything: nothing
// on the standard output, one error line pointing to the verb's help.
TEST_F(RenderCli, ASettingBeyondTheDeclaredRangeIsABadCommandLineInEveryVerb)
{
    writeFloats(file("in.wav"), kWav16, 2, 44100, noise(2 * 4410, 0.5f, 61));
    const std::string set = "--set band2.boost=900: 900 is out of range -100 .. 100";
    const std::string key = "--key band2.boost=0:1,0.05:900: 900 is out of range -100 .. 100 (keyframe at 0.05 s)";
    struct Case {
        std::vector<std::string> args;
        const char* output;
        std::string message;
    } cases[] = {
        {{"render", "in.wav", "out.wav", "--set", "band2.boost=900"}, "out.wav", set},
        {{"render", "in.wav", "-", "--set", "band2.boost=900"}, "", set},
        {{"render", "in.wav", "out.wav", "--key", "band2.boost=0:1,0.05:900"}, "out.wav", key},
        {{"analyze", "out.csv", "--set", "band2.boost=900"}, "out.csv", set},
        {{"analyze", "--spectrogram", "in.wav", "out.png", "--set", "band2.boost=900"}, "out.png", set},
        {{"analyze", "--spectrogram", "in.wav", "out.png", "--key", "band2.boost=0:1,0.05:900"}, "out.png", key},
        {{"graph", "out.svg", "--set", "band2.boost=900"}, "out.svg", set},
    };
    for (const Case& c : cases) {
        const std::string& verb = c.args.front();
        SCOPED_TRACE(verb + " " + c.args[1]);
        const RunResult r = vthost(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vthost " + verb + ": error: " + c.message + " (try vthost " + verb + " --help)\n");
        if (*c.output != '\0') {
            EXPECT_FALSE(std::filesystem::exists(file(c.output)));
        }
    }
}

}  // namespace
}  // namespace rendertest
