// Every limit of render's and analyze's options, on both sides, through the
// command line as a person gives it. A value the options accept is seen to
// pass them when vthost goes on to the file it cannot find (status 3); a
// value they refuse stops it first with a usage error (status 2) naming
// the option.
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

}  // namespace
}  // namespace rendertest
