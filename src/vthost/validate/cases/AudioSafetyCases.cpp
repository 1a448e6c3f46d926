// Audio the effect must survive and buffers it must respect: silence and
// non-finite input, every output sample written and nothing around it, the
// input never written, pass-through, an output of another channel count,
// and the progress calls with the answers that stop a render.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vthost/validate/cases/AudioCaseHelpers.h"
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

// Feeds zeros through active bands with a new rig for every format and quality, so no earlier
// audio can leave anything ringing in the filters.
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
                // The counter is raised only for a sample that is not zero, and its old value of 0
                // marks the first one. Negative zero equals 0.0 and passes as silence, while NaN
                // differs from 0.0 and is counted.
                if (sampleValue(format, report.output.data(), i) != 0.0 && loud++ == 0) first = i;
            }
            // Halving turns the sample index into a frame, as the layer has two channels: sample 7
            // lies in frame 3.
            context.check(loud == 0, what + ": " + std::to_string(loud) + " samples are not silent, the first at frame " +
                                         std::to_string(first / 2));
            rig.effect.finish();
        }
    }
}

// Puts the bad values into channel 0 and leaves channel 1 finite, subnormals included. Channel 1
// then shows whether anything leaks across, and channel 0 whether the filters recover.
void nonFiniteInput(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 44100.0;
    LayerAudio layer = makeLayer(kFloat32, rate, 2, int32_t(rate * 2), Signal::Tones, random);
    // Writes straight into the shared layer, so all damage must be done before the renders below.
    // Frame 5000 of channel 0 is sample 10000, at byte 40000.
    const auto put = [&](int32_t frame, int channel, float value) {
        std::memcpy(layer.samples.data() + (std::size_t(frame) * 2 + std::size_t(channel)) * 4, &value, 4);
    };
    // A quiet NaN with a payload of its own, never the host's poison.
    uint32_t nanBits = 0x7fc01234u;
    float nan;
    // Copying the bytes keeps the exact bit pattern; a numeric conversion would yield a large
    // finite number instead.
    std::memcpy(&nan, &nanBits, 4);
    // Recovery is measured from this frame, so it must stay the last one with non-finite input.
    // The late count starts at 24000 + 44100 = 68100 and runs to the end at 88200.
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
            if (!finite1) ++nonFiniteOther;
            // Non-finite output of channel 0 before that point is expected and not counted, since
            // a recursive filter carries such values on.
            if (!finite0 && f >= lastBad + int32_t(rate)) ++nonFiniteLate;
        }
        context.check(nonFiniteOther == 0, what + ": " + std::to_string(nonFiniteOther) +
                                               " samples of the channel with finite input came out not finite");
        // Slow recovery is a warning and not a failure, unlike a leak into the other channel.
        if (nonFiniteLate != 0)
            context.warn(what + ": " + std::to_string(nonFiniteLate) +
                         " samples are still not finite more than a second after the last non-finite input");
        // Only quality 1 is held to the whole-file render. Quality 0 starts its filters a short
        // warm-up before the span, so its samples need not be the same to the bit.
        if (quality == 1) {
            const std::vector<unsigned char> whole = wholeFileRender(rig.effect, rig.session->params(), layer, what);
            checkSameBytes(context, layer, report.output, whole, what + " against the whole-file render");
        }
        rig.effect.finish();
    }
}

// Renders scattered spans with guard frames around the output. The report is dropped, so the
// findings come from the checks made within render. Chunks of at most 900 frames are shorter than
// the 0.05 s warm-up, 2205 frames at this rate, which yields chunks that have no output to write.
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
                // Starts are drawn independently, so spans may overlap, repeat or go backwards in
                // time.
                const int32_t start = int32_t(random.below(40000));
                // A length of 0 is allowed. With starts below 40000 at least 4101 frames remain,
                // so the limit is 4000 throughout; the min keeps spans inside the layer should
                // these numbers be changed.
                plan.spans.push_back({start, int32_t(random.between(0, std::min<int64_t>(4000, 44100 - start)))});
            }
            // Small chunks: many lie wholly before the output span.
            plan.randomChunkMax = int32_t(random.between(1, 900));
            plan.guardFrames = 64;
            // The plan is built by hand here, so it needs its own seed for the random chunks.
            plan.seed = random.fork();
            render(rig.effect, *rig.session, layer, plan,
                   std::string(format.name) + " spans after a warm-up, quality " + std::to_string(quality));
            rig.effect.finish();
        }
    }
}

