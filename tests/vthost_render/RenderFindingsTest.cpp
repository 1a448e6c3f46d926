// What vthost render says when the plug-in breaks host rules: the first
// kListedSpans spans with problems listed, the rest counted in one line and
// in the failure's "and more"; and the host rules, found first, decide the
// status over a write that failed after them.
#include <gtest/gtest.h>

#include "RenderCliSupport.h"
#include "hostsim/RenderDriver.h"

namespace rendertest {
namespace {

constexpr int kSpanFrames = 100;
const std::string kSpan = "0.00226757";  // 100 frames at 44100 Hz

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A plug-in that leaves a sample unwritten in every span, over layers of
// just as many spans as are listed, one more, and five more.
TEST_F(RenderCli, TheFirstSpansWithProblemsAreListedAndTheRestCounted)
{
    constexpr int kListed = hostsim::kListedSpans;
    for (const int spans : {kListed, kListed + 1, kListed + 5}) {
        SCOPED_TRACE(std::to_string(spans) + " spans");
        writeShorts(file("in.wav"), kWav16, 1, 44100, std::vector<short>(std::size_t(spans * kSpanFrames), 1000));
        const RunResult r =
            vthost({"render", FIXTURE_UNWRITTEN, "in.wav", "out.wav", "--quality", "0", "--span", kSpan});
        EXPECT_EQ(r.exitCode, 10) << r.err;
        EXPECT_NE(r.out.find("spans " + std::to_string(spans) + ","), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(r.out, "left 1 samples unwritten"), std::size_t(kListed)) << r.out;
        const int unlisted = spans - kListed;
        const std::string more = "and the same or other problems in " + std::to_string(unlisted) + " more spans";
        EXPECT_EQ(occurrences(r.out, more), unlisted > 0 ? 1u : 0u) << r.out;
        EXPECT_EQ(occurrences(r.out, "more spans"), unlisted > 0 ? 1u : 0u) << r.out;
        EXPECT_NE(r.out.find("Host checks: " + std::to_string(kListed) + " problems\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("the plug-in broke " + std::to_string(kListed) + " host rules" +
                             (unlisted > 0 ? " and more" : "") + " (listed above)"),
                  std::string::npos)
            << r.err;
    }
}

// The output is limited to 16 KiB: the clean plug-in's render fails as the
// write fails (12); the one that breaks a rule in every chunk before that
// write fails for the rules (10).
TEST_F(RenderCli, HostRulesBrokenBeforeAFailedWriteDecideTheStatus)
{
    writeShorts(file("in.wav"), kWav16, 2, 44100, std::vector<short>(2 * 44100, 1000));
    RunSetup limited;
    limited.fileLimit = 16 * 1024;
    const std::vector<std::string> args = {"in.wav", "out.wav", "--chunk", "1000"};
    auto render = [&](const char* fixture) {
        std::vector<std::string> all = {"render", fixture};
        all.insert(all.end(), args.begin(), args.end());
        return runVthost(all, dir, limited);
    };
    const RunResult clean = render(FIXTURE_NONE);
    EXPECT_EQ(clean.exitCode, 12) << clean.err;
    const RunResult broken = render(FIXTURE_UNWRITTEN);
    EXPECT_EQ(broken.exitCode, 10) << broken.err;
    EXPECT_NE(broken.err.find("host rules (listed above)"), std::string::npos) << broken.err;
    EXPECT_EQ(lineCount(broken.err), 1u) << broken.err;
}

}  // namespace
}  // namespace rendertest
