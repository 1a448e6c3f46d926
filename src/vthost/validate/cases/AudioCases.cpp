// Audio: the render at every sample rate, channel count and sample format
// it may be given, spans of awkward lengths, chunked against one-shot,
// playback and seeking at every quality, special input values, and the
// output and input buffers watched for every byte the plug-in touches.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/Signals.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::AudioSpan;
using hostsim::LayerAudio;
using hostsim::RenderPlan;
using hostsim::RenderReport;

// One host with the plug-in set up and one instance whose bands are set.
struct Rig {
    // The host is set up before the instance is started. When no instance starts, session stays
    // null and the bands are not set, so every user tests the rig before touching session.
    Rig(CaseContext& context, const Bands& bands) : effect(context)
    {
        session = effect.startInstance();
        if (session == nullptr) return;
        for (int b = 0; b < facts::kBandCount; ++b) setBand(session->params(), b, bands[b]);
    }
    explicit operator bool() const { return session != nullptr; }

    HostedEffect effect;
    hostsim::Session* session = nullptr;
};

// Cases that want some bands off as well call randomBands themselves with 0.7 to 0.9.
Bands allOn(Random& random) { return randomBands(random, 1.0); }

// Clears only the on flag; gain() builds on this by putting one band of its own into the result.
Bands allOff()
{
    Bands bands;
    for (BandValues& b : bands) b.on = false;
    return bands;
}

std::string rateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", rate);
    return text;
}

// The product is rounded up to whole frames: at 45678.9 Hz, 0.05 s is 2283.945 frames and gives
// 2284.
int32_t warmUpFrames(double rate) { return int32_t(std::ceil(rate * facts::kWarmUpSeconds)); }

// The input span that AudioSetup documents for a span at quality 0: the warm-up before it, not before 0.
void checkWarmUpSpans(CaseContext& context, const RenderReport& report, double rate, const std::string& what)
{
    for (const hostsim::SpanResult& s : report.spans) {
        if (s.setupResult != ErrNone) continue;
        const int32_t end = s.span.start + s.span.duration;
        // The warm-up lengthens the input at its front only, so end stays put. For the span
        // 6000+6000 at 44100 Hz this gives start 3795 and a duration of 8205.
        const int32_t start = std::max(0, s.span.start - warmUpFrames(rate));
        context.check(s.input.start == start && s.input.duration == end - start,
                      what + ": AudioSetup of " + std::to_string(s.span.start) + "+" + std::to_string(s.span.duration) +
                          " asked for the input " + std::to_string(s.input.start) + "+" +
                          std::to_string(s.input.duration) + ", not " + std::to_string(start) + "+" +
                          std::to_string(end - start));
    }
}

// At quality 1 the input starts at sample 0 or at a kept state before the span, and ends with it.
void checkCacheSpans(CaseContext& context, const RenderReport& report, const std::string& what)
{
    for (const hostsim::SpanResult& s : report.spans) {
        if (s.setupResult != ErrNone) continue;
        const int32_t end = s.span.start + s.span.duration;
        // The exact start is the plug-in's choice, so it is only bounded; a wrong choice shows
        // later, when the samples are compared. The end allows no freedom, as input past the span
        // would serve nothing.
        context.check(s.input.start >= 0 && s.input.start <= s.span.start && s.input.start + s.input.duration == end,
                      what + ": AudioSetup of " + std::to_string(s.span.start) + "+" + std::to_string(s.span.duration) +
                          " at quality 1 asked for the input " + std::to_string(s.input.start) + "+" +
                          std::to_string(s.input.duration));
    }
}

// Compares a report with the reference: each span's run from silence at
// quality 0, the whole layer's one run at quality 1 (steady settings).
void compareReport(CaseContext& context, const hostsim::ParamSet& params, const LayerAudio& layer,
                   const RenderReport& report, int32_t quality, const std::string& what)
{
    // The two qualities need different references: a kept state carries the filter's history from
    // sample 0, while a run at quality 0 begins from silence at its warm-up, and runsOf gives
    // those runs back from the report.
    if (quality == 1) {
        ReferenceOutput reference = referenceReplay(params, layer, wholeLayerRun(layer));
        // The reference covers the whole layer, but the report may hold only some spans, and
        // frames that were not rendered must not be compared.
        keepOnlyRendered(reference, report);
        compareWithReference(context, layer, report.output, reference, what);
    } else {
        compareWithReference(context, layer, report.output, referenceReplay(params, layer, runsOf(report)), what);
    }
}

// Sets the sound descriptions and sends AudioSetup; the input span the plug-in asked for.
AudioSpan setupRun(HostedEffect& effect, hostsim::Session& session, const LayerAudio& layer, int32_t start,
                   int32_t duration, const std::string& what)
{
    // Source and destination get the same description, so the channel counts agree here;
    // channelMismatch differs from it later, in the render alone.
    session.setSourceSound(layer.sound());
    session.setDestSound(layer.sound());
    hostsim::Request request;
    request.startSample = start;
    request.durationSamples = duration;
    effect.send(session, CmdAudioSetup, what + ": AudioSetup", ErrNone, request);
    return {session.lastOut().startSample, session.lastOut().durationSamples};
}

// Takes a new host for each rate and renders the same layer at both qualities through one
// instance, so the second render also shows that the first left nothing behind that changes it.
void sampleRates(CaseContext& context)
{
    Random random(context.seed());
    const double rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 45678.9, 48000, 88200, 96000, 176400, 192000};
    for (double rate : rates) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        // The length follows the rate so that each layer lasts equally long: in a quick run 1200
        // frames at 8000 Hz and 28800 at 192000 Hz.
        const int32_t frames = int32_t(rate * (context.quick() ? 0.15 : 0.4));
        const LayerAudio layer = makeLayer(kFloat32, rate, 2, frames, Signal::Tones, random);
        for (int32_t quality : {0, 1}) {
            // The + 1 keeps the division's remainder from making a fourth, tiny span: 1201 frames
            // give spans of 401, 401 and 399, where a length of 400 would leave one frame over.
            RenderPlan plan = spansOf(quality, frames / 3 + 1, random.fork());
            plan.randomChunkMax = 4096;
            const std::string what = "at " + rateText(rate) + ", quality " + std::to_string(quality);
            const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
            if (quality == 0) checkWarmUpSpans(context, report, rate, what);
            else checkCacheSpans(context, report, what);
            compareReport(context, rig.session->params(), layer, report, quality, what);
        }
        rig.effect.finish();
    }
}

