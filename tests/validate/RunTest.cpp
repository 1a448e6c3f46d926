// A run of many cases: the same verdicts, lines and seeds for any number of
// cases at once; a JSON report that parses and holds every case; a plug-in
// that hangs in a command costs one time limit, not one per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "HangLimit.h"
#include "hostsim/Loader.h"
#include "vthost/validate/harness/CaseRunner.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/harness/RunReport.h"

namespace {

using namespace vthost::validate;

std::filesystem::path beside(const char* file) { return hostsim::executableDirectory() / file; }

Settings quick()
{
    Settings s;
    s.quick = true;
    return s;
}

Isolation isolated(int jobs, double timeoutSeconds = kDefaultCaseTimeout)
{
    Isolation isolation;
    isolation.jobs = jobs;
    isolation.timeoutSeconds = timeoutSeconds;
    isolation.executable = beside(VTHOST_FILE_NAME);
    return isolation;
}

std::string linesOf(const CaseResult& r)
{
    std::string text;
    for (const std::string& line : r.lines) text += "  " + line + "\n";
    return text;
}

TEST(RunTest, EightAtOnceGiveWhatOneAtATimeGives)
{
    const PluginUnderTest plugin(hostsim::defaultPluginPath(), false);
    // Two rounds, shuffled: each case's seed comes from its round, whatever runs beside it.
    const auto plan = planRun(selectCases({"registration,lifecycle,params,audio,graph,soak"}, nullptr), 5, 2, true);
    std::vector<std::string> order;
    const RunSummary one = runPlan(plan, plugin, quick(), isolated(1));
    const RunSummary eight =
        runPlan(plan, plugin, quick(), isolated(8), [&](const CaseReport& r) { order.push_back(r.definition->name); });
    ASSERT_EQ(one.cases.size(), plan.size());
    ASSERT_EQ(eight.cases.size(), plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const CaseReport& a = one.cases[i];
        const CaseReport& b = eight.cases[i];
        EXPECT_EQ(b.definition, plan[i].definition) << "reported in plan order";
        EXPECT_EQ(order[i], plan[i].definition->name) << "onDone in plan order";
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(b.seed, plan[i].seed);
        EXPECT_EQ(a.result.outcome, b.result.outcome) << a.definition->name << "\n" << linesOf(b.result);
        EXPECT_EQ(a.result.lines, b.result.lines) << a.definition->name;
        EXPECT_EQ(a.result.figures.commands, b.result.figures.commands) << a.definition->name;
        EXPECT_EQ(a.result.figures.inputs, b.result.figures.inputs) << a.definition->name;
        EXPECT_EQ(a.result.figures.audioSeconds, b.result.figures.audioSeconds) << a.definition->name;
    }
    EXPECT_EQ(one.passed, eight.passed);
    EXPECT_EQ(one.failed, 0);
}

// Each round runs with its own seed: what a case draws in a round is what it
// draws alone with that seed, and another round draws other inputs.
TEST(RunTest, EachRoundRunsWithItsSeed)
{
    const PluginUnderTest plugin(hostsim::defaultPluginPath(), false);
    const auto plan = planRun(selectCases({"params.random,lifecycle.orders"}, nullptr), 3, 2, false);
    const RunSummary summary = runPlan(plan, plugin, quick(), isolated(2));
    ASSERT_EQ(summary.cases.size(), 4u);
    const PluginUnderTest loaded(hostsim::defaultPluginPath());
    for (std::size_t i = 0; i < 2; ++i) {
        const CaseReport& first = summary.cases[i];
        const CaseReport& second = summary.cases[i + 2];
        ASSERT_EQ(first.definition, second.definition);
        Settings alone = quick();
        alone.seed = roundSeed(3, 1);
        const CaseResult expected = runCase(*second.definition, loaded, alone);
        EXPECT_EQ(second.result.figures.commands, expected.figures.commands) << second.definition->name;
        EXPECT_EQ(second.result.figures.inputs, expected.figures.inputs) << second.definition->name;
        EXPECT_NE(first.result.figures.commands, second.result.figures.commands) << first.definition->name;
    }
}

TEST(RunTest, TheJsonReportHoldsEveryCase)
{
    const PluginUnderTest broken(beside(BROKEN_LEAKS_HANDLE), false);
    const RunSummary summary = runCases(selectCases({"registration,resources"}, nullptr), broken, quick(), isolated(4));
    ASSERT_GT(summary.failed, 0);
    std::ostringstream out;
    writeJsonReport(out, {"the plug-in \"quoted\"", 1}, summary,
                    [](const CaseReport& r) { return std::string("replay ") + r.definition->name; });
    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["plugin"], "the plug-in \"quoted\"");
    EXPECT_EQ(report["platform"], platformName());
    EXPECT_EQ(report["seed"], 1);
    ASSERT_EQ(report["cases"].size(), summary.cases.size());
    int failed = 0;
    for (std::size_t i = 0; i < summary.cases.size(); ++i) {
        const nlohmann::json& c = report["cases"][i];
        const CaseReport& r = summary.cases[i];
        EXPECT_EQ(c["name"], r.definition->name);
        EXPECT_EQ(c["replay"], std::string("replay ") + r.definition->name);
        EXPECT_GE(c["seconds"].get<double>(), 0.0);
        const std::string verdict = c["verdict"];
        EXPECT_EQ(verdict, r.result.outcome == Outcome::Fail      ? "fail"
                           : r.result.outcome == Outcome::Pass    ? "pass"
                           : r.result.outcome == Outcome::Skip    ? "skip"
                                                                  : "warning");
        if (verdict == "fail") {
            ++failed;
            EXPECT_NE(c["message"].get<std::string>().find(r.result.lines.front()), std::string::npos);
        }
    }
    EXPECT_EQ(report["summary"]["failed"], failed);
    EXPECT_EQ(report["summary"]["failed"], summary.failed);
    EXPECT_EQ(report["summary"]["passed"], summary.passed);
}

