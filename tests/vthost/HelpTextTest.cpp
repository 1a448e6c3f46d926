// Every verb's --help ends with the exit statuses the verb can return, each
// with the meaning the table of statuses gives, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "vthost/analyze/AnalyzeOptions.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/GraphOptions.h"
#include "vthost/verbs/InfoOptions.h"
#include "vthost/verbs/ValidateOptions.h"
#if VTHOST_HAVE_PREVIEW
#include "vthost/verbs/PreviewOptions.h"
#endif
#if VTHOST_HAVE_AUDIO
#include "vthost/verbs/DemoOptions.h"
#include "vthost/verbs/DiffOptions.h"
#include "vthost/verbs/RenderOptions.h"
#endif

namespace {

using namespace vthost;

// The statuses listed after "exit status:", checked line by line against
// the table, or against the verb's own meanings where it has them.
std::set<int> listedStatuses(const std::string& help, const char* verb, const std::set<int>& ownMeanings)
{
    const std::size_t start = help.find("\nexit status:\n");
    EXPECT_NE(start, std::string::npos) << verb;
    if (start == std::string::npos) return {};
    std::istringstream lines(help.substr(start + 14));
    std::set<int> listed;
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t used = 0;
        const int status = std::stoi(line, &used);
        const auto meaning = std::find_if(std::begin(kExitStatusMeanings), std::end(kExitStatusMeanings),
                                          [&](const ExitStatusMeaning& m) { return m.status == status; });
        EXPECT_NE(meaning, std::end(kExitStatusMeanings)) << verb << ": " << line;
        if (meaning != std::end(kExitStatusMeanings) && ownMeanings.count(status) == 0) {
            EXPECT_EQ(line.substr(used), std::string("  ") + meaning->meaning) << verb;
        }
        EXPECT_TRUE(listed.insert(status).second) << verb << ": " << status << " twice";
    }
    return listed;
}

TEST(HelpText, ListsEveryExitStatusTheVerbCanReturn)
{
    // What each verb can end with: every verb can fail inside (16) and be
    // given a bad command line (2); those that open a plug-in meet its file
    // (3 to 8), its commands (9, 10) and its crashes and hangs (14). Only a
    // comparison ends with 1.
    const std::set<int> opensPlugin = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 16};
    std::set<int> drawsPng = opensPlugin;
    drawsPng.insert(12);
    if (VTHOST_HAVE_PNG == 0) drawsPng.insert(11);  // a PNG refused as this build's lack
    std::set<int> writesSound = opensPlugin;
    writesSound.insert({11, 12});
    std::set<int> compares = writesSound;
    compares.insert(1);
#if VTHOST_HAVE_AUDIO
    std::set<int> withBatch = writesSound;
    withBatch.insert(15);  // render --batch: a job failed
#endif
    const struct {
        const char* verb;
        std::string help;
        std::set<int> statuses;
        std::set<int> ownMeanings = {};
    } verbs[] = {
        {"info", infoHelp(), opensPlugin},
        {"graph", graphHelp(), drawsPng},
        // analyze --compare: 0 and 1 say whether the responses lie within the tolerances.
        {"analyze", analyze::analyzeHelp({}), compares, {0, 1}},
        // validate reports the plug-in's faults as failed cases (13), reads
        // the file only as far as to know it for a library, and writes its
        // --report (12).
        {"validate", validateHelp(), {0, 2, 3, 4, 8, 12, 13, 14, 16}},
#if VTHOST_HAVE_PREVIEW
        // preview's 0 comes after an interrupt; it reads IN as a sound file
        // and writes only its temporary folder.
        {"preview", previewHelp(), {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16}, {0}},
#endif
#if VTHOST_HAVE_AUDIO
        {"demo", demoHelp(), drawsPng},
        {"render", renderHelp(), withBatch},
        // diff's 0 and 1 say whether the files are the same.
        {"diff", diffHelp(), {0, 1, 2, 3, 11, 12, 16}, {0, 1}},
#endif
    };
    for (const auto& v : verbs) {
        EXPECT_EQ(v.help.rfind(std::string("usage: vthost ") + v.verb + " ", 0), 0u) << v.help;
        EXPECT_EQ(listedStatuses(v.help, v.verb, v.ownMeanings), v.statuses) << v.verb;
    }
}

}  // namespace
