// The command line of vthost analyze: what it accepts, and a one-line
// reason for each thing it refuses, before anything is opened.
#include <gtest/gtest.h>

#include "vthost/analyze/AnalyzeOptions.h"

namespace {

using vthost::analyze::AnalyzeOptions;
using vthost::analyze::OutputKind;
using vthost::analyze::parseAnalyzeOptions;

// Feeds argument lists to parseAnalyzeOptions and checks the filled AnalyzeOptions or the error
// text. The first test covers defaults, both ways of writing a value, and how the meaning of a
// lone file name depends on the other options. The second walks a table of refusals, and the last
// shows that help lifts the need for an output file. The parser gets plain strings and the named
// files need not exist.
TEST(AnalyzeOptions, DefaultsAndValues)
{
    AnalyzeOptions o;
    std::string error;
    ASSERT_TRUE(parseAnalyzeOptions({"out.CSV"}, o, error)) << error;
    EXPECT_EQ(o.output, "out.CSV");
    // The extension is matched without regard to case, while the path itself keeps its capitals.
    EXPECT_EQ(o.kind, OutputKind::Csv);
    EXPECT_EQ(o.plugin, "");
    EXPECT_EQ(o.request.sampleRate, 48000.0);
    EXPECT_EQ(o.request.points, 512u);
    EXPECT_EQ(o.request.fmin, 10.0);
    // With no --fmax the upper limit follows the rate: 48000 / 2 = 24000.
    EXPECT_EQ(vthost::analyze::upperFrequency(o.request), 24000.0);
    EXPECT_FALSE(o.request.panelCurves);
    EXPECT_FALSE(o.groupDelayPanel);

    AnalyzeOptions p;
    ASSERT_TRUE(parseAnalyzeOptions({"fx.so", "r.svg", "--rate=96000", "--points", "64", "--fmin", "20",
                                     "--fmax=40000", "--at", "2.5", "--set", "band2.enabled=on",
                                     "--overlay-panel", "--group-delay", "--spectrogram", "in.wav", "s.png"},
                                    p, error))
        << error;
    // Of two plain file names the first is the plug-in and the second the output; a lone one, as
    // in the first case, is the output.
    EXPECT_EQ(p.plugin, "fx.so");
    EXPECT_EQ(p.kind, OutputKind::Svg);
    EXPECT_EQ(p.request.sampleRate, 96000.0);
    EXPECT_EQ(p.request.points, 64u);
    EXPECT_EQ(p.request.fmin, 20.0);
    EXPECT_EQ(p.request.fmax, 40000.0);
    EXPECT_EQ(p.request.atSeconds, 2.5);
    EXPECT_TRUE(p.request.panelCurves);
    EXPECT_TRUE(p.groupDelayPanel);
    EXPECT_EQ(p.request.params.settings().size(), 1u);
    EXPECT_EQ(p.spectrogramInput, "in.wav");
    EXPECT_EQ(p.spectrogramOutput, "s.png");

    // A spectrogram alone, with or without a plug-in.
    AnalyzeOptions s;
    ASSERT_TRUE(parseAnalyzeOptions({"fx.so", "--spectrogram", "in.wav", "s.png"}, s, error)) << error;
    // Here the lone name is the plug-in, since --spectrogram has taken the two names after it and
    // supplies an output of its own.
    EXPECT_EQ(s.plugin, "fx.so");
    EXPECT_EQ(s.output, "");

    // A comparison alone, with its tolerances.
    AnalyzeOptions c;
    ASSERT_TRUE(parseAnalyzeOptions({"fx.so", "--compare", "golden.json", "--tolerance-db=0.1", "--tolerance-deg", "2"},
                                    c, error))
        << error;
    EXPECT_EQ(c.plugin, "fx.so");
    EXPECT_EQ(c.output, "");
    EXPECT_EQ(c.compare, "golden.json");
    EXPECT_EQ(c.tolerance.magnitudeDb, 0.1);
    EXPECT_EQ(c.tolerance.phaseDegrees, 2.0);
    // The first parse had no comparison options, so it still shows the defaults.
    EXPECT_EQ(o.compare, "");
    EXPECT_EQ(o.tolerance.magnitudeDb, 0.01);
    EXPECT_EQ(o.tolerance.phaseDegrees, 0.5);
}

TEST(AnalyzeOptions, RefusedWithAReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Each reason is a fragment of the expected message. Limits are checked after defaults are
    // filled in: --fmin 30000 alone is refused against 24000, half the default rate, and the
    // message names that figure although no --fmax was given.
    const Case cases[] = {
        {{}, "no output file given"},
        {{"out.txt"}, "extension must be .png, .svg, .csv or .json"},
        {{"a.so", "b.so", "out.csv"}, "expected [PLUGIN] OUT, not 3 files"},
        {{"out.csv", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"out.csv", "--rate", "0"}, "--rate needs a sample rate"},
        {{"out.csv", "--rate", "fast"}, "--rate needs a sample rate"},
        {{"out.csv", "--rate"}, "--rate needs a sample rate"},
        {{"out.csv", "--rate", "1e9"}, "--rate needs a sample rate"},
        {{"out.csv", "--points", "1"}, "--points needs a whole number from 2"},
        {{"out.csv", "--points", "2.5"}, "--points needs a whole number"},
        {{"out.csv", "--fmin", "-1"}, "--fmin needs a frequency above 0 Hz"},
        {{"out.csv", "--fmax", "nan"}, "--fmax needs a frequency above 0 Hz"},
        {{"out.csv", "--fmin", "1000", "--fmax", "1000"}, "--fmin 1000 must lie below --fmax 1000 Hz"},
        {{"out.csv", "--fmin", "30000"}, "--fmin 30000 must lie below --fmax 24000 Hz"},
        {{"out.csv", "--fmax", "30000"}, "--fmax 30000 is above half the rate (24000 Hz)"},
        {{"out.csv", "--at", "-1"}, "--at needs a number of seconds from 0, the layer's start"},
        {{"out.csv", "--set", "band4.boost=1"}, "unknown parameter \"band4.boost\""},
        {{"--spectrogram", "in.wav"}, "--spectrogram needs IN and OUT.png"},
        {{"--spectrogram", "in.wav", "s.csv"}, "a spectrogram is written as .png or .svg"},
        {{"out.csv", "--compare"}, "--compare needs REF"},
        {{"out.csv", "--tolerance-db", "-0.1"}, "--tolerance-db needs a level of 0 dB or more"},
        {{"out.csv", "--tolerance-deg", "inf"}, "--tolerance-deg needs an angle of 0 degrees or more"},
    };
    for (const Case& c : cases) {
        // A fresh object and message for each case keep an earlier refusal from satisfying a later
        // check.
        AnalyzeOptions o;
        std::string error;
        EXPECT_FALSE(parseAnalyzeOptions(c.args, o, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
    }
}

TEST(AnalyzeOptions, HelpNeedsNothingElse)
{
    AnalyzeOptions h;
    std::string error;
    // The empty argument list is refused for want of an output file, so --help must be accepted
    // before that rule applies.
    ASSERT_TRUE(parseAnalyzeOptions({"--help"}, h, error)) << error;
    EXPECT_TRUE(h.help);
}

}  // namespace
