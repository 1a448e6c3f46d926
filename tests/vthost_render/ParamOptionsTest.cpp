// The --set and --key options: their syntax, the ranges and kinds of the
// parameters the effect really declares, and what they do to an instance's
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/HostInterface.h"
#include "params/ParamLayout.h"
#include "testkit/EffectInstance.h"
#include "vthost/cli/ParamOptions.h"
#include "vthost/cli/SharedOptions.h"

namespace {

using vthost::ParamOptions;

// Takes --set and --key texts through the steps of ParamOptions: add(), directly or through a
// CommandLine, turns a text into a setting, check() holds the settings to the effect's
// declarations, and apply() puts them into a ParamSet. The syntax tests stop after the first step
// and need no effect; the DeclaredParams tests start one to get its real declarations and
// parameters. Parsing knows nothing of ranges, so an out-of-range number is Taken by parse and
// refused only by check().
enum class OptionMatch { Taken, Bad };

// Parses the options the way a verb meets them: the arguments as written,
// on a command line that takes --set and --key.
OptionMatch parse(ParamOptions& options, const std::vector<std::string>& args, std::string& error,
                  std::vector<std::string>* files = nullptr)
{
    vthost::CommandLine line("test", "vthost test [options]");
    vthost::addParamOptions(line, options);
    std::vector<std::string> left;
    if (line.parse(args, left, error) != vthost::CommandLine::Parsed::Ok) return OptionMatch::Bad;
    // Arguments left over count as files. A caller that passes no files expects none, so leftovers
    // fail the test here although parse still returns Taken.
    if (files != nullptr)
        *files = left;
    else
        EXPECT_TRUE(left.empty()) << "the option's arguments were not all used";
    return OptionMatch::Taken;
}

TEST(BandParamNames, NameTheIndicesTheEffectReads)
{
    for (int band = 0; band < 3; ++band) {
        const std::string prefix = "band" + std::to_string(band + 1) + ".";
        EXPECT_EQ(vthost::bandParamIndex(prefix + "enabled"), tonvane::paramBandSwitch(band));
        EXPECT_EQ(vthost::bandParamIndex(prefix + "frequency"), tonvane::paramBandFrequency(band));
        EXPECT_EQ(vthost::bandParamIndex(prefix + "bandwidth"), tonvane::paramBandBandwidth(band));
        EXPECT_EQ(vthost::bandParamIndex(prefix + "boost"), tonvane::paramBandBoost(band));
    }
    // Indices 2 to 13 hold three bands of four parameters, in the order enabled, frequency,
    // bandwidth, boost: band2.bandwidth is 2 + 4 * 1 + 2 = 8. Going from index to name and back
    // must return the same index.
    for (int32_t index = 2; index <= 13; ++index)
        EXPECT_EQ(vthost::bandParamIndex(vthost::bandParamName(index)), index) << index;
    for (int32_t index : {0, 1, 14}) EXPECT_EQ(vthost::bandParamName(index), "") << index;
    // A name is matched whole and with its case, so a trailing blank, a missing dot or a band
    // number 12 that merely begins with a valid digit gives no index.
    for (const char* name : {"band0.boost", "band4.boost", "band1.gain", "band1boost", "band1.", "Band1.boost",
                             "band1.boost ", "band12.boost", ""})
        EXPECT_FALSE(vthost::bandParamIndex(name).has_value()) << name;
}

// One option and the setting it must give. keyed tells which of the last two fields counts: value
// for --set, keyframes for --key, where value is a filler 0.0 that is not compared.
struct GoodCase {
    std::vector<std::string> args;
    int32_t index;
    bool keyed;
    double value;
    std::vector<hostsim::Keyframe> keyframes;
};

TEST(ParamOptionsSyntax, ReadsWhatIsWritten)
{
    // Switch words are read in any case and become 1.0 or 0.0. Keyframes stay in the order
    // written: 3:10,1:30 keeps 3 s before 1 s, so code that reads settings() must not take them as
    // sorted by time.
    const GoodCase cases[] = {
        {{"--set", "band1.frequency=500"}, 3, false, 500.0, {}},
        {{"--set=band3.boost=-12.5"}, 13, false, -12.5, {}},
        {{"--set", "band2.bandwidth=+40"}, 8, false, 40.0, {}},
        {{"--set", "band1.frequency=1e3"}, 3, false, 1000.0, {}},
        {{"--set", "band2.enabled=on"}, 6, false, 1.0, {}},
        {{"--set", "band2.enabled=true"}, 6, false, 1.0, {}},
        {{"--set", "band1.enabled=off"}, 2, false, 0.0, {}},
        {{"--set", "band1.enabled=0"}, 2, false, 0.0, {}},
        {{"--set", "band1.enabled=ON"}, 2, false, 1.0, {}},
        {{"--set", "band1.enabled=True"}, 2, false, 1.0, {}},
        {{"--set", "band1.enabled=OFF"}, 2, false, 0.0, {}},
        {{"--set", "band1.enabled=fAlSe"}, 2, false, 0.0, {}},
        {{"--set", "band1.boost=0dB"}, 5, false, 0.0, {}},
        {{"--set", "band1.boost=50"}, 5, false, 50.0, {}},
        {{"--key", "band2.frequency=0:500,10:8000"}, 7, true, 0.0, {{0.0, 500.0}, {10.0, 8000.0}}},
        {{"--key=band3.boost=2.5:-100"}, 13, true, 0.0, {{2.5, -100.0}}},
        {{"--key", "band1.bandwidth=3:10,1:30"}, 4, true, 0.0, {{3.0, 10.0}, {1.0, 30.0}}},
    };
    for (const GoodCase& c : cases) {
        ParamOptions options;
        std::string error;
        ASSERT_EQ(parse(options, c.args, error), OptionMatch::Taken) << c.args.back() << ": " << error;
        ASSERT_EQ(options.settings().size(), 1u);
        const vthost::ParamSetting& s = options.settings()[0];
        EXPECT_EQ(s.index, c.index) << c.args.back();
        EXPECT_EQ(s.keyed, c.keyed) << c.args.back();
        if (!c.keyed) {
            EXPECT_EQ(s.value, c.value) << c.args.back();
        }
        ASSERT_EQ(s.keyframes.size(), c.keyframes.size()) << c.args.back();
        for (std::size_t k = 0; k < c.keyframes.size(); ++k) {
            EXPECT_EQ(s.keyframes[k].seconds, c.keyframes[k].seconds) << c.args.back();
            EXPECT_EQ(s.keyframes[k].value, c.keyframes[k].value) << c.args.back();
        }
    }
}

struct BadCase {
    std::vector<std::string> args;
    const char* message;  // part of the error
};

TEST(ParamOptionsSyntax, RefusesWhatIsMalformed)
{
    // Decibels belong to boost alone, so 6dB is refused for a frequency or a bandwidth. A comma
    // promises another keyframe: 0:5, has an empty second one. Times are compared as numbers,
    // which makes 1 and 1.0 the same moment. Ranges are not tried here, because they need the
    // declarations.
    const BadCase cases[] = {
        {{"--set"}, "--set needs NAME=VALUE"},
        {{"--key"}, "--key needs NAME=TIME:VALUE"},
        {{"--set", "band1.frequency"}, "expected NAME=VALUE"},
        {{"--set", "band4.boost=1"}, "unknown parameter \"band4.boost\""},
        {{"--set", "frequency=1000"}, "unknown parameter \"frequency\""},
        {{"--set", "band1.frequency=abc"}, "\"abc\" is not a finite number"},
        {{"--set", "band1.frequency="}, "\"\" is not a finite number"},
        {{"--set", "band1.frequency=nan"}, "\"nan\" is not a finite number"},
        {{"--set", "band1.frequency=inf"}, "\"inf\" is not a finite number"},
        {{"--set", "band1.frequency=1000Hz"}, "\"1000Hz\" is not a finite number"},
        {{"--set", "band1.frequency=++5"}, "\"++5\" is not a finite number"},
        {{"--set", "band1.enabled=2"}, "\"2\" is not on or off"},
        {{"--set", "band1.enabled=onn"}, "\"onn\" is not on or off"},
        {{"--set", "band1.boost=6 dB"}, "\"6 dB\" is not a finite number (percent, or decibels with dB)"},
        {{"--set", "band1.boost=dB"}, "\"dB\" is not a finite number"},
        {{"--set", "band1.frequency=6dB"}, "\"6dB\" is not a finite number"},
        {{"--set", "band1.bandwidth=6dB"}, "\"6dB\" is not a finite number"},
        {{"--key", "band1.boost="}, "no keyframes"},
        {{"--key", "band1.boost=12"}, "\"12\" is not TIME:VALUE"},
        {{"--key", "band1.boost=0:5,"}, "\"\" is not TIME:VALUE"},
        {{"--key", "band1.boost=x:5"}, "time \"x\" is not a finite number"},
        {{"--key", "band1.boost=-1:5"}, "time -1 is before the layer's start"},
        {{"--key", "band1.boost=1:5,1.0:6"}, "two keyframes at 1 s"},
        {{"--key", "band1.boost=1:loud"}, "\"loud\" is not a finite number"},
    };
    for (const BadCase& c : cases) {
        ParamOptions options;
        std::string error;
        EXPECT_EQ(parse(options, c.args, error), OptionMatch::Bad) << c.args.back();
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args.back() << ": " << error;
        EXPECT_TRUE(options.empty()) << c.args.back();
    }
}

// The band's gain is 4^(percent / 100): a boost written in decibels must give
// that gain, 10^(dB / 20), which the decibels mean by definition.
TEST(ParamOptionsSyntax, ABoostInDecibelsGivesThatGainAtTheCentre)
{
    struct Case {
        const char* text;
        double decibels;
    } cases[] = {{"6dB", 6.0}, {"-6dB", -6.0}, {"12.0412dB", 12.0412}, {"+3.5DB", 3.5}, {"-1e1db", -10.0}};
    for (const Case& c : cases) {
        ParamOptions options;
        std::string error;
        ASSERT_EQ(parse(options, {"--set", std::string("band2.boost=") + c.text}, error), OptionMatch::Taken)
            << c.text << ": " << error;
        // Solving 4^(percent / 100) = 10^(dB / 20) gives percent = 100 * dB / (20 * log10(4)). For
        // 6 dB that is about 49.83, and 4^0.4983 is about 1.995, the same as 10^0.3. The test goes
        // back from percent to gain, so it does not repeat the conversion it checks.
        const double percent = options.settings()[0].value;
        const long double gain = std::pow(4.0L, (long double)percent / 100.0L);
        EXPECT_NEAR(double(gain), std::pow(10.0, c.decibels / 20.0), 1e-12) << c.text;
    }
    // The two figures the help states: 100 percent is 12.04 dB, 6.0206 dB (a doubling) is 50.
    EXPECT_NEAR(vthost::boostPercentFromDecibels(12.0411998265592), 100.0, 1e-10);
    EXPECT_NEAR(vthost::boostPercentFromDecibels(20.0 * std::log10(2.0)), 50.0, 1e-12);
    // Keyframes take decibels too.
    ParamOptions keyed;
    std::string error;
    ASSERT_EQ(parse(keyed, {"--key", "band1.boost=0:0dB,1:-12.0412dB"}, error), OptionMatch::Taken) << error;
    // 12.0412 is rounded up from 12.0411998, which puts the value about 0.0000014 beyond -100;
    // hence the wider tolerance.
    EXPECT_NEAR(keyed.settings()[0].keyframes[1].value, -100.0, 1e-4);
}

TEST(ParamOptionsSyntax, LeavesOtherArgumentsAlone)
{
    // --settings and --keys begin with the names of options that are taken, so a match by prefix
    // would read them as --set and --key.
    for (const char* arg : {"--span", "--settings", "--keys", "-s"}) {
        ParamOptions options;
        std::string error;
        EXPECT_EQ(parse(options, {arg, "band1.boost=5"}, error), OptionMatch::Bad) << arg;
        EXPECT_EQ(error, std::string("unknown option \"") + arg + "\"");
        EXPECT_TRUE(options.empty()) << arg;
    }
    ParamOptions options;
    std::string error;
    std::vector<std::string> files;
    // An argument without a leading dash is a file, even one spelt like NAME=VALUE, when no --set
    // stands before it. files is passed so that parse does not count the two as failures.
    ASSERT_EQ(parse(options, {"in.wav", "band1.boost=5"}, error, &files), OptionMatch::Taken) << error;
    EXPECT_EQ(files, (std::vector<std::string>{"in.wav", "band1.boost=5"}));
    EXPECT_TRUE(options.empty());
}

// The declarations of the effect itself, through its ParamsSetup.
class DeclaredParams : public ::testing::Test, protected testkit::EffectInstance {
protected:
    // A failed ASSERT in SetUp keeps gtest from running the test body, so no test works on a
    // half-started effect; TearDown, and with it setDown(), runs even then. Stage::Params is far
    // enough for host.declarations() and session.params() to hold the effect's parameters.
    void SetUp() override { ASSERT_EQ(setUp(Stage::Params), ErrNone); }
    void TearDown() override { setDown(); }

