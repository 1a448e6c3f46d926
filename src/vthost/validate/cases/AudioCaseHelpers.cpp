/*
 * Judges finished render reports for the audio cases: two checks look at the input spans
 * AudioSetup asked for, and compareReport looks at the samples that came out. Verdicts go to the
 * CaseContext, so callers get nothing back to test. setupRun serves cases that drive a render by
 * hand: it sends AudioSetup and hands back the span to feed to AudioRender. It leaves the quality
 * as the session has it, so callers set that first.
 */
#include "vthost/validate/cases/AudioCaseHelpers.h"

#include <algorithm>
#include <cmath>

namespace vthost::validate {

using hostsim::AudioSpan;
using hostsim::LayerAudio;
using hostsim::RenderReport;

namespace {

int32_t warmUpFrames(double rate) { return int32_t(std::ceil(rate * facts::kWarmUpSeconds)); }

}  // namespace

Bands allOn(Random& random) { return randomBands(random, 1.0); }

Bands allOff()
{
    Bands bands;
    for (BandValues& b : bands) b.on = false;
    return bands;
}

void checkWarmUpSpans(CaseContext& context, const RenderReport& report, double rate, const std::string& what)
{
    for (const hostsim::SpanResult& s : report.spans) {
        // A refused AudioSetup has no input span to judge.
        if (s.setupResult != ErrNone) continue;
        const int32_t end = s.span.start + s.span.duration;
        // At 44100 Hz the warm-up is 2205 frames: a span of 3000+1000 must ask for 795+3205, and
        // one of 1000+1000 is cut off at 0 and asks for 0+2000.
        const int32_t start = std::max(0, s.span.start - warmUpFrames(rate));
        context.check(s.input.start == start && s.input.duration == end - start,
                      what + ": AudioSetup of " + std::to_string(s.span.start) + "+" + std::to_string(s.span.duration) +
                          " asked for the input " + std::to_string(s.input.start) + "+" +
                          std::to_string(s.input.duration) + ", not " + std::to_string(start) + "+" +
                          std::to_string(end - start));
    }
}

void checkCacheSpans(CaseContext& context, const RenderReport& report, const std::string& what)
{
    for (const hostsim::SpanResult& s : report.spans) {
        if (s.setupResult != ErrNone) continue;
        const int32_t end = s.span.start + s.span.duration;
        // Where the input starts depends on which states the plug-in kept, so any start from 0 to
        // the span's own passes; only the end is fixed.
        context.check(s.input.start >= 0 && s.input.start <= s.span.start && s.input.start + s.input.duration == end,
                      what + ": AudioSetup of " + std::to_string(s.span.start) + "+" + std::to_string(s.span.duration) +
                          " at quality 1 asked for the input " + std::to_string(s.input.start) + "+" +
                          std::to_string(s.input.duration));
    }
}

void compareReport(CaseContext& context, const hostsim::ParamSet& params, const LayerAudio& layer,
                   const RenderReport& report, int32_t quality, const std::string& what)
{
    // A render from a kept state must equal one unbroken run, so the reference runs over the whole
    // layer and is then cut down to the frames the report rendered.
    if (quality == 1) {
        ReferenceOutput reference = referenceReplay(params, layer, wholeLayerRun(layer));
        keepOnlyRendered(reference, report);
        compareWithReference(context, layer, report.output, reference, what);
    } else {
        compareWithReference(context, layer, report.output, referenceReplay(params, layer, runsOf(report)), what);
    }
}

AudioSpan setupRun(HostedEffect& effect, hostsim::Session& session, const LayerAudio& layer, int32_t start,
                   int32_t duration, const std::string& what)
{
    session.setLayerSound(layer.sound());
    hostsim::Request request;
    request.startSample = start;
    request.durationSamples = duration;
    effect.send(session, CmdAudioSetup, what + ": AudioSetup", ErrNone, request);
    // The plug-in answers through the out data of the command just sent, so this has to be read
    // before another command replaces it.
    return {session.lastOut().startSample, session.lastOut().durationSamples};
}

}  // namespace vthost::validate