// Besides ordinary values it tries -2 and 2, next to the two special qualities, and both ends of
// int32_t, which tells a test for equality with -1 or 1 from one for a range.
void qualities(CaseContext& context)
{
    Random random(context.seed());
    // Every quality but -1 and 1 renders with the warm-up.
    for (int32_t quality : {0, 2, 7, -2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 20000, Signal::Noise, random);
        // Neither length divides the next: 20000 frames end in a span of 2000, and chunks of 2500
        // do not fit the 6000 frames of a span, so short last pieces occur at both levels.
        RenderPlan plan = spansOf(quality, 6000, random.fork());
        plan.chunkFrames = 2500;
        const std::string what = "quality " + std::to_string(quality);
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
        checkWarmUpSpans(context, report, layer.sampleRate, what);
        // Uses the runs from silence directly, since none of the qualities in this list is 1.
        compareWithReference(context, layer, report.output,
                             referenceReplay(rig.session->params(), layer, runsOf(report)), what);
        rig.effect.finish();
    }
}

// For each channel count the interleaved render is judged against the reference, then one channel
// is taken out and rendered alone to show that the others had no influence on it.
void channels(CaseContext& context)
{
    Random random(context.seed());
    for (int channelCount = 1; channelCount <= 8; ++channelCount) {
        const Bands bands = randomBands(random, 0.8);
        Rig rig(context, bands);
        if (!rig) return;
        const LayerAudio layer = makeLayer(kFloat32, 44100.0, channelCount, context.quick() ? 6000 : 12000,
                                           Signal::Noise, random);
        RenderPlan plan = spansOf(0, 3000, random.fork());
        plan.randomChunkMax = 1500;
        const std::string what = std::to_string(channelCount) + " channels";
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
        compareWithReference(context, layer, report.output,
                             referenceReplay(rig.session->params(), layer, runsOf(report)), what);

        // Channels are filtered apart: one alone through a second instance
        // comes out bit for bit as it does among the others.
        if (channelCount > 1) {
            // Drawn below the count, so it is a zero-based index; with three channels it is 0, 1
            // or 2.
            const int channel = int(random.below(uint64_t(channelCount)));
            LayerAudio mono = layer;
            mono.channelCount = 1;
            mono.samples.assign(std::size_t(layer.frames()) * 4, 0);
            std::vector<unsigned char> expected(mono.samples.size());
            for (int32_t f = 0; f < layer.frames(); ++f) {
                // The byte offset of one float in interleaved frames: frame 10 of channel 2 among
                // three lies at (10 * 3 + 2) * 4 = 128.
                const std::size_t from = (std::size_t(f) * std::size_t(channelCount) + std::size_t(channel)) * 4;
                // One pass builds both sides of the comparison: the mono input from the layer, and
                // the expected mono output from what that channel gave in the first render.
                std::memcpy(mono.samples.data() + std::size_t(f) * 4, layer.samples.data() + from, 4);
                std::memcpy(expected.data() + std::size_t(f) * 4, report.output.data() + from, 4);
            }
            // A second instance in the same host, so that no filter state of the first render can
            // reach this one. It needs the same bands set again, as its parameters are its own.
            hostsim::Session* alone = rig.effect.addInstance();
            if (alone == nullptr) return;
            for (int b = 0; b < facts::kBandCount; ++b) setBand(alone->params(), b, bands[b]);
            // Renders with the same plan, seed included, so spans and chunks fall as before and
            // the outputs can be held to bit equality.
            const RenderReport monoReport =
                render(rig.effect, *alone, mono, plan, what + ", channel " + std::to_string(channel) + " alone");
            checkSameBytes(context, mono, monoReport.output, expected,
                           what + ": channel " + std::to_string(channel) + " alone against among the others");
        }
        rig.effect.finish();
    }
}

// What the conversions document for audio through no band at all: floats
// unchanged, integers one step nearer zero from half scale on.
int32_t passedUnfiltered(const SampleFormat& format, int32_t value)
{
    // Half scale is 16384, and the two sides begin one apart: 16384 stays but 16385 becomes 16384,
    // while -16384 already becomes -16383. The ends 32767 and -32768 become 32766 and -32767.
    if (format.bytesPerSample == 2) return value >= 16385 ? value - 1 : value <= -16384 ? value + 1 : value;
    // The same rule with half scale 64: 64 stays, 65 becomes 64, -63 stays and -64 becomes -63.
    return value >= 65 ? value - 1 : value <= -64 ? value + 1 : value;
}

