// Lifecycle: every selector, and the orders in which a host sends the
// global, parameter, sequence, audio and event commands, repeated and for
// several instances at once.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hostsim/CommandName.h"
#include "hostsim/Session.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::LayerAudio;
using hostsim::RenderPlan;
using hostsim::RenderReport;
using hostsim::Session;

// Covers the gaps between the known selectors, the values just past the last one, and both ends of
// the signed 32-bit range. Negative values matter because a plug-in that tests only an upper limit
// would let them through.
const int32_t kUnknownSelectors[] = {2,   9,   10,  11,  12, 13, 14, 16, 17, 18, 22, 23, 100, 0x7fffffff,
                                     -1, -2, std::numeric_limits<int32_t>::min()};

// Everything the host counts of a plug-in's calls, to tell that a command touched nothing.
struct CallCounts {
    uint64_t handleCalls;
    std::size_t textCalls, lookups, registrations, unregistrations, brokerEvents, addParams, progress, uiCalls;
    uint64_t maths;

    // The values fill the fields by position, so their order must match the declarations above.
    // Most have the same type, and a swap would compile unnoticed. The five handle counts can
    // share a sum because counts that only grow cannot cancel each other out.
    static CallCounts of(hostsim::Host& host)
    {
        const auto& h = host.handles().calls();
        return {h.newHandle + h.lockHandle + h.unlockHandle + h.disposeHandle + h.getHandleSize,
                host.utilsCalls().textCalls().size(),
                host.strings().lookupCalls().size(),
                host.strings().registerCalls().size(),
                host.strings().unregisterCalls().size(),
                host.suites().events().size(),
                host.interactCalls().addParamCalls().size(),
                host.interactCalls().progressCalls().size(),
                host.interactCalls().registerUiCalls().size(),
                host.utilsCalls().mathTotal()};
    }
    // Compares every field, so a new counter takes part as soon as it is declared and filled in
    // of().
    bool operator==(const CallCounts&) const = default;
};

// Sends each selector with parameter blocks built here, so that the blocks and the host's counters
// can be compared before and after the call.
void unknownSelectors(CaseContext& context)
{
    // The first pass sends no GlobalSetup and has no instance, so the plug-in has neither global
    // nor sequence data to lean on. The second repeats the selectors on a live instance.
    for (bool setUp : {false, true}) {
        HostedEffect effect(context);
        Session* session = nullptr;
        if (setUp) {
            if (!effect.start() || (session = effect.addInstance()) == nullptr) return;
        }
        for (int32_t selector : kUnknownSelectors) {
            const std::string what = "selector " + std::to_string(selector) + (setUp ? " to an instance" : " before GlobalSetup");
            InData in = effect.host().makeInData();
            OutData out = effect.host().makeOutData();
            // With an instance, the blocks carry its reference and sequence data as for a real
            // command, which gives the plug-in something it could wrongly change. Without one they
            // stay as the host makes them.
            if (session != nullptr) {
                in.effectRef = session->effectRef();
                in.sequenceData = out.sequenceData = session->sequenceData();
            }
            // The copies must be taken after the instance's fields are filled in, or the host's
            // own assignments would look like changes made by the plug-in.
            const InData inBefore = in;
            const OutData outBefore = out;
            // Counted right before the call, so that setting up the instance and building the
            // blocks do not weigh in.
            const CallCounts before = CallCounts::of(effect.host());
            const int32_t result = hostsim::sendDirect(effect.host(), context.plugin().filterMain(), selector, in, out);
            ++context.figures().commands;
            context.check(result == ErrNone, what + " returned " + std::to_string(result));
            context.check(std::memcmp(&in, &inBefore, sizeof in) == 0 && std::memcmp(&out, &outBefore, sizeof out) == 0,
                          what + " changed InData or OutData");
            context.check(CallCounts::of(effect.host()) == before, what + " called the host");
            effect.checkHost(what);
        }
        effect.finish();
    }
}

