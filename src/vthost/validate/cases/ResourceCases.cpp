// Resources: every handle disposed once the instances and the global data
// are set down, every suite released in the command that acquired it,
// every drawing object given back, at most four filter states kept per
// instance, and the string table registered and unregistered in pairs.
#include <algorithm>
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
using hostsim::Session;

// A busy use of two instances: renders in two formats at every quality,
// seeks, draws, a parameter change, flatten and resetup. Returns the instances.
std::vector<Session*> busyUse(CaseContext& context, HostedEffect& effect, Random& random)
{
    // The pointers are borrowed, and nothing here deletes a Session. When addInstance fails, the
    // caller gets the instances made so far, possibly none.
    std::vector<Session*> sessions;
    for (int i = 0; i < 2; ++i) {
        Session* s = effect.addInstance();
        if (s == nullptr) return sessions;
        sessions.push_back(s);
        const Bands bands = randomBands(random, 0.8);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[std::size_t(b)]);
        // That makes 2 * 3 = 6 renders for each instance. The layer is made once per format, so
        // the three qualities read the same samples.
        for (const SampleFormat& format : {kFloat32, kInt16}) {
            const LayerAudio layer = makeLayer(format, 16000.0, i + 1, 16000 * 4, Signal::Noise, random);
            for (int32_t quality : {-1, 0, 1}) {
                RenderPlan plan = spansOf(quality, 5000, random.fork());
                plan.order = hostsim::SpanOrder::Random;
                plan.randomChunkMax = 3000;
                render(effect, *s, layer, plan, std::string(format.name) + " at quality " + std::to_string(quality));
            }
        }
        effect.draw(*s, "a draw");
        // Only band 0 changes, and only after the renders above, so anything kept from them
        // belongs to the old parameters when the next run is set up.
        setBand(s->params(), 0, randomBands(random, 1.0)[0]);
        const LayerAudio layer = makeLayer(kFloat32, 16000.0, 1, 16000 * 3, Signal::Noise, random);
        render(effect, *s, layer, spansOf(1, 7000, random.fork()), "after a parameter change");
        // The render after this pair makes the instance work with what the resetup restored,
        // instead of just checking the two return values.
        effect.send(*s, CmdSequenceFlatten, "SequenceFlatten");
        effect.send(*s, CmdSequenceResetup, "SequenceResetup");
        render(effect, *s, layer, spansOf(1, 7000, random.fork()), "after the resetup");
        // One failed instance is enough. It is already in the list, so the caller can still set it
        // down.
        if (context.failed()) break;
    }
    return sessions;
}

void handlesReleased(CaseContext& context)
{
    // The random choices start from the case's seed, so the same seed gives the same run again.
    Random random(context.seed());
    HostedEffect effect(context);
    if (!effect.start()) return;
    // The instances' setdowns give back all they hold: the global data is all that is left.
    for (Session* s : busyUse(context, effect, random)) effect.send(*s, CmdSequenceSetdown, "SequenceSetdown");
    const auto live = effect.host().handles().live();
    // Size and identity are both needed: a single forgotten handle with the global data gone would
    // also give a size of 1. The size is tested first, so live[0] is not read from an empty list.
    context.check(live.size() == 1 && live[0].handle == effect.host().globalData(),
                  "after every SequenceSetdown " + std::to_string(live.size()) +
                      " handles are alive, not the global data alone:\n" + effect.liveHandles());
    effect.finish();
    const auto& calls = effect.host().handles().calls();
    // newHandle is a running total and not a count of live handles, so it stays above zero after
    // everything has been disposed.
    context.check(calls.newHandle > 0, "the plug-in made no handle at all");
}

void suitesReleased(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    if (!effect.start()) return;
    busyUse(context, effect, random);
    // Finishing first brings the setdown commands' acquisitions and releases into the counts read
    // below.
    effect.finish();
    // Session checks after every command that nothing is still acquired; the
    // counts must also pair up over the whole run.
    for (const char* name : {VT_PARAM_UTILS_SUITE, CANVORA_DRAW_SUITE, CANVORA_SUPPLIER_SUITE, CANVORA_SURFACE_SUITE,
                             CANVORA_PATH_SUITE, VT_CUSTOM_UI_SUITE, VT_OVERLAY_THEME_SUITE}) {
        for (int32_t version = 1; version <= 3; ++version) {
            const hostsim::SuiteCounts c = effect.host().suites().counts(name, version);
            // A suite with no acquisition but a failed request must not be skipped. With 0
            // acquired and 1 failed the pairing check passes, and the check on failed requests
            // reports it.
            if (c.acquired == 0 && c.failedAcquires == 0) continue;
            context.check(c.acquired == c.released && c.outstanding == 0,
                          std::string("\"") + name + "\" v" + std::to_string(version) + " acquired " +
                              std::to_string(c.acquired) + " times and released " + std::to_string(c.released));
            context.check(c.failedAcquires == 0, std::string("\"") + name + "\" v" + std::to_string(version) +
                                                     " was asked for although the host offers it otherwise");
        }
    }
    // A plug-in that acquired nothing would be skipped in every round of the loop above, so at
    // least one acquisition is demanded here.
    context.check(effect.host().suites().counts(VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION).acquired > 0,
                  "the parameter check never acquired \"KX Param Utils Suite\"");
}

