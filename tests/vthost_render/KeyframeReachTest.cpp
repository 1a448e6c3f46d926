// The one warning line for keyframes a file never reaches: those past its
// end, by the --key options that give them.
#include <gtest/gtest.h>

#include "vthost/cli/KeyframeReach.h"

namespace {

// Builds the options as a command line would: true stands for --key, false for --set, added in the
// order written. A text that add refuses fails the test with its error, but the rest are still
// added.
vthost::ParamOptions optionsOf(const std::vector<std::pair<bool, std::string>>& written)
{
    vthost::ParamOptions options;
    std::string error;
    for (const auto& [keyed, text] : written) EXPECT_TRUE(options.add(keyed, text, error)) << error;
    return options;
}

TEST(KeyframeReach, NamesEveryKeyframePastTheEndInOneLine)
{
    // The 10 s here must match the end passed to keyframesPastEnd below.
    const std::string prefix = "keyframes past the input's end at 10 s are never reached (the settings only move "
                               "toward them): ";
    // A keyframe exactly at the end counts as reached, so 10:8000 gives no line, while 10.5:8000
    // does. Options for one parameter are pooled: 0:0,20:10 and then 5:10 leave only 20 s past the
    // end.
    struct Case {
        const char* name;
        std::vector<std::pair<bool, std::string>> written;
        std::string expected;  // after the prefix; "" for no line at all
    } cases[] = {
        {"none keyed", {{false, "band1.boost=50"}}, ""},
        {"all within, the last at the end", {{true, "band2.frequency=0:500,10:8000"}}, ""},
        {"two past", {{true, "band2.frequency=0:500,12:8000,15:900"}}, "--key band2.frequency at 12 s, 15 s"},
        {"two parameters",
         {{true, "band2.frequency=0:500,10.5:8000"}, {true, "band1.boost=0:0,9:10,30:5"}},
         "--key band2.frequency at 10.5 s; --key band1.boost at 30 s"},
        {"one parameter's --key options add up",
         {{true, "band1.boost=0:0,20:10"}, {true, "band1.boost=5:10"}},
         "--key band1.boost at 20 s"},
        {"the later --key past the end", {{true, "band1.boost=0:0,5:10"}, {true, "band1.boost=25:10"}},
         "--key band1.boost at 25 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = vthost::keyframesPastEnd(optionsOf(c.written), 10.0);
        // With nothing past the end the whole line is empty, not the prefix alone.
        EXPECT_EQ(line, c.expected.empty() ? "" : prefix + c.expected);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

}  // namespace
