// A command fuzzer: each input is a program of host actions (commands in
// any order a host may send them, parameter values and keyframes of any
// value, sound formats and spans of any kind, draw requests, host faults
// armed and cleared) run through hostsim against the effect linked in.
// Whatever the input, the validator's invariants must hold: no host rule
// broken, no sample left unwritten after a successful render and none
// written outside its span, the input untouched, only documented answers,
// at most four filter states kept per instance, and nothing left behind
// once everything is set down. A broken invariant aborts, so that libFuzzer
// keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dsp/FilterState.h"
#include "host/Dispatch.h"
#include "hostsim/CommandName.h"
#include "hostsim/RenderDriver.h"
#include "vthost/validate/harness/CaseSeed.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"

namespace {

using namespace vthost::validate;
using hostsim::Session;

// Stands in for the host's registration callback: it answers ErrNone and never calls the
// RegisterEffectFn it is given.
int32_t noRegistration(void*, RegisterEffectFn) { return ErrNone; }

// The answers the effect documents for any command, faults included.
bool documented(int32_t result, int32_t progressAnswer)
{
    // progressAnswer is whatever step() last told the host to answer to a progress call, since the
    // effect may hand that number back as its own result. It joins the fixed codes instead of
    // replacing them.
    switch (result) {
    case ErrNone:
    case ErrInternalStructDamaged:
    case ErrOutOfMemory:
    case ErrBadArgument:
    case ErrSuiteUnavailable:
    case ErrNoSequenceMemory: return true;
    default: return result == progressAnswer;
    }
}

// One fuzz input played from global setup to the last setdown. step() picks each action from the
// bytes, send() and render() report broken rules to context_, and run() turns a recorded failure
// into an abort. Every choice comes from in_, so the same bytes give the same program.
class Program {
public:
    // Consumes no input. in_ refers to the caller's buffer without copying it, so data must
    // outlive the Program.
    Program(const uint8_t* data, std::size_t size)
        : in_(data, size), plugin_(&tonvane::dispatchCommand, noRegistration, "the linked effect"), settings_(),
          context_(plugin_, settings_, "fuzz"), effect_(context_)
    {
    }

    void run()
    {
        // Both setups go out before any byte is read and before any fault can be armed.
        send(effect_.first(), CmdGlobalSetup);
        send(effect_.first(), CmdParamsSetup);
        // 48 steps bound the time one input can take. The byte check matters because a drained
        // FuzzedDataProvider returns the low end of each range, which would repeat case 0 until
        // the limit.
        for (int steps = 0; steps < 48 && in_.remaining_bytes() > 0; ++steps) {
            step();
            checkKeptStates();
            // Stops at the first failure so that later steps don't bury it. The setdown below
            // still runs before the report.
            if (context_.failed()) break;
        }
        // Everything back as the host had it, then every setdown.
        effect_.host().handles().clearFaults();
        effect_.drawing().clearFaults();
        // Puts back any suite that case 12 removed.
        effect_.drawing().registerSuites(effect_.host().suites());
        effect_.host().setBrokerPresent(true);
        // An empty responder replaces the answer case 14 may have armed, so the setdown doesn't
        // run with it.
        effect_.host().interactCalls().setProgressResponder({});
        // No step sends a global setdown, so null here means that the setup at the top left no
        // global data.
        if (effect_.host().globalData() == nullptr) send(effect_.first(), CmdGlobalSetup);
        effect_.finish();
        if (context_.failed()) {
            const CaseResult r = context_.result();
            for (const std::string& line : r.lines) std::fprintf(stderr, "invariant broken: %s\n", line.c_str());
            std::abort();
        }
    }

private:
    bool faultsArmed() const { return faults_; }

    // The checked way to send a command: the answer must be documented and the host must have seen
    // no broken rule. Failures are recorded in context_ under the command's name, and the run goes
    // on until run() looks at them.
    int32_t send(Session& s, int32_t command, const hostsim::Request& request = {})
    {
        const int32_t result = s.send(command, request);
        if (!documented(result, progressAnswer_))
            context_.fail(hostsim::commandName(command) + " gave the undocumented answer " + std::to_string(result));
        effect_.checkHost(hostsim::commandName(command));
        return result;
    }

