/*
 * Plays one scripted life of the effect, from GlobalSetup to GlobalSetdown, against a host with
 * one fault armed or none, and judges each command's answer. The host's failure counters are read
 * before and after a command to tell whether the fault hit it: a hit must give the documented
 * error, and the rest must succeed. A run without a baseline records the audio, picture and call
 * counts that later runs are measured by. After a transient fault the failed step is sent again
 * and the final output must equal the baseline. After a lasting one the fault is lifted and the
 * effect is set up and rendered afresh before the comparison.
 */
#include "vthost/validate/cases/FaultSweep.h"

#include <algorithm>
#include <cstring>

#include "hostsim/CommandName.h"
#include "hostsim/ParamUtilsSuite.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::AudioSpan;
using hostsim::LayerAudio;
using hostsim::Session;

constexpr double kRate = 8000.0;
constexpr int32_t kFrames = 28000;  // 3.5 seconds
// Has to divide kFrames, since renderAll asks for full spans only: 28000 / 4000 gives seven. A
// remainder would make the last span run past the layer and the output buffers.
constexpr int32_t kSpan = 4000;
// Smaller than a span, so one span takes several AudioRender calls: 4000 frames go as 1500, 1500
// and 1000. A fault can then strike in the middle of a span.
constexpr int32_t kChunk = 1500;
// Localized string 7 as this host translates it: the out-of-memory message
// must be the host's text, not one of the effect's own.
constexpr char kOutOfMemoryTranslated[] = "Tonvane: Speicher reicht nicht (7)";

// The documented answer of a command that a fault made fail.
struct Expected {
    int32_t result;
    std::vector<std::string> messages;  // any of these, flagged; empty: no message and no flag
    // False when the command has no documented answer to this fault; being hit at all is then a
    // failure.
    bool known = true;
};

// One session with a host of its own, good for a single run(), which moves the outcome out. The
// fault and the baseline are only referred to, so both must outlive the object.
class FaultSession {
public:
    FaultSession(CaseContext& context, const SweepFault& fault, const SessionOutcome* baseline)
        : context_(context), fault_(fault), baseline_(baseline), effect_(context), random_(7),
          layer_(makeLayer(kFloat32, kRate, 1, kFrames, Signal::Tones, random_))
    {
        // The buffers start as zeros, 28000 mono samples of 4 bytes or 112000 bytes each. A span
        // that was not rendered therefore shows up as a difference from the baseline.
        outcome_.quality0.assign(layer_.samples.size(), 0);
        outcome_.quality1.assign(layer_.samples.size(), 0);
        effect_.host().strings().setTranslation(facts::stringPath(facts::kOutOfMemoryString), kOutOfMemoryTranslated);
    }

    // The order matters: the fault has to be lifted before recover(), and the handle counts are
    // read after finish(), so they include calls made while closing. Those counts tell handleSweep
    // how far to go.
    SessionOutcome run()
    {
        const std::size_t failuresBefore = context_.failures();
        arm();
        script();
        disarm();
        // Under a lasting fault the script may leave audio and picture incomplete, so only the
        // output of recover() is compared.
        if (fault_.persistent())
            recover();
        else
            compare("at the end");
        effect_.finish();
        const auto& calls = effect_.host().handles().calls();
        outcome_.newHandles = calls.newHandle;
        outcome_.lockHandles = calls.lockHandle;
        // Any failure added during the session counts, whether from an answer, the host's own
        // checks or the comparison.
        outcome_.clean = context_.failures() == failuresBefore;
        if (baseline_ != nullptr) {
            // Faults are booked only for runs with a baseline, and as survived only when the whole
            // session passed.
            context_.figures().faultsInjected += outcome_.faultsHit;
            if (outcome_.clean) context_.figures().faultsSurvived += outcome_.faultsHit;
        }
        return std::move(outcome_);
    }

private:
    std::string label(const std::string& what) const
    {
        return fault_.kind == SweepFault::Kind::None ? what : "with " + fault_.describe() + ", " + what;
    }

    // A drawing fault is not armed here: drawFirst hands it to the one draw it concerns.
    void arm()
    {
        auto& handles = effect_.host().handles();
        switch (fault_.kind) {
        case SweepFault::Kind::NewHandle: handles.failNewHandle(fault_.n, fault_.mode); break;
        case SweepFault::Kind::LockHandle: handles.failLockHandle(fault_.n, fault_.mode); break;
        case SweepFault::Kind::MissingSuite: effect_.host().suites().removeSuite(fault_.suite, fault_.version); break;
        case SweepFault::Kind::NoBroker:
            effect_.host().setBrokerPresent(false);
            brokerAbsent_ = true;
            break;
        case SweepFault::Kind::None:
        case SweepFault::Kind::DrawingCall: break;
        }
    }