// A plug-in's text in a JUnit report: quotes, markup and control
// characters cannot end an attribute or an element early.
TEST(RunTest, TheJunitReportEscapesThePlugInsText)
{
    RunSummary summary;
    CaseResult result;
    result.outcome = Outcome::Fail;
    result.lines = {"said \"no\" & <stop>\x01"};
    summary.cases.push_back({&loadCheck(), result, 0.5, 1});
    summary.failed = 1;
    std::ostringstream out;
    writeJunitReport(out, {"a \"plug-in\"", 1}, summary, [](const CaseReport&) { return std::string("replay"); });
    const std::string xml = out.str();
    EXPECT_NE(xml.find("<testsuite name=\"a &quot;plug-in&quot;\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"said &quot;no&quot; &amp; &lt;stop&gt;?\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">said &quot;no&quot; &amp; &lt;stop&gt;?&#10;replay: replay</failure>"), std::string::npos) << xml;
}

// A report that cannot take its name (a folder has it) is an error that
// leaves the folder as it was and nothing beside it.
TEST(RunTest, AReportThatCannotBeWrittenLeavesNothingBehind)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vthost_validate_unwritable_report";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "r.json");
    RunSummary summary;
    const std::string error = writeReport(dir / "r.json", ReportFormat::Json, {"plugin", 1}, summary,
                                          [](const CaseReport&) { return std::string(); });
    EXPECT_NE(error.find("cannot write " + (dir / "r.json").string()), std::string::npos) << error;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"r.json"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "r.json"));
    std::filesystem::remove_all(dir);
}