// One instance receives the selectors in ascending order, so each command meets the state that the
// earlier ones left behind.
void everySelector(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    Session* session = effect.startInstance();
    if (session == nullptr) return;
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 8000, Signal::Noise, random);
    session->setLayerSound(layer.sound());
    // Frames 4000 to 5999 of a layer of 8000, so there is sound on both sides of the span if the
    // plug-in asks for more input than it has to deliver.
    hostsim::Request span;
    span.startSample = 4000;
    span.durationSamples = 2000;
    for (int32_t selector = 0; selector <= CmdLast; ++selector) {
        const std::string what = hostsim::commandName(selector) + " (" + std::to_string(selector) + ")";
        switch (selector) {
        case CmdGlobalSetup:
        case CmdGlobalSetdown: continue;  // the start and the end of the run
        case CmdEvent: effect.draw(*session, what); break;
        case CmdAudioRender: {
            // No AudioSetup yet: no frame data.
            const SingleRender r = renderOnce(effect, *session, layer, 4000, 2000, 4000, 2000, what);
            context.check(r.result == ErrInternalStructDamaged,
                          what + " without frame data: " + describeAnswer(*session) + ", expected 3");
            break;
        }
        case CmdAudioSetup: {
            effect.send(*session, selector, what, ErrNone, span);
            // A copy of the answer, needed because the render sends further commands. The plug-in
            // may ask for a wider input than the 2000 frames of output, so the render takes its
            // input range from here and keeps 4000 and 2000 for the output.
            const auto input = session->lastOut();
            renderOnce(effect, *session, layer, input.startSample, input.durationSamples, 4000, 2000,
                       "AudioRender after it");
            break;
        }
        default: effect.send(*session, selector, what, ErrNone, span); break;
        }
        // SequenceFlatten and SequenceSetdown leave none: the host sets the instance up again.
        if (session->sequenceData() == nullptr) effect.send(*session, CmdSequenceResetup, "SequenceResetup after " + what);
    }
    // Repeats two unknown selectors through the session after the instance has been through
    // everything else, while unknownSelectors() sends them to fresh ones.
    for (int32_t selector : {22, -1}) effect.send(*session, selector, "selector " + std::to_string(selector));
    effect.finish();
}

// A host's legal orders, walked at random: the instances' sequence
// commands, runs of renders, draws and parameter changes, with About and
// ParamsSetup in between. Returns false when the walk could not go on.
bool walk(CaseContext& context, Random& random, int steps)
{
    // All the instances of a walk share one host, so a command to one of them can disturb the
    // others.
    HostedEffect effect(context);
    if (!effect.start()) return false;
    const int instances = int(random.between(1, 3));
    std::vector<Session*> sessions;
    for (int i = 0; i < instances; ++i) {
        Session* s = effect.addInstance(random.chance(0.7));
        if (s == nullptr) return false;
        sessions.push_back(s);
    }
    const LayerAudio layer = makeLayer(kFloat32, 8000.0, 1, 24000, Signal::Tones, random);
    // Lists the steps taken so far and goes into every message, so that a failure shows the order
    // of commands that led to it.
    std::string order;
    for (int step = 0; step < steps; ++step) {
        Session& s = *sessions[std::size_t(random.below(sessions.size()))];
        // Sequence data is what tells whether an instance is set up. It decides below which
        // commands a host could legally send.
        const bool live = s.sequenceData() != nullptr;
        // Out of 100 rolls, 8 give About, 4 ParamsSetup, 10 a setup or resetup, 8 a flatten or
        // setdown, 40 a render, 12 a draw and 18 a parameter change.
        const uint64_t roll = random.below(100);
        std::string what;
        if (roll < 8) {
            what = "About";
            // Goes through the host's first session, not through s, since the command belongs to
            // no instance.
            effect.send(effect.first(), CmdAbout, "About in " + order);
        } else if (roll < 12) {
            what = "ParamsSetup";
            effect.send(effect.first(), CmdParamsSetup, "ParamsSetup in " + order);
        } else if (roll < 22) {
            // Setup for an instance without data, resetup after a flatten.
            const int32_t command = random.chance(0.5) ? CmdSequenceSetup : CmdSequenceResetup;
            // An instance that already has data must not be set up over it. The skipped step still
            // uses up a turn and is not entered in order, so a walk can send fewer commands than
            // steps.
            if (live) continue;
            what = hostsim::commandName(command);
            effect.send(s, command, what + " in " + order);
        } else if (roll < 30) {
            // Has no test of live on purpose of coverage: both commands are also sent to an
            // instance without data and must be answered without an error.
            const int32_t command = random.chance(0.5) ? CmdSequenceFlatten : CmdSequenceSetdown;
            what = hostsim::commandName(command) + (live ? "" : " without data");
            effect.send(s, command, what + " in " + order);
        } else if (roll < 70) {
            if (!live) continue;
            const int32_t quality = int32_t(random.between(-1, 1));
            const int32_t start = int32_t(random.below(20000));
            RenderPlan plan;
            plan.quality = quality;
            // The length is limited by what is left after start, so the span cannot run past the
            // layer's 24000 frames: a start of 19999 leaves at most 4001. A length of 0 is
            // possible and tests the empty span.
            plan.spans.push_back({start, int32_t(random.between(0, 24000 - start))});
            plan.randomChunkMax = int32_t(random.between(1, 6000));
            plan.seed = random.fork();
            what = "render at quality " + std::to_string(quality);
            const RenderReport report = render(effect, s, layer, plan, what + " in " + order);
            // Quality 0 alone is compared with the reference, which replays the same runs that the
            // report says were rendered. At the other qualities, the checks inside render() have
            // to do.
            if (quality == 0)
                compareWithReference(context, layer, report.output, referenceReplay(s.params(), layer, runsOf(report)),
                                     what + " in " + order);
        } else if (roll < 82) {
            what = "draw";
            effect.draw(s, "a draw request in " + order);
        } else {
            what = "parameter change";
            // Takes the first band of a random set and gives it to any one of the three. Like the
            // draw, it also happens to instances without data, so a later setup meets changed
            // parameters.
            setBand(s.params(), int(random.below(3)), randomBands(random, 0.7)[0]);
        }
        // Appended after the step, so a message names its own step first and then what went before
        // it.
        order += (order.empty() ? "" : ", ") + what;
        // Leaves the loop but not the function, so the instances are still set down after a
        // failure.
        if (context.failed()) break;
    }
    ++context.figures().inputs;
    effect.finish();
    return !context.failed();
}

