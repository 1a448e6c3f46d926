// Lifecycle without the data a command usually finds: audio and events for
// an instance without sequence data, AudioRender without frame data,
// AudioSetdown and AudioSetup twice, and SequenceSetup or SequenceResetup
// given sequence data that still keeps filter states.
#include <string>
#include <vector>

#include "hostsim/CommandName.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::LayerAudio;
using hostsim::RenderPlan;
using hostsim::RenderReport;
using hostsim::Session;

// Gives each quality and then each event kind an instance of its own. The oracle depends on the
// quality: 0 and 1 are held against the reference filter, -1 against the layer's own bytes.
// Sequence data has to stay null throughout, except after the two event kinds that make it.
void noSequenceData(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    if (!effect.start()) return;
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 30000, Signal::Noise, random);
    // Audio commands for an instance without sequence data.
    for (int32_t quality : {0, 1, -1}) {
        // Passing false leaves the instance without sequence data, which the null checks below
        // depend on.
        Session* s = effect.addInstance(false);
        const Bands bands = randomBands(random, 1.0);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[b]);
        const std::string what = "a render at quality " + std::to_string(quality) + " without sequence data";
        RenderPlan plan = spansOf(quality, 7000, random.fork());
        const RenderReport report = render(effect, *s, layer, plan, what);
        // The replay takes its runs from the report, so the reference follows the spans that were
        // really rendered and can be built only after the render.
        if (quality == 0)
            compareWithReference(context, layer, report.output, referenceReplay(s->params(), layer, runsOf(report)), what);
        // With no cache to carry on from, a span late in the layer must ask for its input from
        // frame 0 as well, even one whose output starts at 7000.
        if (quality == 1) {
            for (const auto& span : report.spans)
                context.check(span.input.start == 0, what + ": AudioSetup without a cache started the input at " +
                                                         std::to_string(span.input.start));
            ReferenceOutput reference = referenceReplay(s->params(), layer, runsOf(report));
            compareWithReference(context, layer, report.output, reference, what);
        }
        if (quality == -1) checkSameBytes(context, layer, report.output, layer.samples, what);
        context.check(s->sequenceData() == nullptr, what + " made sequence data");
    }
    // Events: a draw or a new context makes the sequence data; other kinds do nothing.
    for (uint32_t kind : {uint32_t(EventKindDraw), uint32_t(EventKindNewContext), 1u, 3u, 5u, 0xffffffffu}) {
        Session* s = effect.addInstance(false);
        const std::string what = "an Event of kind " + std::to_string(kind) + " without sequence data";
        hostsim::drawing::PanelDrawRequest& request = effect.drawing().newDrawRequest();
        request.block().kind = kind;
        hostsim::Request r;
        r.extra = &request.block();
        effect.send(*s, CmdEvent, what, ErrNone, r);
        const bool makes = kind == EventKindDraw || kind == EventKindNewContext;
        // Both sides are bools, so this fails in either direction: data missing after a draw or a
        // new context, or data present after a kind such as 3 or 0xffffffff.
        context.check((s->sequenceData() != nullptr) == makes,
                      what + (makes ? " made no sequence data" : " made sequence data"));
        // This instance was added without sequence data, so what the event made is set down here
        // and is no longer alive when finish() runs.
        if (s->sequenceData() != nullptr) effect.send(*s, CmdSequenceSetdown, what + ": SequenceSetdown");
    }
    effect.finish();
}