    // Lifts whatever arm() set, without asking which kind it was, except for suites, which have to
    // be registered again.
    void disarm()
    {
        effect_.host().handles().clearFaults();
        effect_.host().setBrokerPresent(true);
        brokerAbsent_ = false;
        if (fault_.kind == SweepFault::Kind::MissingSuite) {
            // The drawing service offers its suites again; the host its own.
            effect_.drawing().registerSuites(effect_.host().suites());
            // The parameter suite belongs to the host and not to the drawing service, so the call
            // above does not bring it back.
            if (fault_.suite == VT_PARAM_UTILS_SUITE)
                effect_.host().suites().registerSuite(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION,
                                                      hostsim::paramUtilsSuite());
        }
    }

    // Whether the fault made the command just sent fail, from the host's counts.
    struct Counts {
        uint64_t failedNew, failedLock, failedAcquires;
    };
    // Snapshot of the host's failure counters. Refused acquires are looked up only for a missing
    // suite, as only that fault names a suite.
    Counts counts()
    {
        const auto& c = effect_.host().handles().calls();
        uint64_t acquires = 0;
        if (fault_.kind == SweepFault::Kind::MissingSuite)
            acquires = effect_.host().suites().counts(fault_.suite, fault_.version).failedAcquires;
        return {c.failedNewHandle, c.failedLockHandle, acquires};
    }

    // Compares the counters with those taken before the command. Several refusals within one
    // command still make one hit, so faultsHit counts commands and not calls.
    bool hit(const Counts& before, int32_t command)
    {
        const Counts after = counts();
        switch (fault_.kind) {
        case SweepFault::Kind::NewHandle: return after.failedNew != before.failedNew;
        case SweepFault::Kind::LockHandle: return after.failedLock != before.failedLock;
        case SweepFault::Kind::MissingSuite: return after.failedAcquires != before.failedAcquires;
        // This fault has no counter, so the commands that need suites count as hit while the
        // broker is away. Once disarm() has reset the flag, they must succeed.
        case SweepFault::Kind::NoBroker: return brokerAbsent_ && (command == CmdAudioSetup || command == CmdEvent);
        case SweepFault::Kind::None:
        case SweepFault::Kind::DrawingCall: return false;
        }
        return false;
    }

    // The table of documented answers, by fault and command. The restoring flag matters only for
    // AudioSetup under a transient handle fault, where it decides whether a message is due.
    Expected expectedFailure(int32_t command, bool restoring) const
    {
        const std::string outOfMemory = kOutOfMemoryTranslated;
        switch (fault_.kind) {
        case SweepFault::Kind::NewHandle:
        case SweepFault::Kind::LockHandle:
            switch (command) {
            case CmdGlobalSetup: return {ErrOutOfMemory, {facts::kInitFailed}};
            case CmdSequenceSetup:
            case CmdSequenceResetup:
            case CmdEvent: return {ErrNoSequenceMemory, {facts::kNoSequenceMemory}};
            case CmdAudioRender: return {ErrOutOfMemory, {outOfMemory}};
            case CmdAudioSetup:
                // A new frame data fails without a message, a copy of a kept state with one.
                if (fault_.persistent()) return {ErrOutOfMemory, {"", outOfMemory}};
                return restoring ? Expected{ErrOutOfMemory, {outOfMemory}} : Expected{ErrOutOfMemory, {}};
            default: return {0, {}, false};
            }
        case SweepFault::Kind::MissingSuite:
        case SweepFault::Kind::NoBroker:
            if (command == CmdAudioSetup) return {ErrSuiteUnavailable, {facts::kSuiteLoadFailed}};
            // The test on rfind asks whether the name begins with CANVORA. A missing parameter
            // suite fails it, so the draw must then answer ErrNone and still flag a message.
            if (command == CmdEvent) {
                const bool drawingSuite = fault_.kind == SweepFault::Kind::NoBroker ||
                                          fault_.suite.rfind("CANVORA", 0) == 0;
                // Without the drawing suites the draw cannot start; without
                // a custom UI suite it draws nothing but is served.
                return {drawingSuite ? ErrSuiteUnavailable : ErrNone, {facts::kAcquireFailed}};
            }
            return {0, {}, false};
        case SweepFault::Kind::None:
        case SweepFault::Kind::DrawingCall: break;
        }
        return {0, {}, false};
    }