void commandOrders(CaseContext& context)
{
    Random random(context.seed());
    // The walks share one random stream, so each depends on those before it and a single walk
    // cannot be repeated by its number alone. With 30 steps each, the upper limit is 240 steps in
    // a quick run and 1200 in a full one.
    const int walks = context.quick() ? 8 : 40;
    for (int i = 0; i < walks; ++i)
        if (!walk(context, random, 30)) return;
}

void repeated(CaseContext& context)
{
    Random random(context.seed());
    {
        // The twenty rounds run on the same host, so a handle lost in any of them is still there
        // at the check that follows.
        HostedEffect effect(context);
        for (int i = 0; i < 20; ++i) {
            effect.send(effect.first(), CmdGlobalSetup, "GlobalSetup number " + std::to_string(i + 1));
            effect.send(effect.first(), CmdGlobalSetdown, "GlobalSetdown number " + std::to_string(i + 1));
        }
        context.check(effect.host().handles().live().empty(), "handles alive after 20 global setups and setdowns");
        effect.finish();
    }
    const LayerAudio layer = makeLayer(kFloat32, 16000.0, 2, 40000, Signal::Noise, random);
    // Here each cycle has a new host, so what could carry over is state that the plug-in keeps
    // outside its handles.
    for (int cycle = 1; cycle <= 5; ++cycle) {
        HostedEffect effect(context);
        if (!effect.start()) return;
        const std::string what = "cycle " + std::to_string(cycle);
        for (int i = 0; i < 2; ++i) {
            Session* s = effect.addInstance();
            if (s == nullptr) return;
            for (int32_t quality : {0, 1}) render(effect, *s, layer, spansOf(quality, 9000, random.fork()), what);
            effect.draw(*s, what + ": draw");
            effect.send(*s, CmdSequenceFlatten, what + ": SequenceFlatten");
            // The flatten leaves the instance without sequence data, so the resetup must come
            // before the next render.
            effect.send(*s, CmdSequenceResetup, what + ": SequenceResetup");
            render(effect, *s, layer, spansOf(1, 16000, random.fork()), what + " after the resetup");
        }
        effect.finish();
    }
}

