// Threads: several instances at once, each on a thread of its own, give
// what each gives alone.
#include <string>
#include <utility>
#include <vector>

#include "vthost/validate/CaseGroups.h"
#include "vthost/validate/PluginUnderTest.h"
#include "vthost/validate/Signals.h"
#include "vthost/validate/ThreadedInstances.h"

namespace vthost::validate {

namespace {

// Runs each script by itself first and then all of them at once, so the plug-in is its own
// reference: whatever differs between the two runs of a script comes from running together.
void severalInstances(CaseContext& context)
{
    const int count = context.quick() ? 3 : 4;
    const bool moving = context.settings().movingHandles;
    std::vector<InstanceScript> scripts;
    // Each instance gets a seed of its own derived from the case's: with seed 10 in a quick run
    // the scripts take 10, 11 and 12, and a replay rebuilds the same ones.
    for (int i = 0; i < count; ++i) scripts.push_back(instanceScript(i, context.seed() + uint64_t(i), context.quick()));

    std::vector<InstanceRun> alone;
    for (const InstanceScript& script : scripts) alone.push_back(runInstance(context.plugin().filterMain(), script, moving));
    const std::vector<InstanceRun> together = runTogether(context.plugin().filterMain(), scripts, moving);

    for (int i = 0; i < count; ++i) {
        const std::string who = "instance " + std::to_string(i + 1) + " (" + describeLayer(scripts[i].layer) + ")";
        // Problems of the run alone are labelled apart, so a failure that has nothing to do with
        // threads can be told from one that has.
        for (const std::string& line : alone[std::size_t(i)].problems) context.fail(who + " alone: " + line);
        for (const std::string& line : together[std::size_t(i)].problems) context.fail(who + " on its thread: " + line);
        for (const std::string& line : differences(scripts[i], alone[std::size_t(i)], together[std::size_t(i)]))
            context.fail(who + " on its thread: " + line);
        // Both runs count in the figures, as both sent commands. The as_const gives the two
        // pointers one type, const InstanceRun*, which the braced list needs to deduce its
        // element.
        for (const InstanceRun* run : {&std::as_const(alone)[std::size_t(i)], &together[std::size_t(i)]}) {
            context.figures().commands += run->commands;
            context.figures().audioSeconds += run->audioSeconds;
            context.figures().handlesMoved += int64_t(run->handlesMoved);
        }
        // A script's plans are counted once, although they were rendered twice.
        context.figures().inputs += int64_t(scripts[i].plans.size());
    }
    context.note(std::to_string(count) + " instances on threads of their own, each compared with itself alone");
}

}  // namespace

std::vector<CaseDefinition> threadCases()
{
    return {
        {"threads.instances",
         "several instances at once, each on a thread of its own: every render and draw the same as the instance alone",
         NeedsEntryPoints, severalInstances},
    };
}

}  // namespace vthost::validate
