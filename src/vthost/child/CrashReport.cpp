/*
 * Turns what a crashed child sent into lines to print: first the frames from crashFrames, then the
 * commands from describeCommandHistory, each group indented under a heading that appears only if
 * it has lines.
 */
#include "vthost/child/CrashReport.h"

#include "vthost/child/CommandHistory.h"

namespace vthost {

std::vector<std::string> crashReport(const ChildEnd& end)
{
    std::vector<std::string> lines;
    const std::vector<std::string> frames = crashFrames(end);
    if (!frames.empty()) lines.push_back("backtrace of the crashed thread:");
    for (const std::string& frame : frames) lines.push_back("  " + frame);
    const std::vector<std::string> commands = describeCommandHistory(end.commands);
    if (!commands.empty()) lines.push_back("last commands sent, oldest first:");
    for (const std::string& command : commands) lines.push_back("  " + command);
    return lines;
}

}  // namespace vthost