void instances(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    if (!effect.start()) return;
    struct Instance {
        Session* session;
        LayerAudio layer;
        std::vector<unsigned char> output;
    };
    // Every instance has its own layer and an output buffer as large as the layer, zeroed at first
    // and filled span by span as the turns go on.
    std::vector<Instance> all;
    const double rates[] = {44100.0, 48000.0, 22050.0, 96000.0};
    for (int i = 0; i < 4; ++i) {
        Session* s = effect.addInstance();
        if (s == nullptr) return;
        const Bands bands = randomBands(random, 0.8);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[b]);
        // The index wraps after three formats, so the fourth instance shares the first one's
        // format but has another rate and four channels instead of one.
        const SampleFormat& format = supportedFormats()[std::size_t(i) % 3];
        LayerAudio layer = makeLayer(format, rates[i], i + 1, int32_t(rates[i] * (context.quick() ? 2.5 : 4.0)),
                                     Signal::Tones, random);
        all.push_back({s, layer, std::vector<unsigned char>(layer.samples.size(), 0)});
    }
    // The instances take turns, span by span, each in an order of its own.
    std::vector<std::vector<hostsim::AudioSpan>> spans(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int32_t frames = all[i].layer.frames();
        // Cuts the layer into adjoining spans without gap or overlap. A span has at least 1 frame,
        // so the loop ends, and at most half a second, which is 22050 frames at 44100 Hz. The last
        // one is cut to what is left.
        for (int32_t start = 0; start < frames;) {
            const int32_t length = int32_t(std::min<int64_t>(random.between(1, int64_t(all[i].layer.sampleRate / 2)), frames - start));
            spans[i].push_back({start, length});
            start += length;
        }
        // Shuffles from the back, swapping each place with a random one at or before it. The set
        // of spans stays the same, so together they still cover the whole layer.
        for (std::size_t k = spans[i].size(); k > 1; --k) std::swap(spans[i][k - 1], spans[i][random.below(k)]);
    }
    bool any = true;
    // The layers have different numbers of spans. An instance that has run out is passed over, and
    // the loop ends with the first turn in which none had a span left.
    for (std::size_t turn = 0; any; ++turn) {
        any = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (turn >= spans[i].size()) continue;
            any = true;
            // One span for each call, so that the other instances render in between and anything
            // shared between instances would show in the output.
            RenderPlan plan;
            plan.quality = 1;
            plan.spans.push_back(spans[i][turn]);
            plan.randomChunkMax = 5000;
            plan.seed = random.fork();
            const std::string what = "instance " + std::to_string(i + 1);
            const RenderReport report = render(effect, *all[i].session, all[i].layer, plan, what);
            const std::size_t frameBytes = all[i].layer.frameBytes();
            const auto& s = spans[i][turn];
            // The report's buffer is laid out like the whole layer, but just this span was
            // rendered into it. Copying more would overwrite the results of earlier turns. For
            // stereo 32-bit samples a frame has 8 bytes, so a span from frame 1000 starts at byte
            // 8000.
            std::memcpy(all[i].output.data() + std::size_t(s.start) * frameBytes,
                        report.output.data() + std::size_t(s.start) * frameBytes, std::size_t(s.duration) * frameBytes);
            // Draws on turns 3, 10, 17 and so on, to show that a draw between two renders leaves
            // the audio as it is.
            if (turn % 7 == 3) effect.draw(*all[i].session, what + ": draw between renders");
        }
        if (context.failed()) break;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Uses the parameters of the same session, which have not changed since the setup, so the
        // pieces rendered out of order must match byte for byte.
        const std::vector<unsigned char> whole =
            wholeFileRender(effect, all[i].session->params(), all[i].layer, "instance " + std::to_string(i + 1));
        checkSameBytes(context, all[i].layer, all[i].output, whole,
                       "instance " + std::to_string(i + 1) + " (" + describeLayer(all[i].layer) +
                           "), rendered among the others, against its whole-file render");
    }
    effect.finish();
}

}  // namespace

std::vector<CaseDefinition> lifecycleCases()
{
    return {
        {"lifecycle.unknown-selectors",
         "selectors 2, 9 to 14, 16 to 18, 22 and up, and negative ones return 0 and touch nothing, set up or not",
         NeedsEntryPoints, unknownSelectors},
        {"lifecycle.every-selector", "every selector from 0 to 21, then 22 and 0xFFFFFFFF, answers as documented",
         NeedsEntryPoints, everySelector},
        {"lifecycle.orders",
         "random walks through the orders a host sends commands in, for up to three instances, leave nothing behind",
         NeedsEntryPoints, commandOrders},
        {"lifecycle.repeated", "global setup and setdown twenty times, and five whole cycles of use, leave nothing behind",
         NeedsEntryPoints, repeated},
        {"lifecycle.instances",
         "four instances taking turns, in different formats, each render as if alone: their whole-file renders",
         NeedsEntryPoints, instances},
    };
}

}  // namespace vthost::validate
