// What vthost render measures as the sound streams: samples not finite in
// the input and the output, and the loudness of both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// One NaN in channel 1 of a float input spreads through the effect's
// filters; the levels line counts each channel's, --strict refuses it.
TEST_F(RenderCli, SamplesNotFiniteAreCountedAndStrictRefusesThem)
{
    // Interleaved stereo, 20000 frames: channel c of frame f sits at index 2 * f + c, counting c
    // from 0.
    std::vector<float> in = noise(2 * 20000, 0.5f, 9);
    // Index 10000 is even, so the one NaN lands in the first channel, at frame 5000; an odd index
    // would put it in the second.
    in[2 * 5000] = std::numeric_limits<float>::quiet_NaN();
    writeFloats(file("nan.wav"), kWavFloat, 2, 44100, in);

    const RunResult r = render({"nan.wav", "out.wav"});
    EXPECT_NE(r.out.find("Input: 1 sample not finite (NaN or infinite)\n"), std::string::npos) << r.out;
    const Sound out = readSound(file("out.wav"));
    int64_t notFinite[2] = {0, 0};
    // i % 2 is the channel, as the samples alternate between the two.
    for (std::size_t i = 0; i < out.floats.size(); ++i) notFinite[i % 2] += std::isfinite(out.floats[i]) ? 0 : 1;
    // More than the one sample put in, as a filter that feeds its own output back keeps a NaN once
    // it has one. The other channel stays at 0 only if the channels share no filter state.
    EXPECT_GT(notFinite[0], 1);
    EXPECT_EQ(notFinite[1], 0);
    const std::size_t levels = r.out.find("Levels: ");
    ASSERT_NE(levels, std::string::npos) << r.out;
    // Cuts out the levels line alone, so that the searches below can't match text elsewhere in the
    // summary.
    const std::string line = r.out.substr(levels, r.out.find('\n', levels) - levels);
    // The text runs on to "; channel 2", which ties the count to the first channel's part of the
    // line.
    EXPECT_NE(line.find(", none beyond +-1.0, " + std::to_string(notFinite[0]) + " not finite (NaN or infinite); channel 2"),
              std::string::npos)
        << line;
    // The search starts at "channel 2" because the first channel's part does hold "not finite".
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
    // Returns the rest of the line after the label, or an empty string when the label is missing.
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string.
    const auto loudness = [](const std::string& out, const std::string& label) {
        const std::size_t at = out.find(label);
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string() : out.substr(at + label.size(), out.find('\n', at) - at - label.size());
    };
    RunResult r = render({"in.wav", "out.wav", "--quality", "-1"});
    const std::string in = loudness(r.out, "Loudness in:  ");
    EXPECT_NE(in.find(" LUFS integrated, "), std::string::npos) << in;
    EXPECT_NE(in.find(" dBTP true peak"), std::string::npos) << in;
    // Compared as printed text, so both the integrated loudness and the true peak have to agree to
    // the digits shown.
    EXPECT_EQ(loudness(r.out, "Loudness out: "), in);
    // Spans that read back before their start measure each input frame once.
    r = render({"in.wav", "out.wav", "--quality", "0", "--span", "0.3", "--chunk", "1000"});
    EXPECT_EQ(loudness(r.out, "Loudness in:  "), in);

    r = render({"in.wav", "out.wav", "--set", "band1.boost=100", "--set", "band1.frequency=2000"});
    EXPECT_EQ(loudness(r.out, "Loudness in:  "), in);
    // strtod reads the number the text begins with and stops at " LUFS".
    const double before = std::strtod(in.c_str(), nullptr);
    const double after = std::strtod(loudness(r.out, "Loudness out: ").c_str(), nullptr);
    // A margin of a whole unit, so that a difference from rounding alone can't pass for the boost.
    EXPECT_GT(after, before + 1.0) << r.out;
}

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    // With exceptions off, a missing or malformed file gives a discarded value instead of
    // throwing; callers check is_discarded() before they index it.
    return nlohmann::json::parse(in, nullptr, false);
}