// Covers the supported formats through whole renders, where the driver does the comparing, and the
// others through single commands, whose reports are checked here.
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
        // The two qualities lead these formats down different paths: -1 copies the bytes and 0
        // refuses them.
        for (int32_t quality : {-1, 0}) {
            const LayerAudio layer = makeLayer(format, 44100.0, 2, 3000, Signal::Bytes, random);
            const std::string what = describeLayer(layer) + " at quality " + std::to_string(quality);
            // Set before setupRun, because the setup already depends on the quality.
            rig.session->setQuality(quality);
            const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 2500, 500, what);
            const SingleRender r = renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 2500, 500,
                                              what + ": AudioRender");
            // Only the input is judged here; the answers and the output for these formats belong
            // to refusedFormats and passThrough.
            context.check(!r.inputChanged, what + ": AudioRender changed its input");
            rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
        }
    }
    rig.effect.finish();
}

// Runs supported and unsupported formats through quality -1 with all bands on, so any filtering or
// conversion would show up as changed bytes.
void passThrough(CaseContext& context)
{
    Random random(context.seed());
    Rig rig(context, allOn(random));
    if (!rig) return;
    std::vector<SampleFormat> all = supportedFormats();
    for (const SampleFormat& f : unsupportedFormats()) all.push_back(f);
    for (const SampleFormat& format : all) {
        // Signal::Bytes will do for all formats alike, since the samples are to be copied and not
        // interpreted.
        const LayerAudio layer = makeLayer(format, 48000.0, int(random.between(1, 6)), 6000, Signal::Bytes, random);
        const std::string what = describeLayer(layer) + " at quality -1";
        rig.session->setQuality(-1);
        // Counted before the setup, so that a handle made there is noticed even if it is not
        // stored as the frame data.
        const std::size_t handles = rig.effect.host().handles().live().size();
        const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 4000, 2000, what);
        context.check(rig.session->frameData() == nullptr && rig.effect.host().handles().live().size() == handles,
                      what + ": AudioSetup made frame data");
        // Copying needs no warm-up, so the input span must stay exactly the output span that was
        // asked for.
        context.check(input.start == 4000 && input.duration == 2000,
                      what + ": AudioSetup changed the spans to " + std::to_string(input.start) + "+" +
                          std::to_string(input.duration));
        // The input deliberately begins 1000 frames before the output, at 3000 against 4000. A
        // copy that took the input from its beginning, ignoring the offset, would return the wrong
        // frames.
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, 3000, 3000, 4000, 2000, what + ": AudioRender");
        context.check(r.result == ErrNone, what + ": " + describeAnswer(*rig.session));
        const std::size_t frameBytes = layer.frameBytes();
        // Frames 4000 to 5999 of the layer, cut out as bytes. At four bytes a frame that is bytes
        // 16000 to 23999.
        const std::vector<unsigned char> expected(layer.samples.begin() + std::ptrdiff_t(4000 * frameBytes),
                                                  layer.samples.begin() + std::ptrdiff_t(6000 * frameBytes));
        checkSameBytes(context, layer, r.output, expected, what + ": the output against the input it copies");
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
    }
    rig.effect.finish();
}

// Tries an output of one channel and of three in the middle of a run, then finishes the run
// properly. A second rig with the same bands, which saw no mismatch, supplies the expected output.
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
    const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 4000, 5000, "a run");
    for (int16_t dest : {int16_t(1), int16_t(3)}) {
        const std::string what = "2 channels in, " + std::to_string(dest) + " out";
        // The span is one that would be filtered if the channel counts agreed, so a render that
        // moved the filters on before giving up would spoil the run that follows.
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, input.start, 2000, input.start, 2000,
                                          what + ": AudioRender", dest);
        // The answer is 0 although nothing is rendered, so the untouched output is what shows the
        // refusal.
        context.check(r.result == ErrNone, what + ": " + describeAnswer(*rig.session) + ", expected 0");
        // The sample count comes from the output buffer itself, since its channel count differs
        // from the layer's.
        context.check(r.unwritten == int64_t(r.output.size() / 4) && r.guardWrites == 0,
                      what + ": the output was written");
    }
    // The refused renders left the filters alone: the run goes on as a fresh one does.
    const SingleRender after = renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 4000, 5000,
                                          "the run after the refused renders");
    // The input span from the first rig can be used for this one too: layer, bands, quality and
    // requested span are the same.
    setupRun(fresh.effect, *fresh.session, layer, 4000, 5000, "a fresh run");
    const SingleRender expected = renderOnce(fresh.effect, *fresh.session, layer, input.start, input.duration, 4000,
                                             5000, "a fresh run");
    // Equal bytes are demanded, as both runs go through the effect with the same input and
    // settings.
    checkSameBytes(context, layer, after.output, expected.output, "the run after the refused renders against a fresh one");
    rig.effect.send(*rig.session, CmdAudioSetdown, "AudioSetdown");
    fresh.effect.send(*fresh.session, CmdAudioSetdown, "AudioSetdown");
    rig.effect.finish();
    fresh.effect.finish();
}

