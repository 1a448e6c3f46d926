// vthost validate: runs the table of named cases against a plug-in and
// reports each one, then the figures and a closing summary line.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "hostsim/Loader.h"
#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/OptionValue.h"
#include "vthost/Verbs.h"
#include "vthost/validate/harness/CaseRunner.h"
#include "vthost/validate/harness/PluginUnderTest.h"

namespace vthost {

namespace {

using validate::CaseDefinition;
using validate::CaseReport;
using validate::Outcome;

constexpr char kVerb[] = "validate";

void printValidateHelp()
{
    std::printf(
        "usage: vthost validate [PLUGIN] [--seed N] [--quick] [--only CASE]... [--list]\n"
        "                       [--hours H] [--timeout SECONDS] [--in-process]\n"
        "                       [--moving-handles]\n"
        "\n"
        "Runs named validation cases against the plug-in through hostsim: its\n"
        "registration, the order of its commands, its parameters, its audio,\n"
        "its graph, the resources it takes and gives back, host faults injected\n"
        "at every point, and a soak. Each case passes, fails (with what was\n"
        "seen), is skipped (with the reason) or warns.\n"
        "\n"
        "  --seed N      seeds every random choice; the same seed replays a run\n"
        "                (default 1)\n"
        "  --quick       fewer inputs and shorter audio\n"
        "  --only CASE   runs this case, or every case of this group; repeatable\n"
        "  --list        lists the cases and exits\n"
        "  --hours H     the soak's length of audio in hours (default 2 minutes)\n"
        "  --timeout SECONDS\n"
        "                a case that gives no answer in this time fails and the\n"
        "                run goes on (default %g; the soak adds its audio's length;\n"
        "                0: no limit)\n"
        "  --in-process  runs every case in this process, without time limits\n"
        "                (by default each case runs in a process of its own, so\n"
        "                that a crash, an exit or a hang fails only that case)\n"
        "  --moving-handles\n"
        "                the host moves every unlocked handle's content before each\n"
        "                command and inside newHandle, lockHandle and disposeHandle;\n"
        "                without --only, runs the lifecycle, audio, graph, faults\n"
        "                and threads cases\n"
        "\n"
        "PLUGIN defaults to %s beside vthost.\n"
        "\n"
        "exit status: 0 no case failed, 2 bad arguments, 3 file unreadable,\n"
        "4 not a library, 8 the cases that run the plug-in could not (another\n"
        "platform's library), 13 a case failed, 1 internal error\n",
        validate::kDefaultCaseTimeout, hostsim::defaultPluginPath().filename().string().c_str());
}

int usage(const std::string& problem) { return reportUsage(kVerb, problem); }

bool parseSeed(const std::string& text, uint64_t& seed)
{
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    seed = value;
    return true;
}

bool parseTimeout(const std::string& text, double& seconds)
{
    const std::optional<double> value = parseFiniteNumber(text);
    if (!value || *value < 0.0 || *value > 1e6) return false;
    seconds = *value;
    return true;
}

bool parseHours(const std::string& text, double& hours)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value > 0.0) || value > 1000.0) return false;
    hours = value;
    return true;
}

std::size_t nameWidth(const std::vector<const CaseDefinition*>& cases)
{
    std::size_t width = 0;
    for (const CaseDefinition* c : cases) width = std::max(width, std::string(c->name).size());
    return width;
}

void printList(const std::vector<const CaseDefinition*>& cases)
{
    const int width = int(nameWidth(cases));
    for (const CaseDefinition* c : cases) std::printf("%-*s  %s\n", width, c->name, c->description);
}

std::string replayLine(const std::string& plugin, const validate::Settings& settings, bool hoursGiven,
                       const char* name)
{
    std::string line = "vthost validate " + plugin + " --seed " + std::to_string(settings.seed);
    if (settings.quick) line += " --quick";
    if (settings.movingHandles) line += " --moving-handles";
    if (hoursGiven) line += " --hours " + std::to_string(settings.soakHours);
    // The load check is no case of its own: any case that loads repeats it.
    return name == std::string_view(validate::loadCheck().name) ? line : line + " --only " + name;
}

}  // namespace

