// The command line of vthost render, parsed without opening anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vthost/verbs/RenderOptions.h"

namespace {

using vthost::ProgressDisplay;
using vthost::RenderOptions;
using vthost::SampleType;

// A refused command line is a non-fatal failure that prints the parser's error text. The options
// are returned even then, so the caller's own checks still run on whatever was filled in.
RenderOptions parsed(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::string error;
    EXPECT_TRUE(vthost::parseRenderOptions(args, options, error)) << error;
    return options;
}

TEST(RenderOptions, DefaultsAndPositionalArguments)
{
    // With two positional arguments the plug-in stays empty and both names go to IN and OUT. Span
    // and format stay unset instead of holding a default value.
    const RenderOptions two = parsed({"in.wav", "out.wav"});
    EXPECT_EQ(two.plugin, "");
    EXPECT_EQ(two.input, "in.wav");
    EXPECT_EQ(two.output, "out.wav");
    EXPECT_EQ(two.quality, 1);
    EXPECT_FALSE(two.spanSeconds.has_value());
    EXPECT_EQ(two.chunkFrames, vthost::kDefaultChunkFrames);
    EXPECT_FALSE(two.format.has_value());
    EXPECT_EQ(two.progress, ProgressDisplay::Auto);
    EXPECT_TRUE(two.params.empty());
    EXPECT_FALSE(two.help);

    // Options are mixed in between the positional arguments here. Their values "0" and "0.5" have
    // to be consumed with them, or five positional arguments would remain where at most three are
    // accepted.
    const RenderOptions three = parsed({"--quality", "0", "Tonvane.so", "in.wav", "--span", "0.5", "out.flac"});
    EXPECT_EQ(three.plugin, "Tonvane.so");
    EXPECT_EQ(three.input, "in.wav");
    EXPECT_EQ(three.output, "out.flac");

    // After "--" a name that starts with '-' is a file.
    const RenderOptions dashed = parsed({"--", "-in.wav", "--out.wav"});
    EXPECT_EQ(dashed.input, "-in.wav");
    EXPECT_EQ(dashed.output, "--out.wav");
}

TEST(RenderOptions, HelpNeedsNothingElse)
{
    EXPECT_TRUE(parsed({"--help"}).help);
    // Help wins although OUT is missing and an unknown option follows -h; without -h, --frobnicate
    // is refused, as RefusesWhatIsWrong checks.
    EXPECT_TRUE(parsed({"in.wav", "-h", "--frobnicate"}).help);
}

struct GoodCase {
    std::vector<std::string> options;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*expect)(const RenderOptions&);
};

TEST(RenderOptions, ReadsEveryOption)
{
    // Values are given both as the next argument and after '='. A next argument that starts with
    // '-', as in --quality -1, is still taken as the value. When an option is repeated or two
    // exclude each other, the later one wins: --quality 0 then --quality -1 gives -1.
    const GoodCase cases[] = {
        {{"--quality", "-1"}, [](const RenderOptions& o) { EXPECT_EQ(o.quality, -1); }},
        {{"--quality=0"}, [](const RenderOptions& o) { EXPECT_EQ(o.quality, 0); }},
        {{"--quality", "1"}, [](const RenderOptions& o) { EXPECT_EQ(o.quality, 1); }},
        {{"--span", "0.25"}, [](const RenderOptions& o) { EXPECT_EQ(o.spanSeconds, 0.25); }},
        {{"--span=2"}, [](const RenderOptions& o) { EXPECT_EQ(o.spanSeconds, 2.0); }},
        {{"--chunk", "1"}, [](const RenderOptions& o) { EXPECT_EQ(o.chunkFrames, 1); }},
        {{"--chunk=2147483647"}, [](const RenderOptions& o) { EXPECT_EQ(o.chunkFrames, 2147483647); }},
        {{"--format", "f32"}, [](const RenderOptions& o) { EXPECT_EQ(o.format, SampleType::Float32); }},
        {{"--format", "s16"}, [](const RenderOptions& o) { EXPECT_EQ(o.format, SampleType::Int16); }},
        {{"--format=s8"}, [](const RenderOptions& o) { EXPECT_EQ(o.format, SampleType::Int8); }},
        {{"--progress"}, [](const RenderOptions& o) { EXPECT_EQ(o.progress, ProgressDisplay::Always); }},
        {{"--no-progress"}, [](const RenderOptions& o) { EXPECT_EQ(o.progress, ProgressDisplay::Never); }},
        {{"--progress", "--no-progress"}, [](const RenderOptions& o) { EXPECT_EQ(o.progress, ProgressDisplay::Never); }},
        {{"--quality", "0", "--quality", "-1"}, [](const RenderOptions& o) { EXPECT_EQ(o.quality, -1); }},
        {{"--set", "band2.enabled=on", "--key", "band2.frequency=0:500,10:8000"},
         [](const RenderOptions& o) {
             // This ASSERT leaves only the lambda, which is enough to keep the indexing below
             // within bounds. The settings come in command-line order, so the keyed parameter is
             // second, with one keyframe each for 0:500 and 10:8000.
             ASSERT_EQ(o.params.settings().size(), 2u);
             EXPECT_EQ(o.params.settings()[0].index, 6);
             EXPECT_EQ(o.params.settings()[1].keyframes.size(), 2u);
         }},
    };
    for (const GoodCase& c : cases) {
        std::vector<std::string> args = {"in.wav", "out.wav"};
        // The options go between the two names, giving for example in.wav --quality -1 out.wav. A
        // parser that took too few or too many arguments for an option would then get OUT wrong,
        // which the checks below catch.
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        RenderOptions options;
        std::string error;
        ASSERT_TRUE(vthost::parseRenderOptions(args, options, error)) << c.options[0] << ": " << error;
        EXPECT_EQ(options.input, "in.wav") << c.options[0];
        EXPECT_EQ(options.output, "out.wav") << c.options[0];
        c.expect(options);
    }
}