// Compares each supported format with the reference while every band is on, then sends samples
// through with every band off, where the exact output bytes are known and no tolerance is needed.
void formats(CaseContext& context)
{
    Random random(context.seed());
    for (const SampleFormat& format : supportedFormats()) {
        for (Signal signal : {Signal::Noise, Signal::Tones}) {
            Rig rig(context, allOn(random));
            if (!rig) return;
            const LayerAudio layer = makeLayer(format, 44100.0, 2, context.quick() ? 8000 : 20000, signal, random);
            for (int32_t quality : {0, 1}) {
                RenderPlan plan = spansOf(quality, 4410, random.fork());
                plan.randomChunkMax = 3000;
                const std::string what = describeLayer(layer) + ", quality " + std::to_string(quality);
                const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
                compareReport(context, rig.session->params(), layer, report, quality, what);
            }
            rig.effect.finish();
        }

        // Every sample value through no band.
        Rig rig(context, allOff());
        if (!rig) return;
        LayerAudio layer;
        if (format.format == SoundFormatFloat) {
            // There are too many float values to try each, so noise stands in for them; the
            // integer formats below are covered completely.
            layer = makeLayer(format, 44100.0, 1, 30000, Signal::Noise, random);
        } else {
            // One mono frame for each value the format can hold.
            const int32_t values = format.bytesPerSample == 2 ? 65536 : 256;
            // Silence only gives the layer its size and description; the loop below overwrites
            // every sample.
            layer = makeLayer(format, 44100.0, 1, values, Signal::Silence, random);
            for (int32_t i = 0; i < values; ++i) {
                // Counts up from the lowest value: for 16 bits i = 0 gives -32768 and i = 65535
                // gives 32767.
                const int32_t v = i - values / 2;
                if (format.bytesPerSample == 2) {
                    const int16_t s = int16_t(v);
                    std::memcpy(layer.samples.data() + std::size_t(i) * 2, &s, 2);
                } else {
                    // Samples are stored as raw bytes, so the signed value is kept as its bit
                    // pattern: -128 is stored as 0x80 and -1 as 0xff.
                    layer.samples[std::size_t(i)] = uint8_t(int8_t(v));
                }
            }
        }
        const std::string what = std::string(format.name) + " through no band";
        const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, 8192, 1), what);
        if (format.format == SoundFormatFloat) {
            // Floats must come back unchanged, so the input itself is what is expected.
            checkSameBytes(context, layer, report.output, layer.samples, what);
        } else {
            std::vector<unsigned char> expected = layer.samples;
            for (int32_t i = 0; i < layer.frames(); ++i) {
                // sampleValue gives a fraction of full scale, so it is scaled back to the integer
                // and rounded: -1.0 becomes -32768 for 16 bits and -128 for 8.
                const int32_t v = int32_t(std::lround(sampleValue(layer, std::size_t(i)) *
                                                      (format.bytesPerSample == 2 ? 32768.0 : 128.0)));
                const int32_t out = passedUnfiltered(format, v);
                if (format.bytesPerSample == 2) {
                    const int16_t s = int16_t(out);
                    std::memcpy(expected.data() + std::size_t(i) * 2, &s, 2);
                } else {
                    expected[std::size_t(i)] = uint8_t(int8_t(out));
                }
            }
            checkSameBytes(context, layer, report.output, expected, what);
        }
        rig.effect.finish();
    }
}

// One instance takes all the unsupported formats in turn, which also shows that a refusal leaves
// it able to answer the next format.
void refusedFormats(CaseContext& context)
{
    Random random(context.seed());
    Rig rig(context, allOn(random));
    if (!rig) return;
    for (const SampleFormat& format : unsupportedFormats()) {
        const LayerAudio layer = makeLayer(format, 44100.0, 2, 4000, Signal::Bytes, random);
        const std::string what = describeLayer(layer);
        // Quality 0 makes the plug-in filter; at -1 it only copies and would have no reason to
        // refuse a format.
        rig.session->setQuality(0);
        // setupRun expects ErrNone, so the refusal is looked for in AudioRender and not in
        // AudioSetup.
        const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 3000, 1000, what);
        const SingleRender r =
            renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 3000, 1000, what + ": AudioRender");
        context.check(r.result == ErrBadArgument, what + ": " + describeAnswer(*rig.session) + ", expected 514");
        // Counted in samples: 1000 frames of 2 channels make 2000, all of which must still be as
        // the host left them, with the guard areas around the output untouched too.
        context.check(r.unwritten == int64_t(r.output.size() / std::size_t(format.bytesPerSample)) &&
                          r.guardWrites == 0,
                      what + ": AudioRender refused the format but wrote into the output");
        context.check(!messageFlagged(*rig.session) && messageOf(*rig.session).empty(),
                      what + ": the refusal wrote a message: " + describeAnswer(*rig.session));
        // Sent after the refusal as well, so that each AudioSetup is closed before the next
        // format's begins.
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
    }
    rig.effect.finish();
}

