// vthost diff as a CI runs it: the exit status says same or different, the
// report says by how much, where and from where on; the difference file
// holds A - B.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "RenderCliSupport.h"

namespace rendertest {
namespace {

// Runs vthost diff on small generated sound files and checks its exit status, the phrases in its
// report and the difference file. The tests first write their inputs into the fixture's directory,
// then pass bare file names on the command line. Inputs that differ in a known way come from one
// noise sequence with single samples moved by whole 16-bit steps, so the expected levels, frames
// and times can be worked out by hand.
class DiffCli : public RenderCli {
protected:
    // 1000 stereo frames of noise in 16 bits, with changes (sample index, steps added).
    void writeShortNoise(const std::string& name, const std::vector<std::pair<std::size_t, int>>& changes = {},
                         std::size_t frames = 1000)
    {
        std::vector<short> samples(frames * 2);
        const std::vector<float> n = noise(samples.size(), 0.5f, 7);
        // Noise at half of full scale stays near 16384 at most, which leaves room for the steps
        // added below without overflowing a short.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(std::lround(n[i] * 32767.0f));
        // Samples are interleaved, so an index is 2 * frame + channel: 601 is frame 300, right,
        // and 1400 is frame 700, left.
        for (const auto& [at, steps] : changes) samples[at] = short(samples[at] + steps);
        writeShorts(file(name), kWav16, 2, 48000, samples);
    }
};

// Status 0 means the same, or within the tolerance; 1 means different; the higher ones, in the
// second table, are errors. All cases share the files written at the top.
TEST_F(DiffCli, ExitsZeroForTheSameSoundAndOneForAnyDifference)
{
    writeShortNoise("a.wav");
    writeShortNoise("same.wav");
    // Frame 300's right channel one step up; frame 200's left one down, frame 700's three.
    writeShortNoise("changed.wav", {{601, 1}, {400, -1}, {1400, -3}});
    writeShortNoise("short.wav", {}, 999);
    writeFloats(file("float.wav"), kWavFloat, 2, 48000, std::vector<float>(2000, 0.0f));
    // 1000 mono samples are 1000 frames, as many as in a.wav, so the channel count is what stops
    // the comparison; rate.wav likewise departs from a.wav's layout only in its rate.
    writeShorts(file("mono.wav"), kWav16, 1, 48000, std::vector<short>(1000, 0));
    writeShorts(file("rate.wav"), kWav16, 2, 44100, std::vector<short>(2000, 0));
    std::ofstream(file("junk.wav")) << "no sound";
    // Float files that differ in their bytes only (-0 for +0), by a NaN in frame 250's right channel,
    // and 16-bit files that differ by exactly half of full scale.
    writeFloats(file("negzero.wav"), kWavFloat, 2, 48000, std::vector<float>(2000, -0.0f));
    std::vector<float> withNan(2000, 0.0f);
    withNan[501] = std::numeric_limits<float>::quiet_NaN();
    writeFloats(file("nan.wav"), kWavFloat, 2, 48000, withNan);
    std::vector<short> half(2000, 0);
    half[0] = 16384;
    writeShorts(file("half.wav"), kWav16, 2, 48000, half);
    writeShorts(file("silence.wav"), kWav16, 2, 48000, std::vector<short>(2000, 0));
    char halfDb[32];
    // 17 significant digits bring a double back unchanged when it is parsed, so the tolerance is
    // exactly 20 log10(0.5) and the case below tests the boundary itself.
    std::snprintf(halfDb, sizeof halfDb, "%.17g", 20.0 * std::log10(0.5));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    // The newline in "Result: the same\n" matters: without it the phrase would also match "the
    // same within the tolerance". In changed.wav, frame 700 at 48000 Hz is 700 / 48000 = 0.014583
    // s. A tolerance of 0 dBFS excuses neither a missing frame nor a NaN against a number, whose
    // difference counts as infinite, yet a NaN in the same place in both files is no difference.
    const Case cases[] = {
        {{"a.wav", "same.wav"}, 0, {"Compared: 1000 frames", "channel 1: the same", "Result: the same\n"}},
        {{"a.wav", "changed.wav"},
         1,
         // RMS: sqrt((3^2 + 1^2) / 1000) and sqrt(1 / 1000) steps of 2^-15.
         {"channel 1: largest difference -80.8 dBFS (3 units of the last place) at frame 700 (0.014583 s), "
          "RMS -110.3 dBFS, first difference at frame 200 (0.004167 s)",
          "channel 2: largest difference -90.3 dBFS (1 units of the last place) at frame 300 (0.006250 s), "
          "RMS -120.3 dBFS, first difference at frame 300 (0.006250 s)",
          "Result: differ: largest difference -80.8 dBFS"}},
        // 20 log10(3 / 32768) = -80.77: within -80, beyond -81.
        {{"a.wav", "changed.wav", "--tolerance", "-80"}, 0, {"Result: the same within the tolerance"}},
        {{"a.wav", "changed.wav", "--tolerance", "-81"}, 1, {"Result: differ"}},
        {{"a.wav", "short.wav"}, 1, {"Compared: 999 frames", "Result: differ: A has 1000 frames, B 999"}},
        {{"a.wav", "short.wav", "--tolerance", "0"}, 1, {"Result: differ: A has 1000 frames, B 999"}},
        {{"a.wav", "mono.wav"}, 1, {"Result: differ, not compared: A has 2 channels at 48000 Hz, B 1 at 48000 Hz"}},
        {{"a.wav", "rate.wav"}, 1, {"not compared: A has 2 channels at 48000 Hz, B 2 at 44100 Hz"}},
        {{"float.wav", "float.wav"}, 0, {"as 32-bit float", "Result: the same"}},
        {{"float.wav", "negzero.wav"}, 0, {"channel 1: the same", "channel 2: the same", "Result: the same\n"}},
        {{"nan.wav", "nan.wav"}, 0, {"Result: the same\n"}},
        {{"float.wav", "nan.wav"},
         1,
         {"channel 1: the same",
          "channel 2: largest difference inf dBFS (not a number or infinite) at frame 250",
          "Result: differ: largest difference inf dBFS"}},
        {{"float.wav", "nan.wav", "--tolerance", "0"}, 1, {"Result: differ: largest difference inf dBFS"}},
        // A difference of 0.5 is at most 20 log10(0.5) dBFS, the boundary itself included.
        {{"silence.wav", "half.wav", "--tolerance", halfDb}, 0, {"Result: the same within the tolerance"}},
        {{"silence.wav", "half.wav", "--tolerance", "-6.03"}, 1, {"Result: differ: largest difference -6.0 dBFS"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"diff"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
        // A difference is a result and not an error, so nothing goes to the error stream even with
        // status 1.
        EXPECT_EQ(r.err, "");
        for (const std::string& text : c.said) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
    // Status 2 is for a wrong command line, 3 for an input that cannot be read, 11 for an output
    // type that cannot hold the float difference and 12 for an output that cannot be created.
    // Where a.wav is compared with same.wav, the sounds are equal, so the error has to win over
    // the 0 the comparison would give. ./same.wav names an input in another spelling and must
    // still be refused as output.
    const std::pair<std::vector<std::string>, int> errors[] = {
        {{"a.wav"}, 2},
        {{"a.wav", "same.wav", "--tolerance", "low"}, 2},
        {{"a.wav", "same.wav", "--loud"}, 2},
        {{"a.wav", "missing.wav"}, 3},
        {{"junk.wav", "a.wav"}, 3},
        {{"a.wav", "same.wav", "--out", "d.flac"}, 11},
        {{"a.wav", "same.wav", "--out", "./same.wav"}, 2},
        {{"a.wav", "same.wav", "--out", "no/such/folder/d.wav"}, 12},
    };
    for (const auto& [tail, status] : errors) {
        std::vector<std::string> args = {"diff"};
        args.insert(args.end(), tail.begin(), tail.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = vthost(args);
        EXPECT_EQ(r.exitCode, status) << r.out << r.err;
        // rfind with position 0 matches only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("vthost diff: error: ", 0), 0u) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
}

TEST_F(DiffCli, WritesTheDifferenceAMinusBAsFloat)
{
    writeShortNoise("a.wav");
    writeShortNoise("changed.wav", {{601, 1}, {400, -1}, {1400, -3}});
    const RunResult r = vthost({"diff", "a.wav", "changed.wav", "--out", "d.wav"});
    // Writing the difference file does not change the verdict: the status is still 1.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const Sound d = readSound(file("d.wav"));
    EXPECT_EQ(d.format, kWavFloat);
    ASSERT_EQ(d.frames, 1000);
    for (std::size_t i = 0; i < d.floats.size(); ++i) {
        // The signs are the reverse of the changes, since B is subtracted from A: sample 601 was
        // raised by one step in B and gives -1 / 32768, while 1400 was lowered by three and gives
        // 3 / 32768. Multiples of 2^-15 this small are exact in a float, so plain equality holds.
        const float expected = i == 601 ? -1.0f / 32768.0f : i == 400 ? 1.0f / 32768.0f : i == 1400 ? 3.0f / 32768.0f : 0.0f;
        EXPECT_EQ(d.floats[i], expected) << "sample " << i;
    }
}

}  // namespace
}  // namespace rendertest
