// Threads: several instances at once, each on a thread of its own, give
// what each gives alone.
#include <string>
#include <utility>
#include <vector>

#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/cases/ThreadedInstances.h"
#include "vthost/validate/harness/PluginUnderTest.h"

namespace vthost::validate {

namespace {

// Runs each script twice, first one after another on the calling thread, then all at once on
// threads of their own. Problems of both runs are failed under their own wording, because a fault
// that shows up in both would leave no difference to report.
void severalInstances(CaseContext& context)
{
    const int count = context.quick() ? 3 : 4;
    const bool moving = context.settings().movingHandles;
    const FilterMainFn entry = context.plugin().filterMain();
    std::vector<InstanceScript> scripts;
    // Each instance's seed is the case's seed plus its index, so the scripts differ from each
    // other yet repeat from run to run under the same settings.
    for (int i = 0; i < count; ++i)
        scripts.push_back(instanceScript(i, context.seed() + uint64_t(i), context.quick()));

    std::vector<InstanceRun> alone;
    for (const InstanceScript& script : scripts) alone.push_back(runInstance(entry, script, moving));
    const std::vector<InstanceRun> together = runTogether(entry, scripts, moving);

    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string who = "instance " + std::to_string(i + 1);
        for (const std::string& line : alone[i].problems) context.fail(who + " alone: " + line);
        for (const std::string& line : together[i].problems) context.fail(who + " on its thread: " + line);
        for (const std::string& line : differences(scripts[i], alone[i], together[i]))
            context.fail(who + " on its thread: " + line);
        // as_const gives both pointers the type const InstanceRun*; a braced list in a range-for
        // needs one type, and alone itself isn't const.
        for (const InstanceRun* run : {&std::as_const(alone)[i], &together[i]}) {
            context.figures().commands += run->commands;
            context.figures().audioSeconds += run->audioSeconds;
            context.figures().handlesMoved += int64_t(run->handlesMoved);
        }
        // Counts a script's plans once, although each was run both alone and on its thread.
        for (const LayerRenders& renders : scripts[i].layers)
            context.figures().inputs += int64_t(renders.plans.size());
    }
    context.note(std::to_string(count) + " instances on threads of their own, each compared with itself alone");
}

}  // namespace

std::vector<CaseDefinition> threadCases()
{
    return {
        {"threads.instances",
         "several instances at once, each on a thread of its own: every render and draw the same as the "
         "instance alone",
         NeedsEntryPoints, severalInstances},
    };
}

}  // namespace vthost::validate