void drawingReturned(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    Session* s = effect.startInstance();
    if (s == nullptr) return;
    for (int i = 0; i < 16; ++i) {
        const Bands bands = randomBands(random, 0.6);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[std::size_t(b)]);
        effect.draw(*s, "draw " + std::to_string(i + 1), ErrNone, int32_t(random.between(-50, 500)),
                    int32_t(random.between(-50, 500)));
    }
    // The recording is judged after the finish, so objects held from one draw to the next are not
    // counted as lost.
    effect.finish();
    const hostsim::drawing::Recording& r = effect.drawing().recording();
    // With no drawing call the sums below would all be 0 and look like a pass, so the case is
    // skipped instead.
    if (r.operations.empty()) {
        context.skip("the plug-in does not draw yet: 16 draw requests made no drawing call");
        return;
    }
    std::size_t pens = 0, paths = 0;
    // Each object is judged by itself: 0 disposals and 2 disposals both add 1. Comparing totals
    // would let a pen disposed twice hide one that was never disposed.
    for (const auto& p : r.pens) pens += p.disposals == 1 ? 0 : 1;
    for (const auto& p : r.paths) paths += p.disposals == 1 ? 0 : 1;
    context.check(pens == 0 && paths == 0, std::to_string(pens) + " pens and " + std::to_string(paths) +
                                               " paths not given back exactly once");
    // Brushes and fonts are judged by the references left at the end, so taking and dropping
    // several along the way is fine as long as they balance.
    std::size_t held = 0;
    for (const auto& b : r.brushes) held += b.references != 0 ? 1 : 0;
    for (const auto& f : r.fonts) held += f.references != 0 ? 1 : 0;
    context.check(held == 0, std::to_string(held) + " brushes and fonts still referenced");
}

// Kept filter states: the handles the size of a frame data handle that no run holds.
std::size_t keptStates(hostsim::Host& host, uint64_t stateSize)
{
    // Size is the only mark of a state here, so the frame data of a run still open is counted too.
    // Callers must count between runs or allow for that one.
    std::size_t n = 0;
    for (const auto& h : host.handles().live()) n += h.size == stateSize ? 1 : 0;
    return n;
}

void keptStatesBounded(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    Session* s = effect.startInstance();
    if (s == nullptr) return;
    // The size of a FilterState: that of the frame data a run gets.
    s->setQuality(0);
    hostsim::Request span;
    span.durationSamples = 100;
    effect.send(*s, CmdAudioSetup, "AudioSetup to learn the frame data's size", ErrNone, span);
    // The handle is looked up while the run is open, as it may be gone after AudioSetdown. Missing
    // frame data becomes an empty optional, and it is checked only after the setdown so that a
    // failure does not leave the run open.
    const auto info = s->frameData() != nullptr ? effect.host().handles().info(s->frameData()) : std::nullopt;
    effect.send(*s, CmdAudioSetdown, "AudioSetdown");
    if (!context.check(info.has_value(), "AudioSetup at quality 0 made no frame data")) return;
    const uint64_t stateSize = info->size;

    // Three formats in turn, playback and seeks at quality 1: at most two
    // states for each of two formats.
    std::vector<LayerAudio> layers;
    // Any two of the layers differ in sample format or rate. Their lengths are 8000 * 12 = 96000
    // and 11025 * 12 = 132300 frames.
    layers.push_back(makeLayer(kFloat32, 8000.0, 1, 8000 * 12, Signal::Noise, random));
    layers.push_back(makeLayer(kInt16, 8000.0, 2, 8000 * 12, Signal::Noise, random));
    layers.push_back(makeLayer(kFloat32, 11025.0, 1, 11025 * 12, Signal::Noise, random));
    std::size_t most = 0;
    const int rounds = context.quick() ? 30 : 90;
    for (int i = 0; i < rounds; ++i) {
        const LayerAudio& layer = layers[std::size_t(random.below(layers.size()))];
        RenderPlan plan;
        plan.quality = 1;
        // Taking 4000 off keeps the longest span inside the layer. With 96000 frames the start is
        // at most 91999, and 91999 + 4000 = 95999.
        const int32_t start = int32_t(random.below(uint64_t(layer.frames() - 4000)));
        plan.spans.push_back({start, int32_t(random.between(1, 4000))});
        render(effect, *s, layer, plan, "a span of " + describeLayer(layer));
        // Counted after every span, since a later one may release states and hide a moment when
        // there were too many.
        const std::size_t kept = keptStates(effect.host(), stateSize);
        most = std::max(most, kept);
        if (!context.check(kept <= std::size_t(facts::kMaxKeptStates),
                           std::to_string(kept) + " filter states kept after a span of " + describeLayer(layer)))
            break;
    }
    // If stateSize matched no handle, every count would be 0 and the upper limit would hold
    // without having tested anything.
    context.check(most > 0, "no filter state was ever kept at quality 1");
    // A parameter change releases them all at the next AudioSetup.
    setBand(s->params(), 2, BandValues{true, 400.0, 50.0, 30.0});
    // This run is set up by hand, so the handles can be counted while it is open. The first layer
    // has 96000 frames, and samples 50000 to 50100 lie inside it.
    s->setQuality(1);
    s->setSourceSound(layers[0].sound());
    hostsim::Request at;
    at.startSample = 50000;
    at.durationSamples = 100;
    effect.send(*s, CmdAudioSetup, "AudioSetup after a parameter change", ErrNone, at);
    // The one handle allowed is the open run's frame data, which has the size of a state. A count
    // of 2 means that an old state survived the change.
    context.check(keptStates(effect.host(), stateSize) == 1,
                  std::to_string(keptStates(effect.host(), stateSize)) +
                      " filter states alive after a parameter change, beside the new frame data");
    effect.send(*s, CmdAudioSetdown, "AudioSetdown");
    // And the sequence setdown releases whatever is kept.
    render(effect, *s, layers[0], spansOf(1, 9000, random.fork()), "playback after the change");
    effect.send(*s, CmdSequenceSetdown, "SequenceSetdown");
    context.check(keptStates(effect.host(), stateSize) == 0, "filter states alive after SequenceSetdown");
    effect.finish();
}

