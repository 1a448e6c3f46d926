// analyze --spectrogram measures the loudness of its input and of the
// output as render's summary does: render, given the same file and the same
// plan (quality 1, spans of one video frame), is the oracle, line for line
// and, in the JSON, to the last bit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

std::string line(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find(label);
    return at == std::string::npos ? "(no " + label + ")" : out.substr(at, out.find('\n', at) - at);
}

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

TEST_F(RenderCli, SpectrogramLoudnessIsRendersForTheSameInput)
{
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        std::vector<float> samples;
        std::vector<std::string> settings;
    } cases[] = {
        // Moving keyframes: the spans' settings matter, and both plans take them alike.
        {"stereo16.wav", kWav16, 2, 44100, noise(2 * 3 * 44100, 0.2f, 11),
         {"--set", "band2.enabled=on", "--key", "band2.frequency=0:300,3:9000", "--set", "band1.boost=-80"}},
        {"mono-float.wav", kWavFloat, 1, 48000, sine(997.0, 0.7, 2 * 48000, 48000.0), {"--set", "band1.boost=100"}},
        // Shorter than one 400 ms block: no integrated loudness, "-inf" and null alike.
        {"short.wav", kWavFloat, 2, 48000, noise(2 * 4000, 0.5f, 3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFloats(file(c.name), c.format, c.channels, c.rate, c.samples);
        std::vector<std::string> analyze = {"analyze", "response.json", "--points", "8", "--spectrogram", c.name,
                                            "picture.png"};
        std::vector<std::string> render = {"render", c.name, "out.wav", "--quality", "1", "--span",
                                           "0.0333333333333333333", "--report", "report.json"};
        analyze.insert(analyze.end(), c.settings.begin(), c.settings.end());
        render.insert(render.end(), c.settings.begin(), c.settings.end());
        const RunResult a = vthost(analyze);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        const RunResult r = vthost(render);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const char* label : {"Loudness in:  ", "Loudness out: "}) {
            EXPECT_EQ(line(a.out, label), line(r.out, label)) << a.out;
            EXPECT_NE(line(a.out, label).find(" dBTP true peak"), std::string::npos) << a.out;
        }
        const nlohmann::json figures = readJson(file("response.json"))["spectrogram"];
        const nlohmann::json report = readJson(file("report.json"));
        EXPECT_EQ(figures["input_loudness"], report["input"]["loudness"]);
        EXPECT_EQ(figures["output_loudness"], report["output"]["loudness"]);
        EXPECT_EQ(figures["frames"], report["input"]["frames"]);
        EXPECT_EQ(figures["picture"], "picture.png");
    }
}

}  // namespace
}  // namespace rendertest
