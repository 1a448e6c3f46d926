// Host faults: the whole session repeated with the n-th newHandle or
// lockHandle failing, once or from then on, for every n; with each suite
// missing and without a broker; with each drawing call failing; and the
// host's refusals in global setup and parameter declaration.
#include <string>
#include <vector>

#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/cases/FaultSweep.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"

namespace vthost::validate {

namespace {

// Runs aborted after this many fail lines: the rest would say the same.
constexpr std::size_t kEnoughFailures = 60;

// Runs the session without a fault and leaves its call counts, audio and picture in outcome, as
// the measure for the runs that follow. When it returns false the caller must stop, since
// comparing with a failed session would prove nothing.
bool baseline(CaseContext& context, SessionOutcome& outcome)
{
    outcome = runFaultSession(context, SweepFault{}, nullptr);
    if (!outcome.clean) context.fail("the session fails without any fault (see above)");
    return outcome.clean;
}

// Takes the number of calls to sweep from the faultless session, then repeats the session with
// call n failing. With 40 newHandle calls in the baseline, n runs from 1 to 41, and 41 is the run
// in which nothing is hit. The sweep thus follows the plug-in when it begins to allocate more or
// less.
void handleSweep(CaseContext& context, SweepFault::Kind kind, hostsim::FaultMode mode)
{
    SessionOutcome base;
    if (!baseline(context, base)) return;
    const uint64_t calls = kind == SweepFault::Kind::NewHandle ? base.newHandles : base.lockHandles;
    // A quick run tries only n = 1, 6, 11 and so on.
    const uint64_t step = context.quick() ? 5 : 1;
    // One more than the session makes: then nothing fails and nothing may change.
    for (uint64_t n = 1; n <= calls + 1; n += step) {
        SweepFault fault;
        fault.kind = kind;
        fault.n = n;
        fault.mode = mode;
        // The outcome is not needed here: the session reports what went wrong through the context.
        runFaultSession(context, fault, &base);
        ++context.figures().inputs;
        if (context.failures() > kEnoughFailures) return;
    }
}

void newHandleOnce(CaseContext& c) { handleSweep(c, SweepFault::Kind::NewHandle, hostsim::FaultMode::Once); }
void newHandleFromThen(CaseContext& c) { handleSweep(c, SweepFault::Kind::NewHandle, hostsim::FaultMode::FromThen); }
void lockHandleOnce(CaseContext& c) { handleSweep(c, SweepFault::Kind::LockHandle, hostsim::FaultMode::Once); }
void lockHandleFromThen(CaseContext& c) { handleSweep(c, SweepFault::Kind::LockHandle, hostsim::FaultMode::FromThen); }

// Removes one suite at a time, then the broker as a whole. These faults last for the whole script,
// so each session also has to recover once the suites are back.
void missingSuites(CaseContext& context)
{
    SessionOutcome base;
    if (!baseline(context, base)) return;
    std::vector<facts::SuiteFacts> suites{facts::kParamUtilsSuite};
    suites.insert(suites.end(), facts::kDrawingSuites.begin(), facts::kDrawingSuites.end());
    for (const facts::SuiteFacts& s : suites) {
        SweepFault fault;
        fault.kind = SweepFault::Kind::MissingSuite;
        fault.suite = s.name;
        fault.version = s.version;
        const SessionOutcome outcome = runFaultSession(context, fault, &base);
        ++context.figures().inputs;
        // If no command ran into the missing suite, the session would pass without having tested
        // anything, so that counts as a failure.
        context.check(outcome.faultsHit > 0, "with " + fault.describe() + " no command noticed");
    }
    SweepFault noBroker;
    noBroker.kind = SweepFault::Kind::NoBroker;
    runFaultSession(context, noBroker, &base);
    ++context.figures().inputs;
}

// Takes the drawing calls that the faultless draw made and derives the faults from them, so the
// sweep covers the calls actually used.
void drawingCalls(CaseContext& context)
{
    SessionOutcome base;
    if (!baseline(context, base)) return;
    // Without recorded calls there is nothing to make fail, and the case is skipped rather than
    // passed.
    if (base.drawOperations.empty()) {
        context.skip("the plug-in does not draw yet: the session's draw request made no drawing call");
        return;
    }
    const auto plans = drawFaultPlans(base.drawOperations, true);
    // A quick run takes every seventh plan: 0, 7, 14 and so on.
    for (std::size_t i = 0; i < plans.size(); i += context.quick() ? 7 : 1) {
        SweepFault fault;
        fault.kind = SweepFault::Kind::DrawingCall;
        fault.draw = plans[i];
        runFaultSession(context, fault, &base);
        ++context.figures().inputs;
        if (context.failures() > kEnoughFailures) return;
    }
}

// A short use of the effect after a refusal: it must work as ever.
void useAfterwards(CaseContext& context, HostedEffect& effect, const std::string& what)
{
    // Without an instance there is nothing to render or draw with, so the rest is left out.
    hostsim::Session* s = effect.addInstance();
    if (s == nullptr) return;
    Random random(context.seed());
    const hostsim::LayerAudio layer = makeLayer(kFloat32, 8000.0, 1, 12000, Signal::Noise, random);
    render(effect, *s, layer, spansOf(1, 3000, 1), what + ", then a render");
    effect.draw(*s, what + ", then a draw");
}

// Makes the host refuse the string table with several codes. GlobalSetup has to answer the same
// code, leave a flagged message and keep nothing; then the same effect is started and used with
// the refusal lifted. A new effect for each code keeps the call counts apart.
void registerStrings(CaseContext& context)
{
    for (int32_t code : {1, 4, -1, 516}) {
        HostedEffect effect(context);
        const std::string what = "registerStrings answering " + std::to_string(code);
        effect.host().strings().failRegistration(code);
        // The command is called directly, not through send, because the host's violations are
        // sorted by kind below and one kind is expected.
        const int32_t result = effect.first().globalSetup();
        ++context.figures().faultsInjected;
        // The count is taken before the checks, and the fault is booked as survived only if
        // neither they nor the later use added a failure.
        const std::size_t failures = context.failures();
        context.check(result == code, what + ": " + describeAnswer(effect.first()) + ", not " + std::to_string(code));
        // The refused reference is given back all the same, as documented;
        // the host has no such table and says so. Anything else is a fault.
        for (const hostsim::Violation& v : effect.takeViolations())
            if (v.kind != hostsim::ViolationKind::UnknownStringTable) context.fail(what + ": " + v.describe());
        context.check(effect.host().strings().unregisterCalls().size() == 1,
                      what + ": unregisterStrings was called " +
                          std::to_string(effect.host().strings().unregisterCalls().size()) + " times, not once");
        // The message and the leftovers have to be looked at before start() below, which runs the
        // effect again.
        context.check(messageOf(effect.first()) == facts::kInitFailed && messageFlagged(effect.first()),
                      what + ": " + describeAnswer(effect.first()) + ", not \"" + facts::kInitFailed + "\" flagged");
        context.check(effect.host().globalData() == nullptr && effect.host().handles().live().empty(),
                      what + ": GlobalSetup left global data");
        context.check(effect.host().strings().registeredCount() == 0, what + ": a string table stayed registered");
        // Answering 0 lifts the refusal, so the start that follows must succeed.
        effect.host().strings().failRegistration(0);
        if (effect.start()) useAfterwards(context, effect, what);
        effect.finish();
        if (context.failures() == failures) ++context.figures().faultsSurvived;
    }
}

// Refuses each parameter declaration in turn, then registerUi. The two differ in what may remain:
// a refused declaration leaves numParams at 0 and the custom UI unregistered, while a refused
// registerUi comes after all the declarations, so numParams is already set.
void addParam(CaseContext& context)
{
    // The last n is kParamCount - 1, as the count that ParamsSetup reports is one higher than the
    // number of declarations refused here.
    for (uint64_t n = 1; n <= uint64_t(facts::kParamCount - 1); ++n) {
        HostedEffect effect(context);
        const std::string what = "addParam " + std::to_string(n) + " answering -5";
        effect.send(effect.first(), CmdGlobalSetup, "GlobalSetup");
        // Armed between the two commands, so that GlobalSetup passes and ParamsSetup meets the
        // refusal.
        effect.host().interactCalls().failAddParam(n, -5);
        // The last argument is the answer expected: the host's own code has to come through
        // unchanged.
        effect.send(effect.first(), CmdParamsSetup, what, -5);
        ++context.figures().faultsInjected;
        const std::size_t failures = context.failures();
        // ParamsSetup must stop at the refusal: with n = 3 exactly two parameters have been
        // declared, and none follows the third.
        context.check(effect.host().declarations().size() == n - 1,
                      what + ": " + std::to_string(effect.host().declarations().size()) +
                          " parameters declared, not the " + std::to_string(n - 1) + " before it");
        context.check(effect.first().lastOut().numParams == 0, what + ": numParams was set");
        context.check(messageOf(effect.first()).empty() && !messageFlagged(effect.first()),
                      what + ": ParamsSetup wrote a message of its own");
        context.check(effect.host().interactCalls().registerUiCalls().empty(), what + ": the custom UI was registered");
        // The same effect must be able to declare everything on a second attempt, without a new
        // GlobalSetup between.
        effect.send(effect.first(), CmdParamsSetup, what + ", then ParamsSetup again");
        useAfterwards(context, effect, what);
        effect.finish();
        if (context.failures() == failures) ++context.figures().faultsSurvived;
    }
    // The registerUi refusal needs only one run, outside the loop, with an effect of its own.
    HostedEffect effect(context);
    effect.send(effect.first(), CmdGlobalSetup, "GlobalSetup");
    effect.host().interactCalls().setRegisterUiResult(7);
    effect.send(effect.first(), CmdParamsSetup, "registerUi answering 7", 7);
    ++context.figures().faultsInjected;
    const std::size_t failures = context.failures();
    context.check(effect.first().lastOut().numParams == facts::kParamCount,
                  "registerUi answering 7: numParams " + std::to_string(effect.first().lastOut().numParams) + ", not 14");
    // Unlike the refused declaration above, this answer is reset by hand before ParamsSetup is
    // sent again.
    effect.host().interactCalls().setRegisterUiResult(0);
    effect.send(effect.first(), CmdParamsSetup, "registerUi answering 7, then ParamsSetup again");
    useAfterwards(context, effect, "registerUi answering 7");
    effect.finish();
    if (context.failures() == failures) ++context.figures().faultsSurvived;
}

}  // namespace

// The four handle cases share one sweep and differ only in the call that fails and in whether it
// fails once or from then on.
std::vector<CaseDefinition> faultCases()
{
    return {
        {"faults.new-handle", "the session with the n-th newHandle failing, for every n: documented errors, no leak, usable",
         NeedsEntryPoints, newHandleOnce},
        {"faults.new-handle-persistent",
         "the session with every newHandle from the n-th on failing, for every n, then without: as documented",
         NeedsEntryPoints, newHandleFromThen},
        {"faults.lock-handle", "the session with the n-th lockHandle failing, for every n: documented errors, no leak, usable",
         NeedsEntryPoints, lockHandleOnce},
        {"faults.lock-handle-persistent",
         "the session with every lockHandle from the n-th on failing, for every n, then without: as documented",
         NeedsEntryPoints, lockHandleFromThen},
        {"faults.missing-suites", "the session with each suite missing, and without a broker: 516 and the suite messages",
         NeedsEntryPoints, missingSuites},
        {"faults.drawing-calls", "the session with each drawing-suite call of its draw failing in turn: as documented",
         NeedsEntryPoints, drawingCalls},
        {"faults.register-strings", "registerStrings refusing: GlobalSetup answers its code, cleans up, and works next time",
         NeedsEntryPoints, registerStrings},
        {"faults.add-param", "addParam refusing any declaration, and registerUi refusing: ParamsSetup answers as documented",
         NeedsEntryPoints, addParam},
    };
}

}  // namespace vthost::validate
