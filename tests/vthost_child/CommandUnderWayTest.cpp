// The command a child names when its parent asks where it is at a time
// limit: the latest sent that has not returned, else the one still under
// way, else none once every command has returned.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hostsim/CommandName.h"
#include "hostsim/CommandObservers.h"
#include "hostsim/Violations.h"
#include "host/HostInterface.h"
#include "vthost/child/CommandHistory.h"

namespace {

using hostsim::CommandPhase;

TEST(CommandUnderWay, IsTheLatestCommandNotYetReturned)
{
    vthost::keepCommandHistory();
    const InData in{};
    const OutData out{};
    struct Case {
        const char* name;
        std::vector<std::pair<CommandPhase, int32_t>> sent;
        int32_t underWay;
    };
    const Case cases[] = {
        {"nothing sent", {}, hostsim::kNoCommand},
        {"one sent", {{CommandPhase::Before, CmdGlobalSetup}}, CmdGlobalSetup},
        {"one returned", {{CommandPhase::Before, CmdGlobalSetup}, {CommandPhase::Returned, CmdGlobalSetup}},
         hostsim::kNoCommand},
        {"one inside another",
         {{CommandPhase::Before, CmdSequenceSetup}, {CommandPhase::Before, CmdParamsSetup}},
         CmdParamsSetup},
        {"the inner one returned",
         {{CommandPhase::Before, CmdSequenceSetup}, {CommandPhase::Before, CmdParamsSetup},
          {CommandPhase::Returned, CmdParamsSetup}},
         CmdSequenceSetup},
        {"one after another, all returned",
         {{CommandPhase::Before, CmdGlobalSetup}, {CommandPhase::Returned, CmdGlobalSetup},
          {CommandPhase::Before, CmdAudioRender}, {CommandPhase::Returned, CmdAudioRender}},
         hostsim::kNoCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [phase, command] : c.sent) hostsim::notifyCommandObservers(phase, command, in, out);
        EXPECT_EQ(vthost::commandUnderWay(), c.underWay) << hostsim::commandName(vthost::commandUnderWay());
        // Whatever is left under way returns before the next case.
        for (int i = 0; i < 8 && vthost::commandUnderWay() != hostsim::kNoCommand; ++i)
            hostsim::notifyCommandObservers(CommandPhase::Returned, vthost::commandUnderWay(), in, out);
    }
}

}  // namespace