// --report writes what the summary says as JSON, for a render that failed too.
TEST_F(RenderCli, TheReportIsTheSummaryAsJson)
{
    writeFloats(file("in.wav"), kWav16, 2, 44100, noise(2 * 30000, 0.3f, 6));
    const RunResult r = render({"in.wav", "out.wav", "--report", "report.json", "--span", "0.25"});
    const nlohmann::json report = readJson(file("report.json"));
    ASSERT_FALSE(report.is_discarded()) << "report.json is no JSON";
    EXPECT_EQ(report["input"]["container"], "WAV");
    EXPECT_EQ(report["input"]["frames"], 30000);
    EXPECT_EQ(report["input"]["sample_rate"], 44100);
    EXPECT_EQ(report["output"]["encoding"], "Signed 16 bit PCM");
    EXPECT_EQ(report["output"]["lossy"], false);
    EXPECT_EQ(report["render"]["sample_type"], "s16");
    EXPECT_EQ(report["render"]["frames_written"], 30000);
    // 0.25 s x 44100 Hz = 11025 frames.
    EXPECT_EQ(report["render"]["span_frames"], 11025);
    // ASSERT, because the next line indexes the second channel, and a const json array isn't
    // checked for range.
    ASSERT_EQ(report["output"]["levels"].size(), 2u);
    EXPECT_EQ(report["output"]["levels"][1]["not_finite"], 0);
    EXPECT_EQ(report["result"]["exit_status"], 0);
    EXPECT_EQ(report["result"]["written"], true);
    EXPECT_TRUE(report["result"]["error"].is_null());
    // The figures printed, to their one decimal.
    const std::size_t at = r.out.find("Loudness out: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 14 is the length of "Loudness out: ", so strtod starts at the number. Rounding to one
    // decimal moves a value by at most 0.05.
    EXPECT_NEAR(report["output"]["loudness"]["integrated_lufs"].get<double>(), std::strtod(r.out.c_str() + at + 14, nullptr),
                0.05);

    const RunResult failed = vthost({"render", FIXTURE_FAILS, "in.wav", "out2.wav", "--report", "failed.json"});
    EXPECT_EQ(failed.exitCode, 9) << failed.err;
    const nlohmann::json failure = readJson(file("failed.json"));
    ASSERT_FALSE(failure.is_discarded());
    EXPECT_EQ(failure["result"]["exit_status"], 9);
    EXPECT_EQ(failure["result"]["written"], false);
    EXPECT_NE(failure["result"]["error"].get<std::string>().find("returned 514"), std::string::npos) << failure;
    // A failed render has its loudness as null, not as a number that could be taken for a
    // measurement.
    EXPECT_TRUE(failure["output"]["loudness"].is_null());

    // The report path is the render's own input; the refusal is a usage error, status 2.
    const RunResult same = vthost({"render", "in.wav", "out.wav", "--report", "in.wav"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(same.err, "vthost render: error: in.wav: --report names in.wav, which it would overwrite\n");
}

// A lossy OUT takes the encoder's quality; any other refuses it.
TEST_F(RenderCli, TheEncodersQualityIsForALossyOutputOnly)
{
    writeFloats(file("in.wav"), kWavFloat, 2, 44100, noise(2 * 44100, 0.3f, 8));
    const RunResult low = render({"in.wav", "low.ogg", "--encoder-quality", "0.1"});
    EXPECT_NE(low.out.find("lossy: Ogg Vorbis at encoder quality 0.10, the samples are not kept exactly"),
              std::string::npos)
        << low.out;
    render({"in.wav", "high.ogg", "--encoder-quality", "0.9"});
    // The same input at both qualities: a file more than twice as large shows that the option
    // reaches the encoder and isn't merely printed.
    EXPECT_LT(std::filesystem::file_size(file("low.ogg")) * 2, std::filesystem::file_size(file("high.ogg")));

    // Two ways to be refused: a value accepted elsewhere but for a WAV output, and a lossy output
    // with a value out of range.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"in.wav", "out.wav", "--encoder-quality", "0.5"}, "--encoder-quality is for a lossy OUT (.ogg, .oga, .opus, .mp3), not WAV"},
        {{"in.wav", "out.mp3", "--encoder-quality", "1.5"}, "--encoder-quality 1.5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Just the one error line, with no usage text or second message after it.
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
}

}  // namespace
}  // namespace rendertest