// Runs the same short session twice. A plug-in that held on to its own reference instead of the
// one the host answered would go unnoticed in the first round and be caught in the second.
void strings(CaseContext& context)
{
    Random random(context.seed());
    for (bool replaced : {false, true}) {
        HostedEffect effect(context);
        // The host may answer registerStrings with a reference of its own.
        effect.host().strings().replaceReference(replaced);
        if (!effect.start()) return;
        const std::string how = replaced ? " with a reference the host replaced" : "";
        const auto& calls = effect.host().strings().registerCalls();
        context.check(calls.size() == 1 && calls[0].code == VT_REGISTER_STRINGS_CODE,
                      "GlobalSetup registered " + std::to_string(calls.size()) + " string tables" + how);
        effect.send(effect.first(), CmdAbout, "About" + how);
        Session* s = effect.addInstance();
        if (s == nullptr) return;
        const LayerAudio layer = makeLayer(kFloat32, 8000.0, 1, 8000, Signal::Noise, random);
        render(effect, *s, layer, spansOf(0, 3000, 1), "a render" + how);
        effect.draw(*s, "a draw" + how);
        // Without a recorded call this is null, so the checks below can still run and report.
        const StringTableRef answered = calls.empty() ? nullptr : calls[0].answered;
        effect.finish();
        const auto& unregistered = effect.host().strings().unregisterCalls();
        context.check(unregistered.size() == 1 && unregistered[0] == answered,
                      "GlobalSetdown did not unregister the string table by the reference registerStrings left" + how);
        // Covers the lookups of the whole session, those during the setdown included. The first
        // wrong reference ends the loop, so a round reports it once.
        for (const auto& lookup : effect.host().strings().lookupCalls())
            if (lookup.ref != answered) {
                context.fail("lookupString was given another reference than the registered one" + how);
                break;
            }
    }
}

}  // namespace

// No row asks for the file, as these cases judge the plug-in by what it does with the host's
// objects. The four in the text on kept states stands for facts::kMaxKeptStates, so the two must
// change together.
std::vector<CaseDefinition> resourceCases()
{
    return {
        {"resources.handles", "after busy use of two instances and every setdown, no handle is left alive",
         NeedsEntryPoints, handlesReleased},
        {"resources.suites", "every suite acquired is released in the same command, and acquisitions pair up over a run",
         NeedsEntryPoints, suitesReleased},
        {"resources.drawing-objects", "every pen and path is given back once, and no brush or font stays referenced",
         NeedsEntryPoints, drawingReturned},
        {"resources.kept-states",
         "at most four filter states are kept per instance, all released after a parameter change and at setdown",
         NeedsEntryPoints, keptStatesBounded},
        {"resources.strings", "the string table is registered once and unregistered by the reference the host answered",
         NeedsEntryPoints, strings},
    };
}

}  // namespace vthost::validate