// Crosses every start with every length in one plan, so a single instance meets empty, tiny and
// long spans in random order and has to begin afresh, or from the right kept state, for each.
void spanLengths(CaseContext& context)
{
    Random random(context.seed());
    // Zero asks for nothing at all, and 1023 to 1025 lie on both sides of the 1024 frames at which
    // progress is reported.
    const int32_t lengths[] = {0, 1, 17, 1023, 1024, 1025, 16384};
    const int32_t starts[] = {0, 1000, 1023, 44107};
    for (int32_t quality : {0, 1}) {
        for (const SampleFormat& format : {kFloat32, kInt16}) {
            Rig rig(context, allOn(random));
            if (!rig) return;
            // The longest span at the last start ends at 44107 + 16384 = 60491, so 64 frames of
            // the layer still follow it.
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 44107 + 16384 + 64, Signal::Tones, random);
            RenderPlan plan;
            plan.quality = quality;
            // Four starts by seven lengths make 28 spans, many of them overlapping.
            for (int32_t start : starts)
                for (int32_t length : lengths) plan.spans.push_back({start, length});
            plan.order = hostsim::SpanOrder::Random;
            plan.seed = random.fork();
            plan.randomChunkMax = context.quick() ? 0 : 5000;
            const std::string what = std::string(format.name) + " spans of 0 to 16384 frames, quality " +
                                     std::to_string(quality);
            const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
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

// Splitting a span over several AudioRender calls must not show in the result. The plug-in is
// compared with itself, so equality is demanded to the last bit.
void chunkedAgainstOneShot(CaseContext& context)
{
    Random random(context.seed());
    // Bands and layer are drawn once, outside the loops, since renders with different settings or
    // input could not be compared bit for bit.
    const Bands bands = randomBands(random, 0.9);
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, context.quick() ? 8000 : 22050, Signal::Noise, random);
    for (int32_t quality : {0, 1}) {
        std::vector<unsigned char> oneShot;
        // The 0 must stay first: it renders each span in one call and fills oneShot, which the
        // chunk sizes after it are compared with. -1 stands for random sizes.
        for (int32_t chunk : {0, 1, 17, 1023, 1024, 1025, -1}) {
            Rig rig(context, bands);
            if (!rig) return;
            // The fixed seed gives every chunk size the same plan. Half the layer plus one makes
            // two unequal spans: 22050 frames split into 11026 and 11024.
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
    // Each quality gets a host of its own, so states kept at one cannot help or disturb another.
    for (int32_t quality : {-1, 0, 1}) {
        Rig rig(context, bands);
        if (!rig) return;
        plan.quality = quality;
        const std::string label = what + " at quality " + std::to_string(quality);
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, label);
        // The whole output is compared with the whole input or the whole-file render, so the plan
        // has to cover every frame of the layer; both callers build theirs that way.
        if (quality == -1) {
            checkSameBytes(context, layer, report.output, layer.samples, label + " against its input");
        } else if (quality == 0) {
            compareWithReference(context, layer, report.output,
                                 referenceReplay(rig.session->params(), layer, runsOf(report)), label);
        } else {
            // Judged in two steps: the spans must equal the plug-in's own whole-file render in
            // every bit, and that render is then compared with the reference. A failure of the
            // first alone points to the kept states, not to the filter.
            const std::vector<unsigned char> whole =
                wholeFileRender(rig.effect, rig.session->params(), layer, label);
            checkSameBytes(context, layer, report.output, whole, label + " against the whole-file render");
            ReferenceOutput reference = referenceReplay(rig.session->params(), layer, wholeLayerRun(layer));
            compareWithReference(context, layer, whole, reference, label + ": the whole-file render");
        }
        rig.effect.finish();
    }
}

// Plays the layer from front to back in spans of one video frame, the way a host does during
// playback; a quick run takes 144000 frames at 48000 Hz, a full one 288000.
void playback(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 48000.0;
    const LayerAudio layer =
        makeLayer(kFloat32, rate, 2, int32_t(rate * (context.quick() ? 3.0 : 6.0)), Signal::Tones, random);
    RenderPlan plan;
    // Only a span length is given, with no list of spans, so the layer is walked in equal steps.
    plan.spanFrames = hostsim::framesPerVideoFrame(rate);
    plan.seed = random.fork();
    renderAtEveryQuality(context, layer, randomBands(random, 0.9), plan, "playback in video frames");
}

// Builds a plan that covers the layer without gaps, adds spans that overlap it, and has the whole
// list rendered in random order.
void seeking(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 48000.0;
    const LayerAudio layer =
        makeLayer(kFloat32, rate, 2, int32_t(rate * (context.quick() ? 3.0 : 6.0)), Signal::Tones, random);
    RenderPlan plan;
    // These spans follow one another without gaps, which gives the full coverage that
    // renderAtEveryQuality relies on.
    for (int32_t start = 0; start < layer.frames();) {
        // A length of at least 1 makes start advance every time, so the loop ends; the min cuts
        // the last span at the layer's end.
        const int32_t length = int32_t(std::min<int64_t>(random.between(1, 9600), layer.frames() - start));
        plan.spans.push_back({start, length});
        start += length;
    }
    // And spans again over parts already rendered, as a host asks when scrubbing.
    for (int i = 0; i < 12; ++i) {
        // The start is at most the last frame, so at least one frame remains and the range given
        // to between() below is never empty.
        const int32_t start = int32_t(random.below(uint64_t(layer.frames())));
        plan.spans.push_back({start, int32_t(std::min<int64_t>(random.between(1, 20000), layer.frames() - start))});
    }
    // Out of order, a span may come before the ones in front of it, so a suitable kept state may
    // or may not exist when it is asked for.
    plan.order = hostsim::SpanOrder::Random;
    plan.seed = random.fork();
    plan.randomChunkMax = 4000;
    renderAtEveryQuality(context, layer, randomBands(random, 0.9), plan, "random seeks");
}

// Filters without input must not make sound by themselves, so the output is compared with exact
// zero and no tolerance.
void silence(CaseContext& context)
{
    Random random(context.seed());
    for (const SampleFormat& format : supportedFormats()) {
        for (int32_t quality : {0, 1}) {
            Rig rig(context, allOn(random));
            if (!rig) return;
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 60000, Signal::Silence, random);
            const std::string what = std::string(format.name) + " silence at quality " + std::to_string(quality);
            const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(quality, 9000, random.fork()), what);
            int64_t loud = 0;
            std::size_t first = 0;
            for (std::size_t i = 0; i < layer.samples.size() / std::size_t(format.bytesPerSample); ++i) {
                // The && counts only samples that are not zero, and the old count of 0 picks out
                // the first of them. A negative zero passes as silent, while a NaN counts as loud
                // because it is unequal to everything.
                if (sampleValue(format, report.output.data(), i) != 0.0 && loud++ == 0) first = i;
            }
            // The index runs over interleaved samples of two channels, so halving it gives the
            // frame: sample 7 belongs to frame 3.
            context.check(loud == 0, what + ": " + std::to_string(loud) + " samples are not silent, the first at frame " +
                                         std::to_string(first / 2));
            rig.effect.finish();
        }
    }
}