// The fixture's registration never returns, in no command: after two
// rounds of the case that gave no answer there, no round runs it again.
TEST(RunTest, AfterTwoHangsOutsideAnyCommandNoCaseRunsThePlugIn)
{
    const PluginUnderTest hanging(beside(BROKEN_HANGS_IN_REGISTRATION), false);
    const auto plan = planRun(selectCases({"registration.agrees"}, nullptr), 1, 4, false);
    const RunSummary summary = runPlan(plan, hanging, quick(), isolated(1, validatetest::kHangLimit), nullptr);
    ASSERT_EQ(summary.cases.size(), 4u);
    for (std::size_t i = 0; i < summary.cases.size(); ++i) {
        const std::string text = linesOf(summary.cases[i].result);
        SCOPED_TRACE("round " + std::to_string(i) + "\n" + text);
        if (i < 2) {
            EXPECT_EQ(summary.cases[i].result.outcome, Outcome::Fail);
            EXPECT_NE(text.find(validatetest::noAnswerInTheLimit()), std::string::npos);
        } else {
            EXPECT_EQ(summary.cases[i].result.outcome, Outcome::Skip);
            EXPECT_NE(text.find("not run: 2 cases before it gave no answer in their time limit"), std::string::npos);
        }
    }
}

// The fixture's second AudioRender in a process never returns: the first
// case that sends it hangs; after it, no case waits for the command again.
TEST(RunTest, AfterAHangTheCasesThatSendThatCommandAreNotRun)
{
    const PluginUnderTest halting(beside(BROKEN_HALTS_SECOND_RENDER), false);
    const RunSummary summary =
        runCases(selectCases({"registration,audio"}, nullptr), halting, quick(), isolated(1, validatetest::kHangLimit));
    int timedOut = 0, notRun = 0;
    for (const CaseReport& r : summary.cases) {
        const std::string text = linesOf(r.result);
        if (text.find(validatetest::noAnswerInTheLimit() + " in AudioRender") != std::string::npos)
            ++timedOut;
        if (r.result.outcome == Outcome::Skip) {
            EXPECT_NE(text.find("not run: it sends AudioRender, in which an earlier case gave no answer"),
                      std::string::npos)
                << r.definition->name << "\n" << text;
            ++notRun;
        }
        if (std::string(r.definition->name).rfind("registration.", 0) == 0) {
            EXPECT_EQ(r.result.outcome, Outcome::Pass) << r.definition->name << "\n" << text;
        }
    }
    EXPECT_EQ(timedOut, 1);
    EXPECT_GT(notRun, 3);
}

// A crash reports where it happened: the crashed thread's frames, down to
// the fixture's own function (by its symbol; on Windows by the export
// before it), and the last commands sent, AudioRender last.
TEST(RunTest, ACrashReportsItsBacktraceAndTheLastCommands)
{
    const PluginUnderTest aborting(beside(BROKEN_ABORTS_IN_RENDER), false);
    const RunSummary summary = runCases(selectCases({"audio.playback"}, nullptr), aborting, quick(), isolated(1));
    ASSERT_EQ(summary.cases.size(), 1u);
    const std::vector<std::string>& lines = summary.cases[0].result.lines;
    const std::string text = linesOf(summary.cases[0].result);
    const auto backtrace = std::find(lines.begin(), lines.end(), "backtrace of the crashed thread:");
    const auto commands = std::find(lines.begin(), lines.end(), "last commands sent, oldest first:");
    ASSERT_NE(backtrace, lines.end()) << text;
    ASSERT_NE(commands, lines.end()) << text;
#if defined(_WIN32)
    const std::string frame = std::string(" FilterMain+0x");
#else
    const std::string frame = "::abortInRender (" + std::string(BROKEN_ABORTS_IN_RENDER) + "+0x";
#endif
    EXPECT_NE(std::find_if(backtrace, commands, [&](const std::string& l) { return l.find(frame) != std::string::npos; }),
              commands)
        << text;
    ASSERT_GT(lines.end() - commands, 1) << text;
    EXPECT_EQ(lines.back().rfind("  AudioRender: input 0+", 0), 0u) << text;
    EXPECT_EQ(commands[1], "  GlobalSetup") << text;
}

}  // namespace