    // The first call always adds an instance, without spending a byte on the decision. Later calls
    // may add more up to three, then the input picks one of those present, so commands to
    // different instances interleave.
    Session& instance()
    {
        if (sessions_.empty() || (sessions_.size() < 3 && in_.ConsumeBool())) sessions_.push_back(effect_.addInstance(false));
        return *sessions_[in_.ConsumeIntegralInRange<std::size_t>(0, sessions_.size() - 1)];
    }

    // Half of the six choices give NaN, an infinity, -1e300 or an arbitrary finite double; the
    // other half stay in a slider's valid range. Parameters from 3 on repeat in groups of four:
    // index 8 gives (8 - 3) % 4 = 1, the bandwidth range. Remainders 0 and 1 select frequency and
    // bandwidth, the rest boost/cut, as does index 2, whose remainder is -1.
    double anyValue(int index)
    {
        switch (in_.ConsumeIntegralInRange(0, 5)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return in_.ConsumeBool() ? std::numeric_limits<double>::infinity() : -1e300;
        case 2: return in_.ConsumeFloatingPoint<double>();
        default: {
            const int v = (index - 3) % 4;
            const facts::SliderFacts& f = v == 0 ? facts::kFrequency : v == 1 ? facts::kBandwidth : facts::kBoostCut;
            return in_.ConsumeFloatingPointInRange(f.validMin, f.validMax);
        }
        }
    }

    void render(Session& s)
    {
        // Zero, negative and NaN rates sit among the usual ones, so the effect also meets rates it
        // can't sensibly divide by.
        static const double rates[] = {8000.0, 11025.0, 44100.0, 45678.9, 48000.0, 96000.0, 0.0, -44100.0,
                                       std::numeric_limits<double>::quiet_NaN(), 1.0};
        const double rate = rates[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(rates) - 1)];
        std::vector<SampleFormat> formats = supportedFormats();
        for (const SampleFormat& f : unsupportedFormats()) formats.push_back(f);
        const SampleFormat format = formats[in_.ConsumeIntegralInRange<std::size_t>(0, formats.size() - 1)];
        const int channels = in_.ConsumeIntegralInRange(1, 8);
        const int32_t frames = in_.ConsumeIntegralInRange<int32_t>(1, 12000);
        // Eight input bytes seed the whole layer, so a short input can still drive thousands of
        // frames and replays with the same samples.
        Random random(in_.ConsumeIntegral<uint64_t>());
        const Signal signal = in_.ConsumeBool() ? Signal::Noise : Signal::Bytes;
        const hostsim::LayerAudio layer = makeLayer(format, rate, channels, frames, signal, random);

