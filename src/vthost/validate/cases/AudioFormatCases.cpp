// Audio in every form it may come in: each sample rate, quality, channel
// count and sample format the effect filters, and the formats it refuses.
#include <cmath>
#include <cstdio>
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

// %g keeps six significant digits and drops trailing zeros, so 45678.9 keeps its fraction and
// 192000 comes out whole rather than in exponent form.
std::string rateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", rate);
    return text;
}

// Takes one rig and one layer per rate through quality 0 and then quality 1 in the same session,
// so the second render also follows earlier work by the same instance. A rig that fails to start
// ends the whole case, not just its rate.
void sampleRates(CaseContext& context)
{
    Random random(context.seed());
    const double rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 45678.9, 48000, 88200, 96000, 176400, 192000};
    for (double rate : rates) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        // The length follows the rate so that each rate covers the same time. The cast cuts off
        // the fraction: 45678.9 Hz for 0.4 s gives 18271.56, so 18271 frames.
        const int32_t frames = int32_t(rate * (context.quick() ? 0.15 : 0.4));
        const LayerAudio layer = makeLayer(kFloat32, rate, 2, frames, Signal::Tones, random);
        for (int32_t quality : {0, 1}) {
            // Dividing and adding one gives more than a third of the layer: 3200 frames give 1067,
            // and three times that is 3201, just past the end.
            RenderPlan plan = spansOf(quality, frames / 3 + 1, random.fork());
            plan.randomChunkMax = 4096;
            const std::string what = "at " + rateText(rate) + ", quality " + std::to_string(quality);
            const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
            // The two qualities differ in where a span's input may start, so each has its own
            // check of the spans. The samples of both go through compareReport, which is told the
            // quality.
            if (quality == 0) checkWarmUpSpans(context, report, rate, what);
            else checkCacheSpans(context, report, what);
            compareReport(context, rig.session->params(), layer, report, quality, what);
        }
        rig.effect.finish();
    }
}