    // "" when the options are allowed, else the check's message.
    std::string check(const std::vector<std::string>& args)
    {
        ParamOptions options;
        std::string error;
        // Callers ask about ranges and kinds, so a text that does not parse is a mistake in the
        // row. The non-empty return makes a row that expects no message fail as well.
        if (parse(options, args, error) != OptionMatch::Taken) {
            ADD_FAILURE() << "does not parse: " << error;
            return "parse error";
        }
        return options.check(host.declarations());
    }
};

struct RangeCase {
    const char* option;
    const char* text;
    const char* message;  // "" for an allowed value, else part of the error
};

TEST_F(DeclaredParams, ValuesMustLieInTheDeclaredRanges)
{
    // Both ends of a range are allowed: 1 and 21609 pass, 0.5 and 21610 do not. A later keyframe
    // is held to the range like the first, and the message gives its time. A switch cannot be
    // keyed at all, even with the single keyframe 0:on.
    const RangeCase cases[] = {
        {"--set", "band1.frequency=1", ""},
        {"--set", "band3.frequency=21609", ""},
        {"--set", "band1.frequency=0.5", "0.5 is out of range 1 .. 21609"},
        {"--set", "band2.frequency=21610", "21610 is out of range 1 .. 21609"},
        {"--set", "band2.frequency=-1000", "out of range 1 .. 21609"},
        // 0.1 is a little below the float bound 0.1f, and means it.
        {"--set", "band1.bandwidth=0.1", ""},
        {"--set", "band1.bandwidth=99", ""},
        {"--set", "band1.bandwidth=0.0999", "0.0999 is out of range 0.1 .. 99"},
        {"--set", "band1.bandwidth=99.01", "out of range"},
        {"--set", "band1.boost=-100", ""},
        {"--set", "band2.boost=100", ""},
        {"--set", "band3.boost=100.5", "100.5 is out of range -100 .. 100"},
        {"--set", "band3.boost=-100.01", "out of range -100 .. 100"},
        {"--set", "band3.boost=1e300", "out of range -100 .. 100"},
        {"--set", "band3.enabled=on", ""},
        {"--key", "band2.frequency=0:500,10:8000", ""},
        {"--key", "band2.frequency=0:500,2:30000", "30000 is out of range 1 .. 21609 (keyframe at 2 s)"},
        {"--key", "band1.boost=0:-100,1:100", ""},
        {"--key", "band1.enabled=0:on", "band1.enabled cannot vary over time (use --set)"},
        {"--key", "band3.enabled=0:off,1:on", "cannot vary over time"},
    };
    for (const RangeCase& c : cases) {
        const std::string problem = check({c.option, c.text});
        // An empty message needs its own comparison: find("") succeeds in any string, so an
        // allowed value would pass whatever check() said.
        if (*c.message == '\0') {
            EXPECT_EQ(problem, "") << c.text;
        } else {
            EXPECT_NE(problem.find(c.message), std::string::npos) << c.text << ": " << problem;
            EXPECT_EQ(problem.rfind(std::string(c.option) + " " + c.text + ": ", 0), 0u)
                << "the message names the option as written: " << problem;
        }
    }
}

TEST_F(DeclaredParams, TheFirstSettingNotAllowedIsReported)
{
    EXPECT_NE(check({"--set", "band1.boost=5", "--set", "band2.boost=500", "--set", "band3.boost=600"})
                  .find("band2.boost=500"),
              std::string::npos);
}

TEST(ParamOptionsCheck, HoldsTheSettingToTheDeclaredKind)
{
    // An effect whose parameter 3 is a check box and which declares only four parameters.
    std::vector<ParamRecord> declared(4);
    // The list has no record for parameter 0, so declared[i] is parameter i + 1. declared[1]
    // answers for band1.enabled (2), declared[2], the check box, for band1.frequency (3), and
    // declared[3], with its range 0 to 10, for band1.bandwidth (4). band2.enabled (6) lies past
    // the end.
    declared[0].type = ParamTypeNoValue;
    declared[1].type = ParamTypeCheckBox;
    declared[2].type = ParamTypeCheckBox;
    declared[3].type = ParamTypeFloatSlider;
    declared[3].u.floatSlider.validMin = 0.0f;
    declared[3].u.floatSlider.validMax = 10.0f;

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"band1.bandwidth=5", ""},
        {"band1.enabled=on", ""},
        {"band1.frequency=5", "parameter 3 is declared as type 4, not a float slider"},
        {"band2.enabled=on", "the plug-in declares no parameter 6"},
    };
    for (const Case& c : cases) {
        ParamOptions options;
        std::string error;
        // add() takes the text without its option, with false for --set and true for --key. The
        // parameter's name alone decides here whether a number or a switch word is read, so
        // band1.frequency=5 is accepted and check() finds that parameter 3 is no slider.
        ASSERT_TRUE(options.add(false, c.text, error)) << error;
        const std::string problem = options.check(declared);
        if (*c.message == '\0')
            EXPECT_EQ(problem, "") << c.text;
        else
            EXPECT_NE(problem.find(c.message), std::string::npos) << c.text << ": " << problem;
    }
}

