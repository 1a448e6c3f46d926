// Every verb that runs the effect runs one session: the same commands in the
// same order, the settings given to the instance at the same point. The
// fixture refuses SequenceSetup when band 2 is on in the list it is sent
// with, so a verb that gave the settings later would get past it.
#include <gtest/gtest.h>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

TEST_F(RenderCli, EveryVerbGivesTheSettingsBeforeSequenceSetup)
{
    writeShorts(file("in.wav"), kWav16, 1, 44100, std::vector<short>(4410, 1000));
    const std::vector<std::vector<std::string>> runs = {
        {"render", FIXTURE_REFUSES_SWITCHED_ON, "in.wav", "out.wav", "--set", "band2.enabled=on"},
        {"analyze", FIXTURE_REFUSES_SWITCHED_ON, "out.csv", "--set", "band2.enabled=on"},
        {"graph", FIXTURE_REFUSES_SWITCHED_ON, "out.svg", "--set", "band2.enabled=on"},
        // The demo switches band 2 on itself.
        {"demo", FIXTURE_REFUSES_SWITCHED_ON, "--out", "demo"},
    };
    for (const std::vector<std::string>& args : runs) {
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 9) << args[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("SequenceSetup returned 514"), std::string::npos) << args[0] << ": " << r.err;
    }
    // With band 2 off the same fixture passes SequenceSetup in every verb.
    EXPECT_EQ(vthost({"render", FIXTURE_REFUSES_SWITCHED_ON, "in.wav", "out.wav"}).exitCode, 0);
    EXPECT_EQ(vthost({"graph", FIXTURE_REFUSES_SWITCHED_ON, "out.svg"}).exitCode, 0);
}

}  // namespace
}  // namespace rendertest