void qualities(CaseContext& context)
{
    Random random(context.seed());
    // Every quality but -1 and 1 renders with the warm-up.
    for (int32_t quality : {0, 2, 7, -2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        Rig rig(context, allOn(random));
        if (!rig) return;
        const LayerAudio layer = makeLayer(kFloat32, 44100.0, 2, 20000, Signal::Noise, random);
        RenderPlan plan = spansOf(quality, 6000, random.fork());
        // 2500 does not divide 6000, so chunk ends and span ends do not fall together.
        plan.chunkFrames = 2500;
        const std::string what = "quality " + std::to_string(quality);
        const RenderReport report = render(rig.effect, *rig.session, layer, plan, what);
        checkWarmUpSpans(context, report, layer.sampleRate, what);
        // The reference replays the runs taken from this very report. What a filter gives depends
        // on where it was started, so a reference started elsewhere could differ without any error
        // in the effect.
        compareWithReference(context, layer, report.output,
                             referenceReplay(rig.session->params(), layer, runsOf(report)), what);
        rig.effect.finish();
    }
}

void channels(CaseContext& context)
{
    Random random(context.seed());
    for (int channelCount = 1; channelCount <= 8; ++channelCount) {
        // The bands are kept in a variable because the second instance further down must be given
        // the same ones.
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
            const int channel = int(random.below(uint64_t(channelCount)));
            // The copy keeps the rate and format of the layer. Frame counts below are read from
            // the untouched original, since this copy's channel count and samples are being
            // replaced.
            LayerAudio mono = layer;
            mono.channelCount = 1;
            mono.samples.assign(std::size_t(layer.frames()) * 4, 0);
            std::vector<unsigned char> expected(mono.samples.size());
            for (int32_t f = 0; f < layer.frames(); ++f) {
                // Samples are interleaved floats of four bytes. Frame 10 of channel 2 among three
                // channels is sample 10 * 3 + 2 = 32 and begins at byte 128.
                const std::size_t from = (std::size_t(f) * std::size_t(channelCount) + std::size_t(channel)) * 4;
                std::memcpy(mono.samples.data() + std::size_t(f) * 4, layer.samples.data() + from, 4);
                // What is expected comes from the render just made, not from the reference, so the
                // comparison is between two outputs of the effect and can ask for equal bytes.
                std::memcpy(expected.data() + std::size_t(f) * 4, report.output.data() + from, 4);
            }
            hostsim::Session* alone = rig.effect.addInstance();
            if (alone == nullptr) return;
            // Both instances need equal settings here; otherwise a difference in the output would
            // say nothing about the channels.
            for (int b = 0; b < facts::kBandCount; ++b) setBand(alone->params(), b, bands[b]);
            // The same plan, seed included, drives this render, which leaves the channel count as
            // the difference between the two.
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
    // The two sides are not symmetric: 16384 stays while 16385 becomes 16384, but -16384 already
    // becomes -16383. The ends give 32766 and -32767, so the result fits 16 bits again.
    if (format.bytesPerSample == 2) return value >= 16385 ? value - 1 : value <= -16384 ? value + 1 : value;
    // The same rule on the 8-bit scale: 64 stays, 65 becomes 64, -64 becomes -63 and -128 becomes
    // -127.
    return value >= 65 ? value - 1 : value <= -64 ? value + 1 : value;
}

// Tests each format in two parts: first filtered through all bands with both signals and
// qualities, then through an effect with its bands off, where the exact output can be worked out
// from the input alone.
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
        // Floats have far too many values to list, so noise stands in for them; the integer
        // formats are covered value by value.
        if (format.format == SoundFormatFloat) {
            layer = makeLayer(format, 44100.0, 1, 30000, Signal::Noise, random);
        } else {
            const int32_t values = format.bytesPerSample == 2 ? 65536 : 256;
            // Silence serves to get a buffer of the right size, which the loop then overwrites.
            // With one channel, a frame holds one value.
            layer = makeLayer(format, 44100.0, 1, values, Signal::Silence, random);
            for (int32_t i = 0; i < values; ++i) {
                // Shifts the index to the signed range: for 16 bits, 0 becomes -32768 and 65535
                // becomes 32767; for 8 bits the range is -128 to 127.
                const int32_t v = i - values / 2;
                if (format.bytesPerSample == 2) {
                    const int16_t s = int16_t(v);
                    std::memcpy(layer.samples.data() + std::size_t(i) * 2, &s, 2);
                } else {
                    // The value passes through int8_t to become its two's complement byte: -1 is
                    // stored as 255 and -128 as 128.
                    layer.samples[std::size_t(i)] = uint8_t(int8_t(v));
                }
            }
        }
        const std::string what = std::string(format.name) + " through no band";
        const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, 8192, 1), what);
        if (format.format == SoundFormatFloat) {
            checkSameBytes(context, layer, report.output, layer.samples, what);
        } else {
            std::vector<unsigned char> expected = layer.samples;
            for (int32_t i = 0; i < layer.frames(); ++i) {
                // The factor undoes the scaling of sampleValue, and lround removes any rounding
                // error left. Input 16385 is read as 16385 / 32768, returns to 16385 here and is
                // expected to come out as 16384.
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

// One instance meets the refused formats in turn. Every format gets its own setup, render and
// setdown, so a refusal must also leave the instance able to take the next one.
void refusedFormats(CaseContext& context)
{
    Random random(context.seed());
    Rig rig(context, allOn(random));
    if (!rig) return;
    for (const SampleFormat& format : unsupportedFormats()) {
        const LayerAudio layer = makeLayer(format, 44100.0, 2, 4000, Signal::Bytes, random);
        const std::string what = describeLayer(layer);
        // Quality 0 asks for filtering. At -1 the effect copies any format, and there would be no
        // refusal to see.
        rig.session->setQuality(0);
        const AudioSpan input = setupRun(rig.effect, *rig.session, layer, 3000, 1000, what);
        const SingleRender r =
            renderOnce(rig.effect, *rig.session, layer, input.start, input.duration, 3000, 1000, what + ": AudioRender");
        context.check(r.result == ErrBadArgument, what + ": " + describeAnswer(*rig.session) + ", expected 514");
        // Counts are in samples, not bytes: 1000 output frames of two channels make 2000 samples,
        // all of which must still hold what the host put there.
        context.check(r.unwritten == int64_t(r.output.size() / std::size_t(format.bytesPerSample)) &&
                          r.guardWrites == 0,
                      what + ": AudioRender refused the format but wrote into the output");
        // The error code alone must carry the refusal; a flagged or stored message fails the
        // check.
        context.check(!messageFlagged(*rig.session) && messageOf(*rig.session).empty(),
                      what + ": the refusal wrote a message: " + describeAnswer(*rig.session));
        rig.effect.send(*rig.session, CmdAudioSetdown, what + ": AudioSetdown");
    }
    rig.effect.finish();
}

}  // namespace

// The case functions have internal linkage, so this table is how they are reached from outside. A
// new case does not run until it has an entry here.
std::vector<CaseDefinition> audioFormatCases()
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
    };
}

}  // namespace vthost::validate