// A repeated option for one parameter never drops the earlier one silently:
// --key options add up, a --set that says otherwise is refused.
TEST(ParamOptionsRepeated, ContradictionsAreRefusedInOneLine)
{
    // Each row holds exactly two options, and the failure message relies on it by reading args[1]
    // and args[3]. Two --set options are compared by value, not by text: on and true are both 1.0,
    // so they agree. Two --key options clash where they share a time, 2 s in the fourth row.
    struct Case {
        std::vector<std::string> args;
        const char* message;  // "" when taken
    } cases[] = {
        {{"--set", "band1.boost=5", "--set", "band1.boost=6"},
         "--set band1.boost=6: contradicts --set band1.boost=5 (a parameter takes one --set"},
        {{"--set", "band1.boost=5", "--key", "band1.boost=0:1"}, "--key band1.boost=0:1: contradicts --set band1.boost=5"},
        {{"--key", "band1.boost=0:1", "--set", "band1.boost=5"}, "--set band1.boost=5: contradicts --key band1.boost=0:1"},
        {{"--key", "band1.boost=0:1,2:3", "--key", "band1.boost=4:5,2:6"},
         "--key band1.boost=4:5,2:6: a keyframe at 2 s, as in --key band1.boost=0:1,2:3"},
        {{"--set", "band1.enabled=on", "--set", "band1.enabled=true"}, ""},
        {{"--set", "band1.boost=5", "--set", "band2.boost=6"}, ""},
        {{"--key", "band1.boost=0:1", "--key", "band1.boost=1:2"}, ""},
    };
    for (const Case& c : cases) {
        ParamOptions options;
        std::string error;
        const OptionMatch match = parse(options, c.args, error);
        if (*c.message == '\0') {
            EXPECT_EQ(match, OptionMatch::Taken) << c.args[1] << " " << c.args[3] << ": " << error;
        } else {
            EXPECT_EQ(match, OptionMatch::Bad) << c.message;
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        }
    }
}

