// The guard around each verb: the status is the child's only when its
// verdict came and the process then exited with that very status; a command
// note names the command only when it is a command number and nothing more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hostsim/CommandName.h"
#include "host/HostInterface.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/cli/ExitStatus.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

TEST(PluginGuardTest, ACommandNoteNamesOnlyACommandNumber)
{
    const std::string number = std::to_string(CmdGlobalSetup);
    struct Case {
        std::string note;
        std::string command;
    };
    const Case cases[] = {
        {"in " + number, "GlobalSetup"},
        {"in -" + number, hostsim::commandName(-CmdGlobalSetup)},
        {"in " + number + "x", ""},
        {"in " + number + " ", ""},
        {"in  " + number, ""},
        {"in ", ""},
        {"in", ""},
        {"loading", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        vthost::ChildEnd end;
        end.lastNote = c.note;
        EXPECT_EQ(vthost::commandEndedIn(end), c.command) << '"' << c.note << '"';
    }
}

#if !defined(_WIN32)
// run as a verb under the guard; in the child, once the verb has run, the
// process exits with the status the guard gave it, as main returns it.
int guarded(int (*run)(const vthost::Arguments&))
{
    const vthost::Verb verb{"guarded", "", run};
    const int status = vthost::runVerbGuarded(verb, {});
    if (vthost::reportsToParent()) std::exit(status);
    return status;
}

TEST(PluginGuardTest, TheStatusIsTheChildsOnlyWhenItsVerdictAndItsExitAgree)
{
    EXPECT_EQ(guarded([](const vthost::Arguments&) { return 5; }), 5);
    // exit() from inside the verb, before any verdict.
    EXPECT_EQ(guarded([](const vthost::Arguments&) -> int { std::exit(5); }), vthost::ExitPluginEnded);
    // A verdict of 0, then an exit handler that ends the process with 7.
    EXPECT_EQ(guarded([](const vthost::Arguments&) {
                  std::atexit([] { ::_exit(7); });
                  return 0;
              }),
              vthost::ExitPluginEnded);
}
#endif

}  // namespace
