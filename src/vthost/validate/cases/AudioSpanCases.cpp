// Audio cut into spans as a host cuts it: spans of awkward lengths and
// starts, a span in chunks against one AudioRender, playback in video frames
// and random seeks, each judged against the reference and the whole-file
// render.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vthost/validate/cases/AudioCaseHelpers.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::LayerAudio;
using hostsim::RenderPlan;
using hostsim::RenderReport;

// Renders all 28 pairs of 4 starts and 7 lengths in one shuffled plan, for both sample formats at
// quality 0 and 1. The layer has 44107 + 16384 + 64 = 60555 frames, so even the longest span from
// the last start ends at 60491, inside the layer. A start or length added here must keep that
// room.
void spanLengths(CaseContext& context)
{
    Random random(context.seed());
    const int32_t lengths[] = {0, 1, 17, 1023, 1024, 1025, 16384};
    const int32_t starts[] = {0, 1000, 1023, 44107};
    for (int32_t quality : {0, 1}) {
        for (const SampleFormat& format : {kFloat32, kInt16}) {
            // A new rig for each combination means that no span can profit from what an earlier
            // combination left in the effect.
            Rig rig(context, allOn(random));
            if (!rig) return;
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 44107 + 16384 + 64, Signal::Tones, random);
            RenderPlan plan;
            plan.quality = quality;
            for (int32_t start : starts)
                for (int32_t length : lengths) plan.spans.push_back({start, length});
            // Shuffling makes the spans jump back and forth, so a result cannot lean on the span
            // before it being its neighbour in time.
            plan.order = hostsim::SpanOrder::Random;
            plan.seed = random.fork();
            // A quick run leaves the random chunk size at 0; a full run also cuts the spans into
            // chunks of random size up to 5000 frames.
            plan.randomChunkMax = context.quick() ? 0 : 5000;
            const std::string what = std::string(format.name) + " spans of 0 to 16384 frames, quality " +
                                     std::to_string(quality);
            const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
            // Both qualities are compared with the reference, but the spans themselves are checked
            // by different rules: warm-up at quality 0, the cache at quality 1.
            if (quality == 0) {
                checkWarmUpSpans(context, report, layer.sampleRate, what);
                compareReport(context, rig.session->params(), layer, report, 0, what);
            } else {
                checkCacheSpans(context, report, what);
                compareReport(context, rig.session->params(), layer, report, 1, what);
            }
            rig.effect.finish();
        }
    }
}

// Renders the same layer with the same bands seven times at each quality and changes only the
// chunking. The unchunked output is kept and the other six must equal it byte for byte, so here
// even a rounding difference is a failure.
void chunkedAgainstOneShot(CaseContext& context)
{
    Random random(context.seed());
    const Bands bands = randomBands(random, 0.9);
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, context.quick() ? 8000 : 22050, Signal::Noise, random);
    for (int32_t quality : {0, 1}) {
        // Declared inside the quality loop, so outputs are compared only within one quality.
        std::vector<unsigned char> oneShot;
        // The 0 has to stay first: that pass fills oneShot, which the later passes are compared
        // with. A positive number is a fixed chunk size, and -1 asks for random sizes.
        for (int32_t chunk : {0, 1, 17, 1023, 1024, 1025, -1}) {
            Rig rig(context, bands);
            if (!rig) return;
            // The span size is just over half the layer, so that the spans are uneven: 8000 frames
            // give 4001 and 22050 give 11026.
            RenderPlan plan = spansOf(quality, layer.frames() / 2 + 1, 7);
            if (chunk > 0) plan.chunkFrames = chunk;
            if (chunk < 0) plan.randomChunkMax = 3000;
            const std::string what = "quality " + std::to_string(quality) + ", " +
                                     (chunk == 0 ? std::string("one AudioRender per span")
                                      : chunk > 0 ? "chunks of " + std::to_string(chunk) + " frames"
                                                  : std::string("chunks of random sizes"));
            const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
            if (chunk == 0)
                oneShot = report.output;
            else
                checkSameBytes(context, layer, report.output, oneShot, what + " against one AudioRender per span");
            rig.effect.finish();
        }
    }
}

