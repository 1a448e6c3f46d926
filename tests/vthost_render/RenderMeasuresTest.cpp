// What vthost render measures as the sound streams: samples not finite in
// the input and the output, and the loudness of both.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// One NaN in channel 1 of a float input spreads through the effect's
// filters; the levels line counts each channel's, --strict refuses it.
TEST_F(RenderCli, SamplesNotFiniteAreCountedAndStrictRefusesThem)
{
    std::vector<float> in = noise(2 * 20000, 0.5f, 9);
    in[2 * 5000] = std::numeric_limits<float>::quiet_NaN();
    writeFloats(file("nan.wav"), kWavFloat, 2, 44100, in);

    const RunResult r = render({"nan.wav", "out.wav"});
    EXPECT_NE(r.out.find("Input: 1 sample not finite (NaN or infinite)\n"), std::string::npos) << r.out;
    const Sound out = readSound(file("out.wav"));
    int64_t notFinite[2] = {0, 0};
    for (std::size_t i = 0; i < out.floats.size(); ++i) notFinite[i % 2] += std::isfinite(out.floats[i]) ? 0 : 1;
    EXPECT_GT(notFinite[0], 1);
    EXPECT_EQ(notFinite[1], 0);
    const std::size_t levels = r.out.find("Levels: ");
    ASSERT_NE(levels, std::string::npos) << r.out;
    const std::string line = r.out.substr(levels, r.out.find('\n', levels) - levels);
    EXPECT_NE(line.find(", none beyond +-1.0, " + std::to_string(notFinite[0]) + " not finite (NaN or infinite); channel 2"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("not finite", line.find("channel 2")), std::string::npos) << line;

    const RunResult strict = vthost({"render", "nan.wav", "strict.wav", "--strict"});
    EXPECT_EQ(strict.exitCode, 3) << strict.out << strict.err;
    EXPECT_EQ(strict.err, "vthost render: error: nan.wav: samples not finite (NaN or infinite) in the input: 1 "
                          "(--strict); strict.wav not written\n");
    EXPECT_FALSE(std::filesystem::exists(file("strict.wav")));
}

// Passed through, the output's loudness is the input's; boosted, louder.
TEST_F(RenderCli, TheSummaryGivesTheLoudnessOfInputAndOutput)
{
    writeFloats(file("in.wav"), kWavFloat, 2, 48000, noise(2 * 5 * 48000, 0.1f, 4));
    const auto loudness = [](const std::string& out, const std::string& label) {
        const std::size_t at = out.find(label);
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string() : out.substr(at + label.size(), out.find('\n', at) - at - label.size());
    };
    RunResult r = render({"in.wav", "out.wav", "--quality", "-1"});
    const std::string in = loudness(r.out, "Loudness in:  ");
    EXPECT_NE(in.find(" LUFS integrated, "), std::string::npos) << in;
    EXPECT_NE(in.find(" dBTP true peak"), std::string::npos) << in;
    EXPECT_EQ(loudness(r.out, "Loudness out: "), in);
    // Spans that read back before their start measure each input frame once.
    r = render({"in.wav", "out.wav", "--quality", "0", "--span", "0.3", "--chunk", "1000"});
    EXPECT_EQ(loudness(r.out, "Loudness in:  "), in);

    r = render({"in.wav", "out.wav", "--set", "band1.boost=100", "--set", "band1.frequency=2000"});
    EXPECT_EQ(loudness(r.out, "Loudness in:  "), in);
    const double before = std::strtod(in.c_str(), nullptr);
    const double after = std::strtod(loudness(r.out, "Loudness out: ").c_str(), nullptr);
    EXPECT_GT(after, before + 1.0) << r.out;
}

}  // namespace
}  // namespace rendertest