// Puts NaN and infinities into channel 0 and subnormal values into channel 1. Channel 1 must stay
// finite throughout, and channel 0 should recover once its input is ordinary again.
void nonFiniteInput(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 44100.0;
    LayerAudio layer = makeLayer(kFloat32, rate, 2, int32_t(rate * 2), Signal::Tones, random);
    // Overwrites one sample of the stereo float layer by copying its bytes, so a NaN's bits arrive
    // unchanged.
    const auto put = [&](int32_t frame, int channel, float value) {
        std::memcpy(layer.samples.data() + (std::size_t(frame) * 2 + std::size_t(channel)) * 4, &value, 4);
    };
    // A quiet NaN with a payload of its own, never the host's poison.
    uint32_t nanBits = 0x7fc01234u;
    float nan;
    // Copied as bits, since the exact payload matters and no arithmetic produces a chosen one.
    std::memcpy(&nan, &nanBits, 4);
    // The last non-finite frame, from which the recovery time is counted. A second later is frame
    // 68100, which leaves 20100 of the layer's 88200 frames to look at.
    const int32_t lastBad = 24000;
    for (int32_t f = 5000; f < 5010; ++f) put(f, 0, nan);
    put(20000, 0, std::numeric_limits<float>::infinity());
    put(lastBad, 0, -std::numeric_limits<float>::infinity());
    // Subnormal input in channel 1 only.
    for (int32_t f = 40000; f < 60000; ++f)
        put(f, 1, float(random.uniform(-1.0, 1.0)) * std::numeric_limits<float>::denorm_min() * 1000.0f);

    for (int32_t quality : {0, 1}) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        const std::string what = "NaN, infinite and subnormal input at quality " + std::to_string(quality);
        RenderPlan plan = spansOf(quality, hostsim::framesPerVideoFrame(rate), random.fork());
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
        int64_t nonFiniteOther = 0, nonFiniteLate = 0;
        for (int32_t f = 0; f < layer.frames(); ++f) {
            const bool finite0 = std::isfinite(sampleValue(kFloat32, report.output.data(), std::size_t(f) * 2));
            const bool finite1 = std::isfinite(sampleValue(kFloat32, report.output.data(), std::size_t(f) * 2 + 1));
            // Counted over the whole layer: this channel's input is finite everywhere, so a single
            // bad sample means that the channels influence each other.
            if (!finite1) ++nonFiniteOther;
            if (!finite0 && f >= lastBad + int32_t(rate)) ++nonFiniteLate;
        }
        context.check(nonFiniteOther == 0, what + ": " + std::to_string(nonFiniteOther) +
                                               " samples of the channel with finite input came out not finite");
        // Only a warning, because non-finite samples that linger stay in the channel that was
        // given them.
        if (nonFiniteLate != 0)
            context.warn(what + ": " + std::to_string(nonFiniteLate) +
                         " samples are still not finite more than a second after the last non-finite input");
        if (quality == 1) {
            // Spans started from kept states must treat the bad samples just as one unbroken run
            // does, so a state kept after them may not differ from the run's own.
            const std::vector<unsigned char> whole = wholeFileRender(rig.effect, rig.session->params(), layer, what);
            checkSameBytes(context, layer, report.output, whole, what + " against the whole-file render");
        }
        rig.effect.finish();
    }
}

// The samples' values are not judged here. The render is given guard frames, and its own checks
// watch what is written in and around each output span.
void outputSpan(CaseContext& context)
{
    Random random(context.seed());
    for (const SampleFormat& format : supportedFormats()) {
        for (int32_t quality : {0, 1, -1}) {
            Rig rig(context, randomBands(random, 0.7));
            if (!rig) return;
            const LayerAudio layer = makeLayer(format, 44100.0, int(random.between(1, 3)), 44100, Signal::Noise, random);
            RenderPlan plan;
            plan.quality = quality;
            for (int i = 0; i < (context.quick() ? 8 : 24); ++i) {
                // At most 39999, so at least 4101 frames remain and every span of up to 4000
                // frames fits inside the layer.
                const int32_t start = int32_t(random.below(40000));
                // Zero is a possible length, so spans in which nothing at all may be written turn
                // up too.
                plan.spans.push_back({start, int32_t(random.between(0, std::min<int64_t>(4000, 44100 - start)))});
            }
            // Small chunks: many lie wholly before the output span.
            plan.randomChunkMax = int32_t(random.between(1, 900));
            // Frames set aside around the output, so that a write just outside the span lands
            // where it can be noticed.
            plan.guardFrames = 64;
            plan.seed = random.fork();
            render(rig.effect, *rig.session, layer, plan,
                   std::string(format.name) + " spans after a warm-up, quality " + std::to_string(quality));
            rig.effect.finish();
        }
    }
}

// Covers the formats in two ways: supported ones through full renders, whose driver compares the
// input itself, and the others through single renders, where the input is looked at here.
void inputUntouched(CaseContext& context)
{
    Random random(context.seed());
    // The formats the effect filters: RenderDriver compares the input after every command.
    for (const SampleFormat& format : supportedFormats()) {
        for (int32_t quality : {-1, 0, 1}) {
            Rig rig(context, allOn(random));
            if (!rig) return;
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 30000, Signal::Noise, random);
            RenderPlan plan = spansOf(quality, 7000, random.fork());
            plan.randomChunkMax = 2500;
            render(rig.effect, *rig.session, layer, plan,
                   std::string(format.name) + " input at quality " + std::to_string(quality));
            rig.effect.finish();
        }
    }
    // And the formats it refuses or only copies.
    Rig rig(context, allOn(random));
    if (!rig) return;
    for (const SampleFormat& format : unsupportedFormats()) {
        // -1 takes the copying path and 0 the refusing one; each gets the input in hand and must
        // leave it alone.
        for (int32_t quality : {-1, 0}) {
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 3000, Signal::Bytes, random);
            const std::string what = describeLayer(layer) + " at quality " + std::to_string(quality);
            rig.session->setQuality(quality);
            // The span 2500+500 ends exactly at the layer's last frame.
            const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 2500, 500, what);
            const SingleRender r = renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 2500, 500,
                                              what + ": AudioRender");
            // The answer itself is not judged, since it differs between the two qualities;
            // refusedFormats and passThrough look at it.
            context.check(!r.inputChanged, what + ": AudioRender changed its input");
            rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
        }
    }
    rig.effect.finish();
}