// The layer rendered by spans at quality -1, 0 and 1, judged against the
// input, the reference and the whole-file render.
void renderAtEveryQuality(CaseContext& context, const LayerAudio& layer, const Bands& bands, RenderPlan plan,
                          const std::string& what)
{
    // The plan is taken by value, so the quality can be set on it in each round without touching
    // the caller's plan. The spans, order and seed stay the same for all three.
    for (int32_t quality : {-1, 0, 1}) {
        Rig rig(context, bands);
        if (!rig) return;
        plan.quality = quality;
        const std::string label = what + " at quality " + std::to_string(quality);
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, label);
        // At quality -1 the output has to be the input itself, byte for byte, whatever the bands
        // are.
        if (quality == -1) {
            checkSameBytes(context, layer, report.output, layer.samples, label + " against its input");
        } else if (quality == 0) {
            // At quality 0 the reference is replayed over the runs that the report recorded, not
            // over the whole layer, so it starts and stops where the effect did.
            compareWithReference(context, layer, report.output,
                                 referenceReplay(rig.session->params(), layer, runsOf(report)), label);
        } else {
            // Quality 1 is judged in two steps. The spans must equal the whole-file render byte
            // for byte, and that render is then compared with the reference run over the whole
            // layer. Together they tie each span to the reference, and a failure tells whether the
            // cutting or the filtering is at fault.
            const std::vector<unsigned char> whole =
                wholeFileRender(rig.effect, rig.session->params(), layer, label);
            checkSameBytes(context, layer, report.output, whole, label + " against the whole-file render");
            ReferenceOutput reference = referenceReplay(rig.session->params(), layer, wholeLayerRun(layer));
            compareWithReference(context, layer, whole, reference, label + ": the whole-file render");
        }
        rig.effect.finish();
    }
}

// Three or six seconds of tones at 48000 Hz, for playback and seeks.
LayerAudio tonesToSeekIn(CaseContext& context, Random& random)
{
    // At this rate the layer has 144000 frames in a quick run and 288000 in a full one.
    const double rate = 48000.0;
    return makeLayer(kFloat32, rate, 2, int32_t(rate * (context.quick() ? 3.0 : 6.0)), Signal::Tones, random);
}

// Sets a span size and lists no spans, so the plan is cut into steps of one video frame's worth of
// audio. The seed is forked before the bands are drawn; swapping the two would change the data
// that a given case seed stands for.
void playback(CaseContext& context)
{
    Random random(context.seed());
    const LayerAudio layer = tonesToSeekIn(context, random);
    RenderPlan plan;
    plan.spanFrames = hostsim::framesPerVideoFrame(layer.sampleRate);
    plan.seed = random.fork();
    renderAtEveryQuality(context, layer, randomBands(random, 0.9), plan, "playback in video frames");
}

void seeking(CaseContext& context)
{
    Random random(context.seed());
    const LayerAudio layer = tonesToSeekIn(context, random);
    RenderPlan plan;
    // Covers the layer without gap or overlap. The length is cut to what is left: from frame
    // 287000 of 288000, a draw of 5000 becomes 1000, start reaches the frame count and the loop
    // ends.
    for (int32_t start = 0; start < layer.frames();) {
        const int32_t length = int32_t(std::min<int64_t>(random.between(1, 9600), layer.frames() - start));
        plan.spans.push_back({start, length});
        start += length;
    }
    // And spans again over parts already rendered, as a host asks when scrubbing.
    for (int i = 0; i < 12; ++i) {
        // The start is drawn below the frame count, so at least one frame remains and the length
        // cannot become 0.
        const int32_t start = int32_t(random.below(uint64_t(layer.frames())));
        plan.spans.push_back({start, int32_t(std::min<int64_t>(random.between(1, 20000), layer.frames() - start))});
    }
    // The order is shuffled over both sets of spans, so a repeated part may also be asked for
    // before the span that first covered it.
    plan.order = hostsim::SpanOrder::Random;
    plan.seed = random.fork();
    plan.randomChunkMax = 4000;
    renderAtEveryQuality(context, layer, randomBands(random, 0.9), plan, "random seeks");
}

}  // namespace

// Hands this group to the case table. A case function above runs only if it has an entry here,
// with its name, its description and what it needs.
std::vector<CaseDefinition> audioSpanCases()
{
    return {
        {"audio.span-lengths", "spans of 0, 1, 17, 1023, 1024, 1025 and 16384 frames at awkward starts match the reference",
         NeedsEntryPoints, spanLengths},
        {"audio.chunked", "a span rendered in chunks of 1 to 1025 and random frames equals one AudioRender bit for bit",
         NeedsEntryPoints, chunkedAgainstOneShot},
        {"audio.playback", "playback in video frames at quality -1, 0 and 1: the input, the reference, the whole-file render",
         NeedsEntryPoints, playback},
        {"audio.seeking", "random seeks and re-renders at quality -1, 0 and 1: the input, the reference, the whole-file render",
         NeedsEntryPoints, seeking},
    };
}

}  // namespace vthost::validate
