// The validator's own tests: it passes the plug-in this build made, it
// fails each broken fixture in the case made for that fault and says what
// it saw, a seed replays a case exactly, and a crash fails only its case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HangLimit.h"
#include "hostsim/Loader.h"
#include "vthost/validate/harness/CaseRunner.h"
#include "vthost/validate/harness/PluginUnderTest.h"

namespace {

using namespace vthost::validate;

const CaseDefinition& caseNamed(const std::string& name)
{
    for (const CaseDefinition& c : allCases())
        if (c.name == name) return c;
    throw std::runtime_error("no case " + name);
}

std::string linesOf(const CaseResult& r)
{
    std::string text;
    for (const std::string& line : r.lines) text += "  " + line + "\n";
    return text;
}

bool anyLineHas(const CaseResult& r, const std::string& text)
{
    for (const std::string& line : r.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

Settings quick(uint64_t seed = 1)
{
    Settings s;
    s.seed = seed;
    s.quick = true;
    return s;
}

std::filesystem::path beside(const char* file) { return hostsim::executableDirectory() / file; }

// How a case's process that wrote to an unmapped address ended: by the
// signal, or, where AddressSanitizer catches it first, by its report and exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr char kBadWriteEnded[] = "ended with exit status 1 before its verdict";
#else
constexpr char kBadWriteEnded[] = "was killed by signal 11 (Segmentation fault) before its verdict";
#endif

// Each case in a process of its own; where that process is vthost started
// again, the vthost this build made.
Isolation isolated(double timeoutSeconds = kDefaultCaseTimeout)
{
    Isolation isolation;
    isolation.timeoutSeconds = timeoutSeconds;
    isolation.executable = beside(VTHOST_FILE_NAME);
    return isolation;
}

TEST(ValidateTest, ThePlugInPassesEveryCase)
{
    const PluginUnderTest plugin(hostsim::defaultPluginPath());
    ASSERT_TRUE(plugin.loaded()) << plugin.loadProblem();
    const RunSummary summary = runCases(selectCases({}, nullptr), plugin, quick(), isolated());
    for (const CaseReport& report : summary.cases)
        EXPECT_NE(report.result.outcome, Outcome::Fail) << report.definition->name << "\n" << linesOf(report.result);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_EQ(summary.cases.size(), allCases().size());
    EXPECT_EQ(summary.figures.handlesLeaked, 0);
    EXPECT_GT(summary.figures.faultsInjected, 0);
    EXPECT_EQ(summary.figures.faultsSurvived, summary.figures.faultsInjected);
}

struct BrokenFixture {
    const char* file;
    const char* caseName;  // the case made to catch the fault
    const char* seen;      // what its lines must say
};

class BrokenFixtureTest : public ::testing::TestWithParam<BrokenFixture> {};

TEST_P(BrokenFixtureTest, FailsInTheCaseForItsFault)
{
    const BrokenFixture& f = GetParam();
    const PluginUnderTest broken(beside(f.file));
    ASSERT_TRUE(broken.loaded()) << broken.loadProblem();
    const CaseResult r = runCase(caseNamed(f.caseName), broken, quick());
    EXPECT_EQ(r.outcome, Outcome::Fail) << linesOf(r);
    EXPECT_TRUE(anyLineHas(r, f.seen)) << "no line says \"" << f.seen << "\":\n" << linesOf(r);

    // What the fault does not touch still passes: it is the fault the case caught.
    for (const char* untouched : {"registration.resource", "registration.exports", "registration.agrees"}) {
        const CaseResult u = runCase(caseNamed(untouched), broken, quick());
        EXPECT_EQ(u.outcome, Outcome::Pass) << untouched << "\n" << linesOf(u);
    }
    const PluginUnderTest plugin(hostsim::defaultPluginPath());
    const CaseResult good = runCase(caseNamed(f.caseName), plugin, quick());
    EXPECT_EQ(good.outcome, Outcome::Pass) << "the plug-in itself: " << linesOf(good);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenFixtureTest,
    ::testing::Values(BrokenFixture{BROKEN_LEAKS_HANDLE, "resources.handles", "alive after every setdown"},
                      BrokenFixture{BROKEN_WRITES_PAST_OUTPUT, "audio.output-span", "outside the output span"},
                      BrokenFixture{BROKEN_SKIPS_SAMPLE, "audio.output-span", "samples unwritten"},
                      BrokenFixture{BROKEN_KEEPS_SUITE, "resources.suites", "still acquired"},
                      BrokenFixture{BROKEN_THROWS, "lifecycle.every-selector", "exception escaped the entry point"}),
    [](const ::testing::TestParamInfo<BrokenFixture>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

TEST(ValidateTest, ALeakFailsEveryCaseThatSetsAnInstanceDown)
{
    const PluginUnderTest broken(beside(BROKEN_LEAKS_HANDLE));
    ASSERT_TRUE(broken.loaded());
    for (const char* name : {"lifecycle.repeated", "audio.playback", "faults.new-handle"}) {
        const CaseResult r = runCase(caseNamed(name), broken, quick());
        EXPECT_EQ(r.outcome, Outcome::Fail) << name;
        EXPECT_GT(r.figures.handlesLeaked, 0) << name;
    }
}

TEST(ValidateTest, ACrashFailsOnlyTheCaseItHappensIn)
{
    ASSERT_TRUE(isolationAvailable());
    const PluginUnderTest crashing(beside(BROKEN_ABORTS_UNKNOWN_SELECTOR));
    ASSERT_TRUE(crashing.loaded());
    const RunSummary summary = runCases({&caseNamed("lifecycle.unknown-selectors"), &caseNamed("registration.about")},
                                        crashing, quick(), isolated());
    ASSERT_EQ(summary.cases.size(), 2u);
    const CaseResult& crashed = summary.cases[0].result;
    EXPECT_EQ(crashed.outcome, Outcome::Fail);
#if defined(_WIN32)
    EXPECT_TRUE(anyLineHas(crashed, "ended with exit status 3 before its verdict")) << linesOf(crashed);
#else
    EXPECT_TRUE(anyLineHas(crashed, "was killed by signal 6")) << linesOf(crashed);
#endif
    EXPECT_EQ(summary.cases[1].result.outcome, Outcome::Pass) << linesOf(summary.cases[1].result);
}

// A plug-in that ends its process in GlobalSetup, or never returns from it,
// fails each case that sends it, saying how; the cases that only read the
// file still pass.
TEST(ValidateTest, ACaseWhoseProcessEndsWithoutItsVerdictFailsSayingHow)
{
    // Only the hanging plug-in waits for the limit; the others have a
    // generous one, since a sanitizer's crash report can take seconds.
    struct Ending {
        const char* file;
        std::string seen;
        double limit = 30.0;
    } endings[] = {
        {BROKEN_EXITS, "the case's process ended with exit status 0 before its verdict"},
        {BROKEN_HANGS, validatetest::noAnswerInTheLimit(), validatetest::kHangLimit},
#if defined(_WIN32)
        {BROKEN_CRASHES, "crashed with exception 0xC0000005 (access violation) before its verdict"},
        {BROKEN_ABORTS, "ended with exit status 3 before its verdict"},
#else
        {BROKEN_CRASHES, kBadWriteEnded},
        {BROKEN_ABORTS, "was killed by signal 6 (Aborted) before its verdict"},
#endif
    };
    for (const Ending& e : endings) {
        const PluginUnderTest broken(beside(e.file), false);
        const RunSummary summary = runCases(
            {&caseNamed("registration.resource"), &caseNamed("registration.about"), &caseNamed("registration.exports")},
            broken, quick(), isolated(e.limit));
        ASSERT_EQ(summary.cases.size(), 3u) << e.file;
        EXPECT_EQ(summary.cases[0].result.outcome, Outcome::Pass) << e.file << linesOf(summary.cases[0].result);
        EXPECT_EQ(summary.cases[1].result.outcome, Outcome::Fail) << e.file;
        EXPECT_TRUE(anyLineHas(summary.cases[1].result, e.seen)) << e.file << ":\n" << linesOf(summary.cases[1].result);
        EXPECT_EQ(summary.cases[2].result.outcome, Outcome::Pass) << e.file << linesOf(summary.cases[2].result);
        EXPECT_EQ(summary.failed, 1) << e.file;
        EXPECT_EQ(summary.notRun, 0) << e.file;
    }
}

// A library that crashes while it loads fails the load check once; the cases
// that run its code are not run, those that read its file still are.
TEST(ValidateTest, APlugInThatCannotLoadStopsTheRunEarly)
{
    const PluginUnderTest broken(beside(BROKEN_CRASHES_AT_LOAD), false);
    EXPECT_FALSE(broken.loaded());
    const auto cases = selectCases({"registration"}, nullptr);
    const RunSummary summary = runCases(cases, broken, quick(), isolated());
    ASSERT_FALSE(summary.cases.empty());
    EXPECT_EQ(summary.cases[0].definition, &loadCheck());
    const CaseResult& load = summary.cases[0].result;
    EXPECT_EQ(load.outcome, Outcome::Fail);
#if defined(_WIN32)
    // The loader catches the crash in the library's initialisation and refuses it.
    EXPECT_TRUE(anyLineHas(load, "not a loadable library")) << linesOf(load);
#else
    EXPECT_TRUE(anyLineHas(load, std::string(kBadWriteEnded) + ", while loading the library")) << linesOf(load);
#endif
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.passed, 2) << "registration.resource and registration.exports read the file only";
    EXPECT_EQ(summary.notRun, int(cases.size()) - 2);
}

TEST(ValidateTest, ASeedReplaysACaseExactly)
{
    const PluginUnderTest plugin(hostsim::defaultPluginPath());
    for (const char* name : {"params.random", "lifecycle.orders", "audio.seeking"}) {
        const CaseResult a = runCase(caseNamed(name), plugin, quick(17));
        const CaseResult b = runCase(caseNamed(name), plugin, quick(17));
        EXPECT_EQ(a.outcome, b.outcome) << name;
        EXPECT_EQ(a.figures.inputs, b.figures.inputs) << name;
        EXPECT_EQ(a.figures.commands, b.figures.commands) << name;
        EXPECT_EQ(a.figures.audioSeconds, b.figures.audioSeconds) << name;
        // Another seed draws other inputs.
        const CaseResult c = runCase(caseNamed(name), plugin, quick(18));
        EXPECT_NE(a.figures.commands + int64_t(a.figures.audioSeconds * 1000),
                  c.figures.commands + int64_t(c.figures.audioSeconds * 1000))
            << name;
    }
}

TEST(ValidateTest, CasesAreSelectedByNameOrGroup)
{
    std::vector<std::string> unknown;
    const auto audio = selectCases({"audio"}, &unknown);
    ASSERT_FALSE(audio.empty());
    for (const CaseDefinition* c : audio) EXPECT_EQ(caseGroup(c->name), "audio") << c->name;
    const auto two = selectCases({"soak", "graph.draws", "soak"}, &unknown);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_STREQ(two[0]->name, "graph.draws");  // in table order
    EXPECT_STREQ(two[1]->name, "soak");
    EXPECT_TRUE(unknown.empty());
    selectCases({"graph.nothing", "aud"}, &unknown);
    EXPECT_EQ(unknown, (std::vector<std::string>{"graph.nothing", "aud"}));
    // Names are unique and every case says what it checks.
    std::vector<std::string> names;
    for (const CaseDefinition& c : allCases()) {
        EXPECT_GT(std::string(c.description).size(), 20u) << c.name;
        names.push_back(c.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(ValidateTest, AFileOfNoPlatformIsNotLoadedAndCasesSayWhy)
{
    const PluginUnderTest missing(beside("no-such-plugin.vtx"));
    EXPECT_FALSE(missing.loaded());
    EXPECT_FALSE(missing.isLibraryFile());
    const CaseResult r = runCase(caseNamed("registration.exports"), missing, quick());
    EXPECT_EQ(r.outcome, Outcome::Skip) << linesOf(r);
    const CaseResult about = runCase(caseNamed("registration.about"), missing, quick());
    EXPECT_EQ(about.outcome, Outcome::Fail) << linesOf(about);
    EXPECT_TRUE(anyLineHas(about, "cannot be loaded")) << linesOf(about);
}

}  // namespace