// At quality -1 the plug-in must do nothing but copy: no memory taken at AudioSetup, no warm-up
// asked for, and the same bytes out as in, whatever they mean in the given format.
void passThrough(CaseContext& context)
{
    Random random(context.seed());
    Rig rig(context, allOn(random));
    if (!rig) return;
    // Copying does not depend on the format, so the ones refused at other qualities belong in this
    // list as well.
    std::vector<SampleFormat> all = supportedFormats();
    for (const SampleFormat& f : unsupportedFormats()) all.push_back(f);
    for (const SampleFormat& format : all) {
        const LayerAudio layer = makeLayer(format, 48000.0, int(random.between(1, 6)), 6000, Signal::Bytes, random);
        const std::string what = describeLayer(layer) + " at quality -1";
        rig.session->setQuality(-1);
        // Taken just before AudioSetup, so that only handles made by that command change the
        // count.
        const std::size_t handles = rig.effect.host().handles().live().size();
        const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 4000, 2000, what);
        // The missing frame data alone would not show a handle made and stored elsewhere, so the
        // count of live handles is compared too.
        context.check(rig.session->frameData() == nullptr && rig.effect.host().handles().live().size() == handles,
                      what + ": AudioSetup made frame data");
        // Nothing is filtered, so the input asked for has to be exactly the output span, without
        // the 2400 frames of warm-up that 48000 Hz would need at quality 0.
        context.check(input.start == 4000 && input.duration == 2000,
                      what + ": AudioSetup changed the spans to " + std::to_string(input.start) + "+" +
                          std::to_string(input.duration));
        // The input given starts at 3000, ahead of the output at 4000, so a copy that begins at
        // the first input byte comes out 1000 frames wrong.
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, 3000, 3000, 4000, 2000, what + ": AudioRender");
        context.check(r.result == ErrNone, what + ": " + describeAnswer(*rig.session));
        const std::size_t frameBytes = layer.frameBytes();
        // The output span's bytes in the layer: with frames of 4 bytes, those from 16000 up to
        // 24000.
        const std::vector<unsigned char> expected(layer.samples.begin() + std::ptrdiff_t(4000 * frameBytes),
                                                  layer.samples.begin() + std::ptrdiff_t(6000 * frameBytes));
        checkSameBytes(context, layer, r.output, expected, what + ": the output against the input it copies");
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
    }
    rig.effect.finish();
}

// Opens one run, sends it two renders whose output has the wrong channel count, then continues
// with the right one. A second instance with the same bands shows what the run gives when nothing
// came before.
void channelMismatch(CaseContext& context)
{
    Random random(context.seed());
    const Bands bands = allOn(random);
    Rig rig(context, bands);
    Rig fresh(context, bands);
    if (!rig || !fresh) return;
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 9000, Signal::Noise, random);
    rig.session->setQuality(0);
    fresh.session->setQuality(0);
    // One AudioSetup serves the mismatched renders and the good one after them, so a filter
    // advanced by a mismatch would show. At 44100 Hz the input asked for is 1795+7205.
    const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 4000, 5000, "a run");
    for (int16_t dest : {int16_t(1), int16_t(3)}) {
        const std::string what = "2 channels in, " + std::to_string(dest) + " out";
        // Sends the first 2000 frames of the run with an output span over the same frames, so that
        // a plug-in which missed the mismatch would have samples to write.
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, input.start, 2000, input.start, 2000,
                                          what + ": AudioRender", dest);
        context.check(r.result == ErrNone, what + ": " + describeAnswer(*rig.session) + ", expected 0");
        // Four bytes make one float sample, so this asks for every sample of the output to be
        // unwritten and for both guards to be whole.
        context.check(r.unwritten == int64_t(r.output.size() / 4) && r.guardWrites == 0,
                      what + ": the output was written");
    }
    // The refused renders left the filters alone: the run goes on as a fresh one does.
    const SingleRender after = renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 4000, 5000,
                                          "the run after the refused renders");
    // The returned span is not needed: both renders get the first instance's input span, so they
    // filter the same frames.
    setupRun(fresh.effect, *fresh.session, layer, 4000, 5000, "a fresh run");
    const SingleRender expected = renderOnce(fresh.effect, *fresh.session, layer, input.start, input.duration, 4000,
                                             5000, "a fresh run");
    // Both must have started from silence at the same frame with the same bands, so bit equality
    // is the measure.
    checkSameBytes(context, layer, after.output, expected.output, "the run after the refused renders against a fresh one");
    rig.effect.send(*rig.session, CmdAudioSetdown, "AudioSetdown");
    fresh.effect.send(*fresh.session, CmdAudioSetdown, "AudioSetdown");
    rig.effect.finish();
    fresh.effect.finish();
}