TEST_F(DeclaredParams, RepeatedKeyOptionsAddUpToOneParametersKeyframes)
{
    hostsim::ParamSet& params = session.params();
    const int32_t frequency = tonvane::paramBandFrequency(1);

    ParamOptions options;
    std::string error;
    ASSERT_TRUE(options.add(true, "band2.frequency=0:500,10:8000", error)) << error;
    ASSERT_TRUE(options.add(true, "band2.frequency=2:1000,4:3000", error)) << error;
    ASSERT_TRUE(options.add(false, "band1.frequency=700", error)) << error;
    ASSERT_EQ(options.check(host.declarations()), "");
    ASSERT_TRUE(options.apply(params));
    ASSERT_EQ(params.keyframes(frequency).size(), 4u) << "both --key options' keyframes";
    EXPECT_EQ(params.valueAt(frequency, 0.0), 500.0);
    // 3 s lies halfway between 2:1000 and 4:3000, so linear interpolation gives 2000. Had the
    // second --key been dropped, the line from 0:500 to 10:8000 would give 500 + 0.3 * 7500 =
    // 2750, so this value shows that both options' keyframes are used, in order of time.
    EXPECT_EQ(params.valueAt(frequency, 3.0), 2000.0);
    EXPECT_EQ(params.valueAt(frequency, 10.0), 8000.0);
    EXPECT_EQ(params.valueAt(tonvane::paramBandFrequency(0), 5.0), 700.0);
}

TEST_F(DeclaredParams, SettingsReachTheirParametersAndNoOthers)
{
    hostsim::ParamSet& params = session.params();
    std::vector<double> before;
    // Parameter 0 is skipped, so before[i - 1] belongs to parameter i. Parameter 1 is stored too,
    // though it is not compared, to keep that offset.
    for (int32_t i = 1; i < params.count(); ++i) before.push_back(params.valueAt(i, 0.0));

    ParamOptions options;
    std::string error;
    ASSERT_TRUE(options.add(false, "band3.enabled=on", error));
    ASSERT_TRUE(options.add(false, "band1.boost=-30", error));
    ASSERT_TRUE(options.apply(params));
    for (int32_t i = 1; i < params.count(); ++i) {
        // The functions count bands from 0, so 2 and 0 are the band3 switch and the band1 boost
        // set above. The other parameters compared must keep their values from before apply().
        const double expected = i == tonvane::paramBandSwitch(2) ? 1.0
                                : i == tonvane::paramBandBoost(0) ? -30.0
                                                                  : before[std::size_t(i - 1)];
        if (i == 1) continue;  // the graph has no value
        EXPECT_EQ(params.valueAt(i, 0.0), expected) << "parameter " << i;
    }
}

}  // namespace