    // Judges a command's answer: the documented failure when the fault hit
    // it, success otherwise. Returns whether it succeeded.
    bool judge(Session& s, int32_t command, int32_t result, bool faulted, const std::string& what, bool restoring)
    {
        // A command that the fault did not touch has to succeed, so an error that lingers from an
        // earlier hit is caught here.
        if (!faulted) {
            if (result != ErrNone) context_.fail(label(what) + ": " + describeAnswer(s) + ", expected 0");
            return result == ErrNone;
        }
        ++outcome_.faultsHit;
        const Expected e = expectedFailure(command, restoring);
        const std::string message = messageOf(s);
        // With no message listed, there must be neither text nor flag. Otherwise one match is
        // enough: for the list of an empty string and the host's text, silence passes by the first
        // entry and the flagged text by the second.
        bool messageOk = e.messages.empty() && message.empty() && !messageFlagged(s);
        for (const std::string& m : e.messages)
            messageOk = messageOk || (m.empty() ? message.empty() && !messageFlagged(s) : message == m && messageFlagged(s));
        if (!e.known)
            context_.fail(label(what) + ": the fault hit " + hostsim::commandName(command) +
                          ", which documents no failure of its own: " + describeAnswer(s));
        else if (result != e.result || !messageOk)
            context_.fail(label(what) + ": " + describeAnswer(s) + ", not the documented " + std::to_string(e.result) +
                          (e.messages.empty() ? std::string(" without a message")
                                              : " with \"" + e.messages.back() + "\" flagged"));
        // A hit command may still return true, as the draw without the parameter suite does.
        return result == ErrNone;
    }

    // Sends one command and judges it. The counters have to be read before the send, or the hit
    // would go unseen and the documented error would be reported as unexpected.
    bool send(Session& s, int32_t command, const std::string& what, const hostsim::Request& request = {},
              bool restoring = false)
    {
        const Counts before = counts();
        const int32_t result = s.send(command, request);
        ++context_.figures().commands;
        const bool ok = judge(s, command, result, hit(before, command), what, restoring);
        effect_.checkHost(label(what));
        return ok;
    }

    // A run of renders over one output span, its output placed into out.
    bool span(Session& s, int32_t quality, AudioSpan span, std::vector<unsigned char>& out, const std::string& what,
              bool restoring)
    {
        // Quality and sound are set on the session before AudioSetup, which answers with the input
        // range it wants for this span.
        s.setQuality(quality);
        s.setLayerSound(layer_.sound());
        hostsim::Request setup;
        setup.startSample = span.start;
        setup.durationSamples = span.duration;
        bool ok = send(s, CmdAudioSetup, what + ": AudioSetup", setup, restoring);
        // The effect may ask for input from before the span, so rendering begins at its answer and
        // not at span.start.
        const AudioSpan input{s.lastOut().startSample, s.lastOut().durationSamples};
        // Only the baseline records this, one entry for each quality 1 span in order. An input
        // starting after 0 means that the effect resumed from a kept state and did not begin at
        // the start of the layer.
        if (ok && quality == 1 && baseline_ == nullptr) outcome_.restores.push_back(input.start > 0);
        const int32_t end = span.start + span.duration;
        // Example: for a span of 2000 at 9600 with input from 8000, the chunk 8000 to 9500 has an
        // empty output at 9500, the chunk 9500 to 11000 gives 1400 frames from 9600, and the chunk
        // 11000 to 11600 gives the last 600.
        for (int32_t at = input.start; ok && at < end;) {
            const int32_t chunk = std::min(kChunk, end - at);
            // A chunk wholly before the span has an empty output at its end.
            const int32_t outStart = std::clamp(span.start, at, at + chunk);
            // The render does not go through send(), so the counters are read and the answer is
            // judged here.
            const Counts before = counts();
            const SingleRender r = renderOnce(effect_, s, layer_, at, chunk, outStart, at + chunk - outStart,
                                              label(what + ": AudioRender"));
            judge(s, CmdAudioRender, r.result, hit(before, CmdAudioRender), what + ": AudioRender", false);
            if (r.guardWrites != 0 || r.inputChanged || (r.result == ErrNone && r.unwritten != 0))
                context_.fail(label(what) + ": the AudioRender wrote outside its output, changed its input or left "
                                            "samples unwritten");
            // The offset is in bytes, for one channel of 4-byte samples: frame 9600 lies at 38400.
            // More channels or another format would need another factor. When a failed span is
            // sent again, its output is written over the same place.
            if (!r.output.empty()) std::memcpy(out.data() + std::size_t(outStart) * 4, r.output.data(), r.output.size());
            ok = r.result == ErrNone;
            at += chunk;
        }
        // Sent after a failed setup or render too, so that the frame is closed before a retry. Its
        // own answer is judged but does not change what span() returns.
        send(s, CmdAudioSetdown, what + ": AudioSetdown");
        return ok;
    }