struct BadCase {
    std::vector<std::string> args;
    // Only a part of the error text need be given, so later rows for the same option stop at "must
    // be".
    const char* message;
};

TEST(RenderOptions, RefusesWhatIsWrong)
{
    // Numeric rows sit just outside the accepted range where there is one: 2147483648 is one more
    // than the largest chunk. Unlike a repeated --quality, two different values for one parameter
    // are an error that names both settings.
    const BadCase cases[] = {
        {{}, "expected [PLUGIN] IN OUT"},
        {{"in.wav"}, "expected [PLUGIN] IN OUT"},
        {{"p.so", "in.wav", "out.wav", "more.wav"}, "too many arguments"},
        {{"in.wav", "out.wav", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"in.wav", "out.wav", "-q"}, "unknown option \"-q\""},
        {{"in.wav", "out.wav", "--quality"}, "--quality needs a value"},
        {{"in.wav", "out.wav", "--quality", "2"}, "--quality 2: must be -1 (pass-through), 0 (draft) or 1 (best)"},
        {{"in.wav", "out.wav", "--quality", "-2"}, "--quality -2: must be"},
        {{"in.wav", "out.wav", "--quality", "0.5"}, "--quality 0.5: must be"},
        {{"in.wav", "out.wav", "--quality", "best"}, "--quality best: must be"},
        {{"in.wav", "out.wav", "--span", "0"}, "--span 0: must be a number of seconds above 0"},
        {{"in.wav", "out.wav", "--span", "-1"}, "--span -1: must be"},
        {{"in.wav", "out.wav", "--span", "inf"}, "--span inf: must be"},
        {{"in.wav", "out.wav", "--span", "1s"}, "--span 1s: must be"},
        {{"in.wav", "out.wav", "--span"}, "--span needs a value"},
        {{"in.wav", "out.wav", "--chunk", "0"}, "--chunk 0: must be a whole number of frames from 1 to 2147483647"},
        {{"in.wav", "out.wav", "--chunk", "2147483648"}, "--chunk 2147483648: must be"},
        {{"in.wav", "out.wav", "--chunk", "1.5"}, "--chunk 1.5: must be"},
        {{"in.wav", "out.wav", "--chunk", "-5"}, "--chunk -5: must be"},
        {{"in.wav", "out.wav", "--format", "s24"}, "--format s24: must be f32, s16 or s8"},
        {{"in.wav", "out.wav", "--format", "F32"}, "--format F32: must be"},
        {{"in.wav", "out.wav", "--set", "band9.boost=1"}, "unknown parameter \"band9.boost\""},
        {{"in.wav", "out.wav", "--key"}, "--key needs"},
        {{"in.wav", "out.wav", "--set", "band1.boost=5", "--set=band1.boost=-5"},
         "--set band1.boost=-5: contradicts --set band1.boost=5"},
    };
    for (const BadCase& c : cases) {
        RenderOptions options;
        // Fresh for each row, so that a message left by an earlier row cannot satisfy the search
        // below.
        std::string error;
        EXPECT_FALSE(vthost::parseRenderOptions(c.args, options, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << error;
    }
}

TEST(RenderOptions, SpanFramesRoundToTheNearestFrame)
{
    // 0.0333333 s at 44100 Hz is 1469.9985 frames and gives 1470, where truncating would give
    // 1469. A span of 0.6 frames rounds up to 1, while 0.4 rounds to none and gives no value.
    struct Case {
        double seconds;
        double rate;
        // A longer span is cut to this limit and not refused: 100 s would be 4410000 frames but
        // gives 44100. The 1e12 s row far exceeds 32 bits, so the limit has to apply before the
        // result is narrowed to an integer.
        int32_t maxFrames;
        std::optional<int32_t> frames;
    } cases[] = {
        {0.5, 44100.0, 441000, 22050},
        {1.0 / 30.0, 44100.0, 441000, 1470},
        {0.0333333, 44100.0, 441000, 1470},
        {0.05, 48000.0, 441000, 2400},
        {1.0 / 44100.0, 44100.0, 441000, 1},
        {0.6 / 44100.0, 44100.0, 441000, 1},
        {0.4 / 44100.0, 44100.0, 441000, std::nullopt},
        {100.0, 44100.0, 44100, 44100},
        {1e12, 44100.0, 2147483647, 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(vthost::spanFrames(c.seconds, c.rate, c.maxFrames), c.frames) << c.seconds;
}

}  // namespace