// Takes one instance through missing frame data and then through doubled frame data: a refused
// render, two AudioSetdowns with nothing to dispose of, two AudioSetups in a row, and a render
// that has to work with what the first of them made.
void withoutFrameData(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    Session* s = effect.startInstance();
    if (s == nullptr) return;
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 10000, Signal::Noise, random);
    s->setLayerSound(layer.sound());
    const SingleRender r = renderOnce(effect, *s, layer, 0, 5000, 0, 5000, "AudioRender without AudioSetup");
    context.check(r.result == ErrInternalStructDamaged, "AudioRender without frame data: " + describeAnswer(*s) +
                                                            ", expected 3");
    // The output is float32, so bytes / 4 is the number of samples: 5000 stereo frames are 40000
    // bytes and 10000 samples. All of them must still count as unwritten.
    context.check(r.unwritten == int64_t(r.output.size() / 4) && r.guardWrites == 0,
                  "AudioRender without frame data wrote into the output");
    context.check(!messageFlagged(*s) && messageOf(*s).empty(), "AudioRender without frame data wrote a message");
    effect.send(*s, CmdAudioSetdown, "AudioSetdown without frame data");
    effect.send(*s, CmdAudioSetdown, "AudioSetdown without frame data, again");

    // A second AudioSetup while frame data is present keeps it and leaves the spans as the host passed them.
    hostsim::Request span;
    span.startSample = 6000;
    span.durationSamples = 1000;
    effect.send(*s, CmdAudioSetup, "AudioSetup", ErrNone, span);
    // Kept to compare the handle itself, not its contents.
    const VtHandle frame = s->frameData();
    hostsim::Request again;
    again.startSample = 8000;
    again.durationSamples = 500;
    effect.send(*s, CmdAudioSetup, "AudioSetup while frame data is present", ErrNone, again);
    context.check(s->frameData() == frame, "a second AudioSetup replaced the frame data");
    context.check(s->lastOut().startSample == 8000 && s->lastOut().durationSamples == 500,
                  "a second AudioSetup changed the spans the host passed");
    // Renders the span of the first AudioSetup, not the second. The input runs from 3795 for 3205
    // frames and ends at 7000, the same frame where the 1000 output frames from 6000 end.
    const SingleRender after = renderOnce(effect, *s, layer, 6000 - 2205, 3205, 6000, 1000, "AudioRender after both");
    context.check(after.result == ErrNone && after.unwritten == 0, "the render after two AudioSetups: " + describeAnswer(*s));
    // One AudioSetdown answers both AudioSetups, because the second one made no frame data of its
    // own.
    effect.send(*s, CmdAudioSetdown, "AudioSetdown");
    effect.finish();
}

// Playback at quality 1 leaves filter states in the sequence data; the command then arrives with
// no SequenceSetdown before it. Handles that stay undisposed lead to a warning, not to a failed
// check.
void resetupWithKeptStates(CaseContext& context)
{
    Random random(context.seed());
    for (int32_t command : {CmdSequenceResetup, CmdSequenceSetup}) {
        // A new host for each command keeps handles left by SequenceResetup out of the count for
        // SequenceSetup.
        HostedEffect effect(context);
        Session* s = effect.startInstance();
        if (s == nullptr) return;
        const LayerAudio layer = makeLayer(kFloat32, 8000.0, 1, 40000, Signal::Noise, random);
        render(effect, *s, layer, spansOf(1, 8000, random.fork()), "playback at quality 1");
        // Taken after playback and before the command, so the kept states are included. It serves
        // only as the total in the warning's text.
        const std::size_t before = effect.host().handles().live().size();
        effect.send(*s, command, hostsim::commandName(command) + " while states are kept");
        const std::size_t leaked = effect.finish(HostedEffect::Leaks::Count);
        if (leaked != 0)
            context.warn(hostsim::commandName(command) + " given sequence data that still keeps filter states disposes "
                         "it without releasing them: " + std::to_string(leaked) + " of the " + std::to_string(before) +
                         " handles alive before it are never disposed");
    }
}

}  // namespace

// The case functions have internal linkage, so other files reach them only through the pointers in
// this table.
std::vector<CaseDefinition> lifecycleDataCases()
{
    return {
        {"lifecycle.no-sequence-data",
         "audio and events for an instance without sequence data render, or make it, as documented",
         NeedsEntryPoints, noSequenceData},
        {"lifecycle.no-frame-data",
         "AudioRender without AudioSetup is refused with 3; AudioSetdown twice and AudioSetup twice are harmless",
         NeedsEntryPoints, withoutFrameData},
        {"lifecycle.resetup-kept-states",
         "SequenceSetup or SequenceResetup given live sequence data with kept states: whether those states are released",
         NeedsEntryPoints, resetupWithKeptStates},
    };
}

}  // namespace vthost::validate