    // A step sent again once when a transient fault made it fail.
    template <class Step>
    void step(Step&& attempt)
    {
        // A transient fault has struck by now, so the second attempt has to pass; if it fails,
        // judge() reports it. Under a lasting fault a repeat would only fail the same way.
        if (!attempt() && !fault_.persistent()) attempt();
    }

    bool hasGlobal() { return effect_.host().globalData() != nullptr; }

    // Renders the layer in seven spans at each quality, then two seeks at quality 1. The seeks
    // write over 9600 to 11600 and 20800 to 22800, so the comparison sees their output there.
    void renderAll(Session& s, const std::string& who)
    {
        for (int32_t start = 0; start < kFrames; start += kSpan)
            step([&] { return span(s, 0, {start, kSpan}, outcome_.quality0, who + " quality 0 at " + std::to_string(start), false); });
        std::vector<AudioSpan> q1;
        for (int32_t start = 0; start < kFrames; start += kSpan) q1.push_back({start, kSpan});
        // Seeks: behind every kept state, and just after one.
        q1.push_back({9600, 2000});
        q1.push_back({20800, 2000});
        for (std::size_t i = 0; i < q1.size(); ++i) {
            // The index has to match the order in which the baseline pushed its entries: seven
            // spans, then two seeks. A change to this list changes both runs alike, as both come
            // through here.
            const bool restoring = baseline_ != nullptr && i < baseline_->restores.size() && baseline_->restores[i];
            step([&] {
                return span(s, 1, q1[i], outcome_.quality1, who + " quality 1 at " + std::to_string(q1[i].start), restoring);
            });
        }
    }

    // The script and recover() must use the same bands, or the audio could not equal the baseline.
    void setBands(Session& s)
    {
        setBand(s.params(), 0, BandValues{true, 700.0, 30.0, 80.0});
        setBand(s.params(), 1, BandValues{true, 2500.0, 12.0, -60.0});
    }

    void drawFirst(Session& s)
    {
        // This path needs a baseline for its picture. It judges the draw itself and leaves
        // outcome_.picture empty, which is why compare() skips the picture for this fault.
        if (fault_.kind == SweepFault::Kind::DrawingCall) {
            runFaultedDraw(effect_, s, fault_.draw, baseline_->picture, label("the first instance's draw"));
            return;
        }
        // The recording grows over the session; this mark limits the picture to what is drawn from
        // here on.
        const std::size_t from = effect_.drawing().recording().operations.size();
        step([&] {
            hostsim::drawing::PanelDrawRequest& request = effect_.drawing().newDrawRequest();
            hostsim::Request r;
            r.extra = &request.block();
            // A draw counts as done only if it also reports itself handled and leaves no message.
            // An answer of ErrNone alone may mean that nothing was drawn.
            const bool ok = send(s, CmdEvent, "the first instance's draw", r) && request.block().eventOutFlags == 1 &&
                            messageOf(s).empty();
            if (ok) {
                outcome_.picture = pictureSince(effect_.drawing().recording(), from, CanvasPoint{0, 0});
                outcome_.drawOperations = operationsSince(effect_.drawing().recording(), from);
            }
            return ok;
        });
    }

    // Goes through the life of the effect with two instances. Under a lasting fault a setup may
    // leave no data behind, so the steps that need an instance's data ask for it first.
    void script()
    {
        Session& first = effect_.first();
        step([&] { return send(first, CmdGlobalSetup, "GlobalSetup"); });
        // If GlobalSetup failed for good, no other command may be sent; recover() then begins with
        // GlobalSetup.
        if (!hasGlobal()) return;
        send(first, CmdAbout, "About");
        step([&] { return send(first, CmdParamsSetup, "ParamsSetup"); });
        // With false, the SequenceSetup is left to the script, so that a fault in it is judged
        // like any other.
        Session* a = effect_.addInstance(false);
        step([&] { return send(*a, CmdSequenceSetup, "the first instance's SequenceSetup"); });
        setBands(*a);
        if (a->sequenceData() != nullptr) renderAll(*a, "the first instance,");
        if (a->sequenceData() != nullptr) drawFirst(*a);

        // A second instance made by its first draw request.
        Session* b = effect_.addInstance(false);
        // This instance gets no SequenceSetup: its first event has to create the sequence data. An
        // answer of success without data therefore counts as a failed attempt and is repeated if
        // the fault was transient.
        step([&] {
            hostsim::drawing::PanelDrawRequest& request = effect_.drawing().newDrawRequest();
            hostsim::Request r;
            r.extra = &request.block();
            return send(*b, CmdEvent, "the second instance's first draw", r) && b->sequenceData() != nullptr;
        });
        if (b->sequenceData() != nullptr) send(*b, CmdSequenceSetdown, "the second instance's SequenceSetdown");

        if (a->sequenceData() != nullptr) send(*a, CmdSequenceFlatten, "SequenceFlatten");
        step([&] { return send(*a, CmdSequenceResetup, "SequenceResetup"); });
        if (a->sequenceData() != nullptr) send(*a, CmdSequenceSetdown, "SequenceSetdown");
        send(first, CmdGlobalSetdown, "GlobalSetdown");
    }

