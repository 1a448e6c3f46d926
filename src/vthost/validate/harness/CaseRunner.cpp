#include "vthost/validate/harness/CaseRunner.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vthost/child/ChildProcess.h"
#include "vthost/validate/harness/CaseProcess.h"
#include "vthost/validate/harness/PluginUnderTest.h"

namespace vthost::validate {

// Checks what the case needs before running it, the file first, so a damaged library is reported
// by its read problem when the case needs both. A case that needs neither goes straight to its run
// function.
CaseResult runCase(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings)
{
    CaseContext context(plugin, settings, definition.name);
    // A library that is damaged or cannot be loaded fails what it cannot
    // answer; entry points without a file, or a file of another platform,
    // only leave the cases that need them unanswered.
    if ((definition.needs & NeedsFile) != 0 && plugin.contents() == nullptr) {
        if (plugin.hasFile() && plugin.isLibraryFile())
            context.fail("the file is not a valid plug-in library: " + plugin.readProblem());
        else
            context.skip("no library file to read: " + plugin.readProblem());
        return context.result();
    }
    if ((definition.needs & NeedsEntryPoints) != 0 && !plugin.loaded()) {
        if (plugin.foreign())
            context.skip("not loaded: " + plugin.loadProblem());
        else
            context.fail("the plug-in cannot be loaded: " + plugin.loadProblem());
        return context.result();
    }
    try {
        definition.run(context);
    } catch (const std::exception& e) {
        context.fail(std::string("the validator stopped: ") + e.what());
    } catch (...) {
        context.fail("the validator stopped on an exception of unknown type");
    }
    return context.result();
}

bool isolationAvailable() { return true; }

namespace {

using Clock = std::chrono::steady_clock;

// Runs nothing: runCase itself fails a plug-in that cannot be loaded.
void checkLoads(CaseContext&) {}

// Its need for entry points is the whole test: runCase returns a fail before reaching checkLoads
// when they are missing, and an empty run leaves the context's initial result. It is kept apart
// from allCases(), so caseByName looks for it separately.
const CaseDefinition kLoadCheck{"load", "the library loads and both entry points resolve", NeedsEntryPoints,
                                checkLoads};

// How long cases under way at an interrupt have to end before they are stopped.
constexpr double kInterruptGraceSeconds = 2.0;
// Time-outs in unknown commands after which no more cases run the plug-in's code.
constexpr int kUnknownHangsToStop = 2;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// With a limit of 300 seconds and soakHours at 0.5, a soak case gets 300 + 1800 = 2100 seconds and
// other cases 300. A limit of zero or less gives 0 for the soak as well, so its length cannot
// bring a limit back.
double limitFor(const CaseDefinition& definition, const Settings& settings, const Isolation& isolation)
{
    if (isolation.timeoutSeconds <= 0.0) return 0.0;
    // The soak's audio takes its time: its limit grows with its length.
    return caseGroup(definition.name) == "soak" ? isolation.timeoutSeconds + settings.soakHours * 3600.0
                                                : isolation.timeoutSeconds;
}

// The callback sees the report before it is moved into the summary; the other order would hand it
// an emptied result. An empty onDone is skipped.
void count(RunSummary& summary, CaseReport report, const std::function<void(const CaseReport&)>& onDone)
{
    summary.figures += report.result.figures;
    switch (report.result.outcome) {
    case Outcome::Pass: ++summary.passed; break;
    case Outcome::Fail: ++summary.failed; break;
    case Outcome::Skip: ++summary.skipped; break;
    case Outcome::Warning: ++summary.warnings; break;
    }
    if (onDone) onDone(report);
    summary.cases.push_back(std::move(report));
}

CaseResult skipped(const std::string& reason)
{
    CaseResult r;
    r.outcome = Outcome::Skip;
    r.lines.push_back(reason);
    return r;
}

// The planned cases in child processes, up to isolation.jobs at once,
// reported in plan order.
class Scheduler {
public:
    Scheduler(const std::vector<PlannedCase>& plan, const PluginUnderTest& plugin, const Settings& settings,
              const Isolation& isolation)
        : plan_(plan), plugin_(plugin), settings_(settings), isolation_(isolation), done_(plan.size())
    {
    }

    // Runs them; calls report(index, CaseReport) in plan order; returns the
    // interrupt that stopped it, 0 for none.
    template <class Report>
    int run(const Report& report)
    {
        std::size_t next = 0, emitted = 0;
        const std::size_t jobs = std::size_t(isolation_.jobs < 1 ? 1 : isolation_.jobs);
        while (emitted < plan_.size()) {
            if (const int sig = interruptReceived()) {
                stopAll();
                return sig;
            }
            while (next < plan_.size() && running_.size() < jobs && !aloneRunning() &&
                   (!measuresTime(*plan_[next].definition) || running_.empty()))
                start(next++);
            bool progressed = false;
            for (std::size_t i = 0; i < running_.size();) {
                if (running_[i].process->poll(i == 0 && !progressed ? 5 : 0)) {
                    finish(running_[i]);
                    running_.erase(running_.begin() + std::ptrdiff_t(i));
                    progressed = true;
                } else {
                    ++i;
                }
            }
            for (; emitted < plan_.size() && done_[emitted]; ++emitted) report(std::move(*done_[emitted]));
        }
        return 0;
    }

private:
    struct Running {
        std::size_t index;
        std::unique_ptr<CaseProcess> process;
        Clock::time_point started;
    };