// Looks first at which frames report progress when the host lets the render run on, then at how
// the render ends when the host's second answer is not zero.
void progress(CaseContext& context)
{
    Random random(context.seed());
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 4000, Signal::Noise, random);
    {
        Rig rig(context, allOn(random));
        if (!rig) return;
        rig.session->setQuality(0);
        // The span AudioSetup asks for is ignored: the renders below start their input at 1000,
        // without a warm-up, so the frames to be reported can be worked out by hand.
        setupRun(rig.effect, *rig.session, layer, 1000, 2100, "progress");
        auto& calls = rig.effect.host().interactCalls();
        // Cleared after AudioSetup, so that only calls made by the render are listed.
        calls.clear();
        // The frames 1000 to 3100 pass three multiples of 1024, and done counts from the span's
        // start: 1024 - 1000 = 24, then 1048 and 2072, of 2100.
        renderOnce(rig.effect, *rig.session, layer, 1000, 2100, 1000, 2100, "a render of 1000 to 3100");
        std::string seen;
        for (const auto& c : calls.progressCalls())
            seen += (seen.empty() ? "" : ", ") + std::to_string(c.done) + "/" + std::to_string(c.total);
        context.check(seen == "24/2100, 1048/2100, 2072/2100",
                      "a render of 1000 to 3100 reported progress " + (seen.empty() ? std::string("never") : seen) +
                          ", not at 1024, 2048 and 3072 (24/2100, 1048/2100, 2072/2100)");
        rig.effect.send(*rig.session, CmdAudioSetdown, "AudioSetdown");
        rig.effect.finish();
    }
    // A non-zero answer stops the render after that frame; 4 is reported as out of memory.
    for (int32_t answer : {4, 1, -1, 516}) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        rig.session->setQuality(0);
        setupRun(rig.effect, *rig.session, layer, 1000, 2100, "progress");
        // Only the second report, at frame 2048, gets the answer; the first at 1024 lets the
        // render go on.
        rig.effect.host().interactCalls().answerProgressAt(2, answer);
        const std::string what = "a progress answer of " + std::to_string(answer);
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, 1000, 2100, 1000, 2100, what);
        // The plug-in has to hand the host's answer back unchanged, negative values included.
        context.check(r.result == answer, what + ": " + describeAnswer(*rig.session));
        // Of the four answers only 4 is also an error with a message of its own; for the others
        // the host already knows why the render stopped, so the message must stay empty.
        if (answer == ErrOutOfMemory)
            context.check(messageFlagged(*rig.session) && messageOf(*rig.session) == facts::kOutOfMemoryDefault,
                          what + " was not reported as out of memory: " + describeAnswer(*rig.session));
        else
            context.check(!messageFlagged(*rig.session) && messageOf(*rig.session).empty(),
                          what + " wrote a message: " + describeAnswer(*rig.session));
        // Frames up to 2048, the one reported, are written; the rest stays as the host left it.
        const int64_t writtenFrames = 2048 - 1000 + 1;
        // Frames 1000 to 2048 make 1049 written, which leaves 1051 frames, or 2102 samples in two
        // channels.
        context.check(r.unwritten == (2100 - writtenFrames) * 2,
                      what + ": " + std::to_string(r.unwritten) + " samples unwritten, not the " +
                          std::to_string((2100 - writtenFrames) * 2) + " after the stop");
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
        // The instance renders on as before.
        const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, 1500, 3), what + ", then a run");
        // A stopped render must not leave a half-advanced filter behind, so the next run is held
        // to a reference that starts from silence.
        compareWithReference(context, layer, report.output,
                             referenceReplay(rig.session->params(), layer, runsOf(report)), what + ", then a run");
        rig.effect.finish();
    }
}

// Measures the loudness of a steady tone through a single band and compares it with the band's
// computed response and, at the centre, with the simple power-of-four rule as well.
void gain(CaseContext& context)
{
    Random random(context.seed());
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double boostCut : {100.0, 50.0, 0.0, -50.0, -100.0}) {
            // The upper limit keeps the band's centre within 0.3 of the sample rate: at 44100 Hz
            // the setting stays below 12965.4 and the centre below 13230.
            BandValues band{true, random.uniform(200.0, 0.3 * rate * 0.98), 20.0, boostCut};
            Bands bands = allOff();
            // The band is drawn at random among the three while the other two stay off, so the
            // measured gain belongs to this one alone.
            const int which = int(random.below(3));
            bands[which] = band;
            // The band's centre lies at the setting / 0.98; a tone there, and one far off.
            for (double frequency : {band.frequency / 0.98, band.frequency / 0.98 * 4.0}) {
                Rig rig(context, bands);
                if (!rig) return;
                // One second of sound, rendered below as a single span.
                const int32_t frames = int32_t(rate);
                const LayerAudio layer = sineLayer(rate, 1, frames, frequency, 0.2);
                const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, frames, 1), "a tone");
                // The steady state: the last half second.
                long double in = 0, out = 0;
                // The first half is left out, because the filter is still settling there and would
                // pull the measured gain away from the steady one.
                for (int32_t f = frames / 2; f < frames; ++f) {
                    const long double x = sampleValue(layer, std::size_t(f));
                    const long double y = sampleValue(kFloat32, report.output.data(), std::size_t(f));
                    in += x * x;
                    out += y * y;
                }
                // Both sums run over the same number of samples, so the root of their ratio is the
                // ratio of the RMS levels, which for a steady tone is the gain.
                const long double measured = std::sqrt(out / in);
                const long double expected = bandGain(band, rate, frequency);
                char line[200];
                std::snprintf(line, sizeof line,
                              "band %d at %.1f Hz, bandwidth 20, boost/cut %+g, %g Hz: a tone at %.1f Hz comes out "
                              "x%.5Lf, not x%.5Lf",
                              which + 1, band.frequency, boostCut, rate, frequency, measured, expected);
                // The tolerance of half a percent is relative, so a deep cut is measured as
                // strictly as a boost: for a gain of 0.25 it is 0.00125.
                context.check(std::fabs(measured - expected) <= 0.005L * expected, line);
                // An exact comparison works here, as frequency was computed by this same
                // expression; it picks the tone at the centre from the two.
                if (frequency == band.frequency / 0.98) {
                    // A setting of 100 gives 4, 50 gives 2, 0 gives 1, -50 gives 0.5 and -100
                    // gives 0.25.
                    const long double centre = std::pow(4.0L, (long double)boostCut / 100.0L);
                    std::snprintf(line, sizeof line, "at the centre the gain is x%.5Lf, not 4^(%g/100) = x%.5Lf",
                                  measured, boostCut, centre);
                    context.check(std::fabs(measured - centre) <= 0.005L * centre, line);
                }
                rig.effect.finish();
            }
        }
    }
}