// First checks which frames report progress, then stops a render at its second report with several
// answers and checks the code, the message, the extent of the output and a later run.
void progress(CaseContext& context)
{
    Random random(context.seed());
    const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 4000, Signal::Noise, random);
    {
        Rig rig(context, allOn(random));
        if (!rig) return;
        rig.session->setQuality(0);
        setupRun(rig.effect, *rig.session, layer, 1000, 2100, "progress");
        auto& calls = rig.effect.host().interactCalls();
        // Drops whatever was recorded up to here, setup included, so the list holds the calls of
        // this one render.
        calls.clear();
        renderOnce(rig.effect, *rig.session, layer, 1000, 2100, 1000, 2100, "a render of 1000 to 3100");
        // Joining the calls into one string lets a single comparison cover their number, order and
        // values.
        std::string seen;
        for (const auto& c : calls.progressCalls())
            seen += (seen.empty() ? "" : ", ") + std::to_string(c.done) + "/" + std::to_string(c.total);
        // Reports fall on multiples of 1024 counted from the start of the layer, while the done
        // value counts from the span: 1024 - 1000 = 24. The next multiple, 4096, lies beyond the
        // end at 3100.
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
        // The second report is the one at frame 2048, so the render has already gone on past an
        // accepted report when it is stopped.
        rig.effect.host().interactCalls().answerProgressAt(2, answer);
        const std::string what = "a progress answer of " + std::to_string(answer);
        const SingleRender r = renderOnce(rig.effect, *rig.session, layer, 1000, 2100, 1000, 2100, what);
        // The host's answer must come back unchanged, negative values included.
        context.check(r.result == answer, what + ": " + describeAnswer(*rig.session));
        // The value 4 equals ErrOutOfMemory and must bring the default message with it; the other
        // answers must leave the message empty.
        if (answer == ErrOutOfMemory)
            context.check(messageFlagged(*rig.session) && messageOf(*rig.session) == facts::kOutOfMemoryDefault,
                          what + " was not reported as out of memory: " + describeAnswer(*rig.session));
        else
            context.check(!messageFlagged(*rig.session) && messageOf(*rig.session).empty(),
                          what + " wrote a message: " + describeAnswer(*rig.session));
        // Frames up to 2048, the one reported, are written; the rest stays as the host left it.
        const int64_t writtenFrames = 2048 - 1000 + 1;
        // Frame 2048 is written before its report, hence the added one: 1049 frames are done, 1051
        // are left, and two channels make that 2102 samples.
        context.check(r.unwritten == (2100 - writtenFrames) * 2,
                      what + ": " + std::to_string(r.unwritten) + " samples unwritten, not the " +
                          std::to_string((2100 - writtenFrames) * 2) + " after the stop");
        // A stopped render still needs its setdown before the next run can be set up.
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
        // The instance renders on as before.
        const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, 1500, 3), what + ", then a run");
        // The follow-up run is compared with the reference, so filter states left over from the
        // stopped render would show in its samples.
        compareWithReference(context, layer, report.output,
                             referenceReplay(rig.session->params(), layer, runsOf(report)), what + ", then a run");
        rig.effect.finish();
    }
}

}  // namespace

// As with the other groups, a case is run through its entry here, and the text states what a pass
// means; keep it in step with the checks above.
std::vector<CaseDefinition> audioSafetyCases()
{
    return {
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
    };
}

}  // namespace vthost::validate