    bool aloneRunning() const
    {
        for (const Running& r : running_)
            if (measuresTime(*plan_[r.index].definition)) return true;
        return false;
    }

    void start(std::size_t index)
    {
        const PlannedCase& planned = plan_[index];
        if (unknownHangs_ >= kUnknownHangsToStop && (planned.definition->needs & NeedsEntryPoints) != 0) {
            done_[index] = CaseReport{planned.definition,
                                      skipped("not run: " + std::to_string(unknownHangs_) +
                                              " cases before it gave no answer in their time limit"),
                                      0.0, planned.seed};
            return;
        }
        Settings settings = settings_;
        settings.seed = planned.seed;
        settings.blockedCommands = blocked_;
        running_.push_back({index,
                            std::make_unique<CaseProcess>(*planned.definition, plugin_, settings, isolation_,
                                                          limitFor(*planned.definition, settings, isolation_)),
                            Clock::now()});
    }

    void finish(const Running& r)
    {
        const CaseProcess& p = *r.process;
        if (p.timedOut()) {
            if (const uint64_t bit = commandBit(p.hungIn()))
                blocked_ |= bit;
            else
                ++unknownHangs_;
        }
        done_[r.index] = CaseReport{plan_[r.index].definition, p.result(), secondsSince(r.started),
                                    plan_[r.index].seed};
    }

    // After an interrupt: the cases under way have it too; those that do
    // not end of it in a moment are stopped.
    void stopAll()
    {
        const Clock::time_point since = Clock::now();
        while (!running_.empty() && secondsSince(since) < kInterruptGraceSeconds) {
            if (running_.front().process->poll(5))
                running_.erase(running_.begin());
        }
        running_.clear();
    }

    const std::vector<PlannedCase>& plan_;
    const PluginUnderTest& plugin_;
    const Settings& settings_;
    const Isolation& isolation_;
    std::vector<std::optional<CaseReport>> done_;
    std::vector<Running> running_;
    uint64_t blocked_ = 0;
    int unknownHangs_ = 0;
};

}  // namespace

const CaseDefinition& loadCheck() { return kLoadCheck; }

bool measuresTime(const CaseDefinition& definition)
{
    const std::string_view group = caseGroup(definition.name);
    return group == "soak" || group == "realtime";
}

RunSummary runPlan(const std::vector<PlannedCase>& plan, const PluginUnderTest& plugin, const Settings& settings,
                    const Isolation& isolation, const std::function<void(const CaseReport&)>& onDone)
{
    const Clock::time_point started = Clock::now();
    RunSummary summary;
    std::optional<InterruptRelay> relay;
    if (isolation.enabled) relay.emplace();
    auto runOne = [&](const CaseDefinition& definition, const Settings& s) {
        if (!isolation.enabled) return runCase(definition, plugin, s);
        CaseProcess process(definition, plugin, s, isolation, limitFor(definition, s, isolation));
        while (!process.poll(50)) {
        }
        return process.result();
    };
    // Whether the cases that run the plug-in's code can: a library that does
    // not even load fails once, here, rather than in every one of them.
    bool needed = false;
    for (const PlannedCase& p : plan) needed = needed || (p.definition->needs & NeedsEntryPoints) != 0;
    bool canRun = plugin.loaded();
    if (!canRun && needed && plugin.hasFile() && plugin.contents() != nullptr && !plugin.foreign()) {
        const Clock::time_point loadStarted = Clock::now();
        CaseReport load{&kLoadCheck, runOne(kLoadCheck, settings), 0.0, settings.seed};
        load.seconds = secondsSince(loadStarted);
        canRun = load.result.outcome != Outcome::Fail;
        if (!canRun && interruptReceived() == 0) count(summary, std::move(load), onDone);
    }
    // A file that does not read as a library of this platform is never
    // loaded; the cases that read the file say what is wrong with it.
    const bool unloadable = !canRun && plugin.hasFile();
    std::vector<PlannedCase> runnable;
    for (const PlannedCase& p : plan) {
        if (unloadable && (p.definition->needs & NeedsEntryPoints) != 0)
            ++summary.notRun;
        else
            runnable.push_back(p);
    }
    if (interruptReceived() != 0) {
        summary.interruptSignal = interruptReceived();
    } else if (isolation.enabled) {
        Scheduler scheduler(runnable, plugin, settings, isolation);
        summary.interruptSignal = scheduler.run([&](CaseReport report) { count(summary, std::move(report), onDone); });
    } else {
        for (const PlannedCase& p : runnable) {
            Settings s = settings;
            s.seed = p.seed;
            const Clock::time_point caseStarted = Clock::now();
            CaseResult result = runCase(*p.definition, plugin, s);
            count(summary, CaseReport{p.definition, std::move(result), secondsSince(caseStarted), p.seed}, onDone);
        }
    }
    summary.seconds = secondsSince(started);
    return summary;
}

RunSummary runCases(const std::vector<const CaseDefinition*>& cases, const PluginUnderTest& plugin,
                    const Settings& settings, const Isolation& isolation,
                    const std::function<void(const CaseReport&)>& onDone)
{
    return runPlan(planRun(cases, settings.seed, 1, false), plugin, settings, isolation, onDone);
}

}  // namespace vthost::validate