    // After a persistent fault: a host that starts again must find the effect working.
    void recover()
    {
        Session& first = effect_.first();
        // GlobalSetup is sent only when no global data is there, for instance after the script's
        // GlobalSetdown.
        if (!hasGlobal() && !send(first, CmdGlobalSetup, "GlobalSetup after the fault")) return;
        if (!send(first, CmdParamsSetup, "ParamsSetup after the fault")) return;
        Session* r = effect_.addInstance(false);
        if (!send(*r, CmdSequenceSetup, "SequenceSetup after the fault")) return;
        setBands(*r);
        // Cleared so that audio left from the faulted script cannot pass for the output of the new
        // instance.
        outcome_.quality0.assign(layer_.samples.size(), 0);
        outcome_.quality1.assign(layer_.samples.size(), 0);
        renderAll(*r, "after the fault, an instance");
        drawFirst(*r);
        compare("after the fault");
    }

    // Does nothing in the baseline run, which has nothing to be measured by. Otherwise both
    // qualities must match byte for byte, and the picture must match unless the draw itself was
    // the target.
    void compare(const std::string& when)
    {
        if (baseline_ == nullptr) return;
        checkSameBytes(context_, layer_, outcome_.quality0, baseline_->quality0,
                       label(when + ", quality 0 against the session without a fault"));
        checkSameBytes(context_, layer_, outcome_.quality1, baseline_->quality1,
                       label(when + ", quality 1 against the session without a fault"));
        if (fault_.kind != SweepFault::Kind::DrawingCall)
            context_.check(samePicture(outcome_.picture, baseline_->picture),
                           label(when + ", the draw made " + describePicture(outcome_.picture) +
                                 ", not the graph of the session without a fault"));
    }

    CaseContext& context_;
    // A reference, so the caller's fault must live until run() returns; a temporary in the call to
    // runFaultSession does.
    const SweepFault& fault_;
    const SessionOutcome* baseline_;
    HostedEffect effect_;
    // Has to be declared before layer_, which is drawn from it during construction. The fixed seed
    // gives each session the same input, without which comparing bytes would be meaningless.
    Random random_;
    LayerAudio layer_;
    SessionOutcome outcome_;
    bool brokerAbsent_ = false;
};

}  // namespace

// Tells the faults that last through the script from those that strike once. It decides whether a
// failed step is repeated and whether the session ends in recover() or in a direct comparison.
bool SweepFault::persistent() const
{
    return (kind == Kind::NewHandle || kind == Kind::LockHandle) ? mode == hostsim::FaultMode::FromThen
                                                                  : kind == Kind::MissingSuite || kind == Kind::NoBroker;
}

// Names the fault in failure lines, for example "newHandle 3 failing" or "every lockHandle from 3
// on failing".
std::string SweepFault::describe() const
{
    switch (kind) {
    case Kind::None: return "no fault";
    case Kind::NewHandle:
    case Kind::LockHandle: {
        const char* call = kind == Kind::NewHandle ? "newHandle" : "lockHandle";
        return mode == hostsim::FaultMode::Once ? std::string(call) + " " + std::to_string(n) + " failing"
                                                : "every " + std::string(call) + " from " + std::to_string(n) +
                                                      " on failing";
    }
    case Kind::MissingSuite: return "\"" + suite + "\" v" + std::to_string(version) + " missing";
    case Kind::NoBroker: return "no suite broker";
    case Kind::DrawingCall: return draw.what;
    }
    return "?";
}

// Each call builds a new session with its own host, so no fault or count carries over to the next
// run. Pass a null baseline only for the run without a fault.
SessionOutcome runFaultSession(CaseContext& context, const SweepFault& fault, const SessionOutcome* baseline)
{
    return FaultSession(context, fault, baseline).run();
}

}  // namespace vthost::validate