int runValidate(const Arguments& args)
{
    // vthost started again by a run on Windows, to run one case in a process of its own.
    if (args.size() == 2 && args[0] == validate::kCaseProcessOption) return validate::runCaseProcess(args[1]);
    std::string pluginArg;
    validate::Isolation isolation;
    validate::Settings settings;
    std::vector<std::string> only;
    bool list = false;
    bool inProcess = false;
    bool hoursGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            printValidateHelp();
            return ExitOk;
        } else if (arg == "--seed") {
            if (!hasValue || !parseSeed(args[++i], settings.seed))
                return usage("--seed needs a number from 0 to 18446744073709551615");
        } else if (arg == "--quick") {
            settings.quick = true;
        } else if (arg == "--only") {
            if (!hasValue) return usage("--only needs a case or group name");
            only.push_back(args[++i]);
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--hours") {
            if (!hasValue || !parseHours(args[++i], settings.soakHours))
                return usage("--hours needs a positive number of hours, at most 1000");
            hoursGiven = true;
        } else if (arg == "--timeout") {
            if (!hasValue || !parseTimeout(args[++i], isolation.timeoutSeconds))
                return usage("--timeout needs a number of seconds from 0 (no limit)");
        } else if (arg == "--in-process") {
            inProcess = true;
        } else if (arg == "--moving-handles") {
            settings.movingHandles = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option \"" + arg + "\"");
        } else if (!pluginArg.empty()) {
            return usage("one plug-in at a time");
        } else {
            pluginArg = arg;
        }
    }

    // The groups whose cases drive the plug-in through its whole life.
    if (settings.movingHandles && only.empty()) only = {"lifecycle", "audio", "graph", "faults", "threads"};
    std::vector<std::string> unknown;
    const auto cases = validate::selectCases(only, &unknown);
    if (!unknown.empty()) return usage("no case or group \"" + unknown.front() + "\" (see --list)");
    if (list) {
        printList(cases);
        return ExitOk;
    }

    const std::filesystem::path path =
        pluginArg.empty() ? hostsim::defaultPluginPath() : std::filesystem::path(pluginArg);
    // Unless they run here, the plug-in's code runs only in the cases' processes.
    const validate::PluginUnderTest plugin(path, inProcess);
    if (!plugin.isLibraryFile()) {
        const int status = plugin.readErrorKind() == reader::ErrorKind::FileUnreadable ? ExitFileUnreadable
                                                                                       : ExitNotALibrary;
        return reportFailure(kVerb, "", plugin.readProblem(), status);
    }

    isolation.enabled = !inProcess;
    std::printf("Validating %s with seed %" PRIu64 "%s%s\n", plugin.name().c_str(), settings.seed,
                settings.quick ? ", quick" : "", settings.movingHandles ? ", moving handles" : "");
    std::printf("%zu case%s, %s\n\n", cases.size(), cases.size() == 1 ? "" : "s",
                isolation.enabled ? "each in a process of its own" : "all in this process");
    std::fflush(stdout);

    const int width = int(nameWidth(cases));
    const auto printReport = [&](const CaseReport& report) {
        const validate::CaseResult& r = report.result;
        std::printf("%-7s  %-*s  %s\n", validate::outcomeName(r.outcome), width, report.definition->name,
                    report.definition->description);
        for (const std::string& line : r.lines) std::printf("           %s\n", line.c_str());
        if (r.linesDropped != 0) std::printf("           ... and %zu more\n", r.linesDropped);
        if (r.outcome == Outcome::Fail || r.outcome == Outcome::Warning)
            std::printf("           replay: %s\n",
                        replayLine(pluginArg.empty() ? path.string() : pluginArg, settings, hoursGiven,
                                   report.definition->name)
                            .c_str());
        std::fflush(stdout);
    };
    const validate::RunSummary summary = validate::runCases(cases, plugin, settings, isolation, printReport);

    const validate::Figures& f = summary.figures;
    std::printf("\n%zu cases run; %" PRId64 " inputs tried, %" PRId64 " commands sent; %" PRId64
                " faults injected, %" PRId64 " survived; %.1f s of audio filtered; %" PRId64 " handles leaked\n",
                summary.cases.size(), f.inputs, f.commands, f.faultsInjected, f.faultsSurvived, f.audioSeconds,
                f.handlesLeaked);
    if (settings.movingHandles) std::printf("%" PRId64 " handle contents moved\n", f.handlesMoved);
    std::printf("%d passed, %d failed, %d skipped, %d warnings", summary.passed, summary.failed, summary.skipped,
                summary.warnings);
    if (summary.notRun != 0) std::printf(", %d not run", summary.notRun);
    std::printf("\n");
    if (summary.failed != 0) return ExitValidationFailed;
    if (summary.notRun != 0)
        return reportFailure(kVerb, plugin.name(),
                             plugin.loadProblem() + ": " + std::to_string(summary.notRun) + " case" +
                                 (summary.notRun == 1 ? "" : "s") + " that run the plug-in's code not run",
                             ExitLoadFailed);
    return ExitOk;
}

}  // namespace vthost