        hostsim::RenderPlan plan;
        switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: plan.quality = -1; break;
        case 1: plan.quality = 0; break;
        case 2: plan.quality = 1; break;
        // Any 32-bit value, including ones outside the three named above.
        default: plan.quality = in_.ConsumeIntegral<int32_t>(); break;
        }
        const int spans = in_.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < spans; ++i) {
            // The start lies inside the layer and the length is at most what is left: with 100
            // frames and start 40, it is 0 to 60. Empty spans occur, and spans may overlap or run
            // backwards.
            const int32_t start = in_.ConsumeIntegralInRange<int32_t>(0, frames - 1);
            plan.spans.push_back({start, in_.ConsumeIntegralInRange<int32_t>(0, frames - start)});
        }
        plan.randomChunkMax = in_.ConsumeIntegralInRange<int32_t>(0, 5000);
        // Taken from the layer's generator, so the random chunk sizes also follow from the input.
        plan.seed = random.next();
        const hostsim::RenderReport report = hostsim::renderLayer(s, layer, plan);
        for (const hostsim::SpanResult& span : report.spans) {
            for (const std::string& p : span.problems) context_.fail("render: " + p);
            const int32_t results[] = {span.setupResult, span.setdownResult};
            for (int32_t r : results)
                if (!documented(r, progressAnswer_)) context_.fail("render: the undocumented answer " + std::to_string(r));
            for (const hostsim::RenderCommand& c : span.renders) {
                if (!documented(c.result, progressAnswer_))
                    context_.fail("AudioRender gave the undocumented answer " + std::to_string(c.result));
                // Without a fault, a format the effect takes renders.
                const bool takes = isSupported(layer.format, layer.bytesPerSample) || plan.quality == -1;
                // A render cut short by the armed progress answer is allowed. With a fault armed,
                // only the documented() check above applies.
                if (!faultsArmed() && takes && c.result != ErrNone && c.result != progressAnswer_)
                    context_.fail("AudioRender of " + describeLayer(layer) + " at quality " +
                                  std::to_string(plan.quality) + " answered " + std::to_string(c.result));
            }
        }
        effect_.checkHost("render");
    }

    // Position, kind, area and window kind may all be unusual. Each field is overwritten only when
    // its bool says so, which leaves many requests as newDrawRequest made them.
    void draw(Session& s)
    {
        hostsim::drawing::PanelDrawRequest& request = effect_.drawing().newDrawRequest(
            in_.ConsumeIntegralInRange(-500, 3000), in_.ConsumeIntegralInRange(-500, 3000));
        if (in_.ConsumeBool()) request.block().kind = in_.ConsumeIntegralInRange<uint32_t>(0, 6);
        if (in_.ConsumeBool()) request.block().area = in_.ConsumeIntegralInRange<uint32_t>(0, 3);
        if (in_.ConsumeBool()) request.context().windowKind = in_.ConsumeIntegralInRange<uint32_t>(0, 3);
        hostsim::Request r;
        // Only a pointer is passed, so the request must stay alive until send() returns.
        r.extra = &request.block();
        send(s, CmdEvent, r);
    }

    // Faults are counted from the calls already recorded, because a position in the past would
    // never be reached.
    void armDrawingFault()
    {
        using hostsim::drawing::DrawCall;
        using hostsim::drawing::DrawFault;
        const uint64_t nth = in_.ConsumeIntegralInRange<uint64_t>(1, 600);
        const int32_t code = in_.ConsumeIntegralInRange<int32_t>(1, 600);
        const auto& r = effect_.drawing().recording();
        uint64_t sequence = 0;
        // Keeps the last nonzero sequence number. Recorded numbers 5, 6, 0 leave 6, and nth = 3
        // then fails number 9.
        for (const auto& op : r.operations) sequence = op.sequence != 0 ? op.sequence : sequence;
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0: effect_.drawing().inject(DrawFault::failSequence(sequence + nth, code)); break;
        // nth % 8 + 1 puts the throw 1 to 8 texts ahead: with 7 texts painted and nth = 10, it
        // hits text 7 + 2 + 1 = 10.
        case 1: effect_.drawing().inject(DrawFault::throwInteger(r.count(DrawCall::PaintText) + nth % 8 + 1, code)); break;
        case 2: effect_.drawing().inject(DrawFault::throwBadAlloc(r.count(DrawCall::PaintText) + nth % 8 + 1)); break;
        case 3:
            effect_.drawing().inject(DrawFault::nullResult(in_.ConsumeBool() ? DrawCall::BrushForColour : DrawCall::FontForFace,
                                                           r.count(DrawCall::BrushForColour) + 1));
            break;
        default: effect_.drawing().inject(DrawFault::failCall(DrawCall::GetDrawingRef, r.count(DrawCall::GetDrawingRef) + 1, code)); break;
        }
        faults_ = true;
    }

    void step()
    {
        // Most actions below need global data and do nothing without it, though their input bytes
        // may already be spent.
        const bool global = effect_.host().globalData() != nullptr;
        switch (in_.ConsumeIntegralInRange(0, 15)) {
        case 0:
            if (global) send(effect_.first(), CmdAbout);
            break;
        case 1:
            if (global) send(effect_.first(), CmdParamsSetup);
            break;
        case 2: {
            // A host sets up an instance that has no sequence data.
            Session& s = instance();
            if (global && s.sequenceData() == nullptr) send(s, in_.ConsumeBool() ? CmdSequenceSetup : CmdSequenceResetup);
            break;
        }
        case 3: {
            Session& s = instance();
            // Sent whether or not the instance has sequence data, unlike the setup in case 2.
            if (global) send(s, in_.ConsumeBool() ? CmdSequenceFlatten : CmdSequenceSetdown);
            break;
        }
        case 4: {
            Session& s = instance();
            const int index = in_.ConsumeIntegralInRange(2, facts::kParamCount - 1);
            s.params().setValue(index, anyValue(index));
            break;
        }
        case 5: {
            Session& s = instance();
            const int index = in_.ConsumeIntegralInRange(2, facts::kParamCount - 1);
            s.params().setKeyframe(index, in_.ConsumeFloatingPointInRange(-1.0, 4.0), anyValue(index));
            break;
        }
        // Three of the sixteen cases render, which makes it the most frequent action.
        case 6:
        case 7:
        case 8: {
            Session& s = instance();
            if (global && s.sequenceData() != nullptr) render(s);
            break;
        }
        case 9: {
            Session& s = instance();
            if (global) draw(s);
            break;
        }
        case 10:
            if (in_.ConsumeBool())
                effect_.host().handles().failNewHandle(in_.ConsumeIntegralInRange<uint64_t>(1, 40),
                                                       in_.ConsumeBool() ? hostsim::FaultMode::Once
                                                                         : hostsim::FaultMode::FromThen);
            else
                effect_.host().handles().failLockHandle(in_.ConsumeIntegralInRange<uint64_t>(1, 40),
                                                        in_.ConsumeBool() ? hostsim::FaultMode::Once
                                                                          : hostsim::FaultMode::FromThen);
            faults_ = true;
            break;
        case 11:
            effect_.host().handles().clearFaults();
            effect_.drawing().clearFaults();
            effect_.drawing().registerSuites(effect_.host().suites());
            effect_.host().setBrokerPresent(true);
            // Makes render() strict again. An armed progress answer is not withdrawn here.
            faults_ = false;
            break;
        case 12: {
            // One of the drawing service's suites, which case 11 offers again.
            const facts::SuiteFacts& suite =
                facts::kDrawingSuites[in_.ConsumeIntegralInRange<std::size_t>(0, facts::kDrawingSuites.size() - 1)];
            effect_.host().suites().removeSuite(suite.name, suite.version);
            faults_ = true;
            break;
        }
        case 13:
            armDrawingFault();
            break;
        case 14: {
            progressAnswer_ = in_.ConsumeIntegralInRange<int32_t>(-3, 8);
            // Zero is replaced by 1, so an armed answer is always nonzero. faults_ stays as it
            // was, since render() compares results with progressAnswer_ itself.
            if (progressAnswer_ == 0) progressAnswer_ = 1;
            effect_.host().interactCalls().answerProgressAt(in_.ConsumeIntegralInRange<uint64_t>(1, 30), progressAnswer_);
            break;
        }
        default: {
            // Selectors the effect knows no handler for, to an instance in any state.
            const int32_t selectors[] = {2, 9, 13, 16, 18, 22, 1000, -1, std::numeric_limits<int32_t>::min()};
            Session& s = instance();
            // Bypasses send(), because here only ErrNone will do, not any documented code.
            const int32_t result = s.send(selectors[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(selectors) - 1)]);
            if (result != ErrNone) context_.fail("an unknown selector answered " + std::to_string(result));
            effect_.checkHost("an unknown selector");
            break;
        }
        }
    }

    // At most two states for each of two formats per instance.
    void checkKeptStates()
    {
        std::size_t kept = 0;
        // States are recognised by handle size alone, so any other live handle of exactly that
        // size would count too.
        for (const auto& h : effect_.host().handles().live()) kept += h.size == sizeof(tonvane::FilterState) ? 1 : 0;
        // The limit is shared by all instances: four each allows eight for two. max() keeps room
        // for one instance while sessions_ is still empty.
        if (kept > std::size_t(facts::kMaxKeptStates) * std::max<std::size_t>(1, sessions_.size()))
            context_.fail(std::to_string(kept) + " filter states kept by " + std::to_string(sessions_.size()) +
                          " instances");
    }

    // The order of these members matters: context_ is built from plugin_ and settings_, and
    // effect_ from context_, so each must be declared after what it uses.
    FuzzedDataProvider in_;
    PluginUnderTest plugin_;
    Settings settings_;
    CaseContext context_;
    HostedEffect effect_;
    // Instances added by instance(). Program never deletes them.
    std::vector<Session*> sessions_;
    // True from the first armed fault or removed suite until case 11 restores everything;
    // meanwhile render() accepts documented errors.
    bool faults_ = false;
    int32_t progressAnswer_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A fresh Program for each input, so no sessions, faults or progress answer carry over to the
    // next.
    Program(data, size).run();
    return 0;
}
