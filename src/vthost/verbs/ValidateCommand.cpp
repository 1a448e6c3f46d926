// vthost validate: runs the table of named cases against a plug-in and
// reports each one, then the figures and a closing summary line.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/child/ChildProcess.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/verbs/ValidateOptions.h"
#include "vthost/Verbs.h"
#include "vthost/validate/harness/CaseRunner.h"
#include "vthost/validate/harness/CaseSelection.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/harness/Replay.h"
#include "vthost/validate/harness/RunReport.h"

namespace vthost {

namespace {

using validate::CaseDefinition;
using validate::CaseReport;
using validate::Outcome;

constexpr char kVerb[] = "validate";

// The longest name in bytes, or 0 for no cases. The list and the run's report both pad to it, so
// their descriptions line up.
std::size_t nameWidth(const std::vector<const CaseDefinition*>& cases)
{
    std::size_t width = 0;
    for (const CaseDefinition* c : cases) width = std::max(width, std::string(c->name).size());
    return width;
}

// The groups are counted over the cases passed in, so --only and --skip narrow both parts of the
// list.
void printList(const std::vector<const CaseDefinition*>& cases)
{
    // The * in the format takes an int, hence the cast from size_t.
    const int width = int(nameWidth(cases));
    for (const CaseDefinition* c : cases) std::printf("%-*s  %s\n", width, c->name, c->description);
    std::printf("\ngroups (--only GROUP, or GROUP.*):\n");
    for (const validate::CaseGroup& g : validate::caseGroups(cases))
        std::printf("  %-14s %d case%s\n", g.name.c_str(), g.cases, g.cases == 1 ? "" : "s");
}

}  // namespace

// Returns the process's exit status. The order matters: a case process is answered before any
// option is parsed, bad names are refused before the plug-in is read, and the report is written
// before the verdict is turned into a status.
int runValidate(const Arguments& args)
{
    // vthost started again by a run on Windows, to run one case in a process of its own.
    if (args.size() == 2 && args[0] == validate::kCaseProcessOption) return validate::runCaseProcess(args[1]);
    ValidateOptions options;
    // A value here means that parsing has already answered the command line, and it is the status
    // to exit with.
    if (const std::optional<int> answered = parseValidateOptions(args, options)) return *answered;
    const validate::Settings& settings = options.settings;
    // References, not copies: isolation is switched on or off further down, and only may be given
    // default groups just below.
    validate::Isolation& isolation = options.isolation;
    std::vector<std::string>& only = options.only;

    // The groups whose cases drive the plug-in through its whole life.
    if (settings.movingHandles && only.empty()) only = {"lifecycle", "audio", "graph", "faults", "threads"};
    // One unknown name stops the run, so a mistyped name can't quietly leave cases out. Only the
    // first is reported.
    std::vector<std::string> unknown;
    const auto cases = validate::selectCases(only, options.skip, &unknown);
    if (!unknown.empty()) return reportUsage(kVerb, "no case or group \"" + unknown.front() + "\" (see --list)");
    // Listing returns before the plug-in's path is worked out, so it needs no plug-in file.
    if (options.list) {
        printList(cases);
        return ExitOk;
    }

    const std::filesystem::path path =
        options.plugin.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(options.plugin);
    // Unless they run here, the plug-in's code runs only in the cases' processes.
    const validate::PluginUnderTest plugin(path, options.inProcess);
    // A file that can't be read and a file that is no library end with different statuses, under
    // the same message text.
    if (!plugin.isLibraryFile()) {
        const int status = plugin.readErrorKind() == reader::ErrorKind::FileUnreadable ? ExitFileUnreadable
                                                                                       : ExitNotALibrary;
        return reportFailure(kVerb, "", plugin.readProblem(), status);
    }

    isolation.enabled = !options.inProcess;
    // The path is passed as the user typed it, or the default one when none was given. A timeout
    // of -1.0 marks one that was not given.
    const validate::ReplayOptions replay{options.plugin.empty() ? path.string() : options.plugin, options.hoursGiven,
                                         options.timeoutGiven ? isolation.timeoutSeconds : -1.0};
    const auto plan = validate::planRun(cases, settings.seed, options.rounds, options.shuffle);
    std::printf("Validating %s with seed %" PRIu64 "%s%s\n", plugin.name().c_str(), settings.seed,
                settings.quick ? ", quick" : "", settings.movingHandles ? ", moving handles" : "");
    std::printf("%zu case%s", cases.size(), cases.size() == 1 ? "" : "s");
    if (options.rounds > 1) std::printf(" in %d rounds", options.rounds);
    if (options.shuffle) std::printf(", shuffled");
    std::printf(", %s", isolation.enabled ? "each in a process of its own" : "all in this process");
    if (isolation.enabled && isolation.jobs > 1) std::printf(", %d at once", isolation.jobs);
    std::printf("\n\n");
    // Shows the heading before the first case starts, even when stdout is a pipe and fully
    // buffered.
    std::fflush(stdout);

    const int width = int(nameWidth(cases));
    // Uses the report's own seed, not the one from the command line: under --repeat each round has
    // a seed of its own, and only that one replays the case. The console and the written report
    // both use this function.
    const auto replayFor = [&](const CaseReport& report) {
        return validate::replayCommand(replay, settings, report.seed, report.definition->name);
    };
    // Handed to runPlan to print a case's result. Only a failure or a warning gets a replay line;
    // linesDropped counts the lines that the result no longer holds.
    const auto printReport = [&](const CaseReport& report) {
        const validate::CaseResult& r = report.result;
        std::printf("%-7s  %-*s  %s\n", validate::outcomeName(r.outcome), width, report.definition->name,
                    report.definition->description);
        for (const std::string& line : r.lines) std::printf("           %s\n", line.c_str());
        if (r.linesDropped != 0) std::printf("           ... and %zu more\n", r.linesDropped);
        if (r.outcome == Outcome::Fail || r.outcome == Outcome::Warning)
            std::printf("           replay: %s\n", replayFor(report).c_str());
        // Lets someone watching through a pipe see each verdict as it comes.
        std::fflush(stdout);
    };
    const validate::RunSummary summary = validate::runPlan(plan, plugin, settings, isolation, printReport);

    const validate::Figures& f = summary.figures;
    if (summary.interruptSignal != 0)
        std::printf("\ninterrupted by signal %d (%s): the cases under way and after them not run\n",
                    summary.interruptSignal, signalName(summary.interruptSignal).c_str());
    std::printf("\n%zu cases run; %" PRId64 " inputs tried, %" PRId64 " commands sent; %" PRId64
                " faults injected, %" PRId64 " survived; %.1f s of audio filtered; %" PRId64 " handles leaked\n",
                summary.cases.size(), f.inputs, f.commands, f.faultsInjected, f.faultsSurvived, f.audioSeconds,
                f.handlesLeaked);
    if (settings.movingHandles) std::printf("%" PRId64 " handle contents moved\n", f.handlesMoved);
    std::printf("%d passed, %d failed, %d skipped, %d warnings", summary.passed, summary.failed, summary.skipped,
                summary.warnings);
    if (summary.notRun != 0) std::printf(", %d not run", summary.notRun);
    std::printf("\n");
    // Written ahead of the returns below, so an interrupted or failed run leaves its report too.
    // If the writing fails, that status replaces the run's own verdict.
    if (!options.report.empty()) {
        validate::ReportFormat format = validate::ReportFormat::Json;
        // The result needs no test: the parser has already refused a name for which this function
        // returns false.
        validate::reportFormatFor(options.report, format);
        const std::string problem =
            validate::writeReport(options.report, format, {replay.plugin, settings.seed}, summary, replayFor);
        if (!problem.empty()) return reportFailure(kVerb, "", problem, ExitFileUnwritable);
    }
    // An interrupt outranks failed cases. The status is 128 plus the signal's number: 130 for
    // SIGINT (2), 143 for SIGTERM (15).
    if (summary.interruptSignal != 0) {
        // Pushes the figures out first, so the error line follows them where both streams share a
        // terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "vthost %s: interrupted\n", kVerb);
        return 128 + summary.interruptSignal;
    }
    // Comes before the test of notRun, so a run with both failed cases and cases not run reports
    // the failure.
    if (summary.failed != 0) return ExitValidationFailed;
    if (summary.notRun != 0)
        return reportFailure(kVerb, plugin.name(),
                             plugin.loadProblem() + ": " + std::to_string(summary.notRun) + " case" +
                                 (summary.notRun == 1 ? "" : "s") + " that run the plug-in's code not run",
                             ExitLoadFailed);
    return ExitOk;
}

}  // namespace vthost