// Shows first that a seek at quality 1 starts from a kept state, then changes one band and shows
// that the same seek starts over. The order matters: without the first half, a plug-in that keeps
// no states at all would pass the second.
void parameterChange(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 22050.0;
    const LayerAudio layer = makeLayer(kFloat32, rate, 1, int32_t(rate * 6), Signal::Tones, random);
    Rig rig(context, allOn(random));
    if (!rig) return;
    // Playback to 4 seconds keeps states; a span at 4.5 s starts from one.
    RenderPlan plan;
    plan.quality = 1;
    // Eight spans of half a second, 11025 frames each, from 0 up to frame 88200.
    for (int32_t s = 0; s < int32_t(rate * 4); s += int32_t(rate / 2)) plan.spans.push_back({s, int32_t(rate / 2)});
    render(rig.effect, *rig.session, layer, plan, "playback to 4 s");
    // Frame 99225, half a second past the end of the playback, so a state has to come from before
    // the span and not from inside it.
    const int32_t later = int32_t(rate * 4.5);
    RenderPlan seek;
    seek.quality = 1;
    seek.spans.push_back({later, 1000});
    const RenderReport before = render(rig.effect, *rig.session, layer, seek, "a span at 4.5 s");
    // The start of the input tells whether a state was used: 0 means the plug-in filters
    // everything from the beginning, anything later means it resumed.
    context.check(!before.spans.empty() && before.spans[0].input.start > 0,
                  "the span at 4.5 s started from sample 0 although states were kept");

    // A change of one value empties the cache: the next span starts from sample 0.
    setBand(rig.session->params(), 1, BandValues{true, 3000.0, 35.0, -70.0});
    const RenderReport after = render(rig.effect, *rig.session, layer, seek, "a span at 4.5 s after a change");
    // Starting at 0 is the proof that the old states were dropped, since they were made with the
    // old band and no longer fit.
    context.check(!after.spans.empty() && after.spans[0].input.start == 0,
                  "after a parameter change the span at 4.5 s started from a kept state at " +
                      std::to_string(after.spans.empty() ? 0 : after.spans[0].input.start));
    const std::vector<unsigned char> whole = wholeFileRender(rig.effect, rig.session->params(), layer, "after a change");
    // Only the 1000 frames of the span were rendered. Expected begins as a copy of the output and
    // takes just those frames from the whole-file render, so the rest of the buffer compares equal
    // to itself.
    std::vector<unsigned char> expected = after.output;
    // Mono floats take 4 bytes a frame, so frame 99225 begins at byte 396900.
    const std::size_t from = std::size_t(later) * 4;
    if (whole.size() == expected.size()) std::memcpy(expected.data() + from, whole.data() + from, 1000 * 4);
    checkSameBytes(context, layer, after.output, expected, "the span after a change against the whole-file render");
    rig.effect.finish();
}

}  // namespace

// The order of this table is the order in which the cases are listed and run. The part of a name
// before the dot is the group that --only accepts, so a new case here needs the audio prefix to be
// selected with the others.
std::vector<CaseDefinition> audioCases()
{
    return {
        {"audio.sample-rates", "renders at 8000 to 192000 Hz (also 11025 and 45678.9) match the reference, with the documented warm-up",
         NeedsEntryPoints, sampleRates},
        {"audio.qualities", "every quality but -1 and 1 renders with the 0.05 s warm-up and matches the reference",
         NeedsEntryPoints, qualities},
        {"audio.channels", "one to eight channels match the reference, and each channel is filtered apart from the others",
         NeedsEntryPoints, channels},
        {"audio.formats", "float32, int16 and int8 match the reference, and pass through no band as the conversions document",
         NeedsEntryPoints, formats},
        {"audio.unsupported-formats", "other sample formats are refused with 514, no message and nothing written",
         NeedsEntryPoints, refusedFormats},
        {"audio.span-lengths", "spans of 0, 1, 17, 1023, 1024, 1025 and 16384 frames at awkward starts match the reference",
         NeedsEntryPoints, spanLengths},
        {"audio.chunked", "a span rendered in chunks of 1 to 1025 and random frames equals one AudioRender bit for bit",
         NeedsEntryPoints, chunkedAgainstOneShot},
        {"audio.playback", "playback in video frames at quality -1, 0 and 1: the input, the reference, the whole-file render",
         NeedsEntryPoints, playback},
        {"audio.seeking", "random seeks and re-renders at quality -1, 0 and 1: the input, the reference, the whole-file render",
         NeedsEntryPoints, seeking},
        {"audio.silence", "silence in gives silence out in every format at quality 0 and 1", NeedsEntryPoints, silence},
        {"audio.non-finite-input", "NaN, infinite and subnormal input leave other channels finite and are forgotten again",
         NeedsEntryPoints, nonFiniteInput},
        {"audio.output-span", "every sample of each output span is written and nothing around it, warm-up chunks included",
         NeedsEntryPoints, outputSpan},
        {"audio.input-untouched", "no render writes into its input, in any format or quality", NeedsEntryPoints,
         inputUntouched},
        {"audio.pass-through", "quality -1 makes no frame data and copies the output span's bytes in any format",
         NeedsEntryPoints, passThrough},
        {"audio.channel-mismatch", "an output of another channel count is answered 0 with nothing written or changed",
         NeedsEntryPoints, channelMismatch},
        {"audio.progress", "progress is reported at every 1024th frame; a non-zero answer stops the render as documented",
         NeedsEntryPoints, progress},
        {"audio.gain", "a tone at a band's centre comes out 4^(boost/100) times louder, and elsewhere as the band's response",
         NeedsEntryPoints, gain},
        {"audio.parameter-change", "a parameter change empties the kept states: the next span renders from sample 0",
         NeedsEntryPoints, parameterChange},
    };
}

}  // namespace vthost::validate
