// What the settings do to the audio: a band's gain on a tone at its centre
// and far off, and a change of value emptying the kept states.
#include <cmath>
#include <cstdio>
#include <cstring>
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

// For each of three rates and five boost settings, one randomly chosen band is on and the other
// two are off. Sines are sent through it and the output is compared with the input as an RMS
// ratio. Both tones are judged against bandGain, and the one at the centre also against the closed
// form 4^(boost/100).
void gain(CaseContext& context)
{
    Random random(context.seed());
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double boostCut : {100.0, 50.0, 0.0, -50.0, -100.0}) {
            BandValues band{true, random.uniform(200.0, 0.3 * rate / facts::kCentrePerSetting), 20.0, boostCut};
            Bands bands = allOff();
            const int which = int(random.below(3));
            bands[which] = band;
            // A tone at the band's centre, and one far off.
            for (double frequency : {facts::centreOf(band.frequency), facts::centreOf(band.frequency) * 4.0}) {
                // Each tone gets its own effect and instance, so nothing the filter remembers from
                // one tone can colour the next.
                Rig rig(context, bands);
                if (!rig) return;
                // One second of audio, whatever the rate.
                const int32_t frames = int32_t(rate);
                const LayerAudio layer = sineLayer(rate, 1, frames, frequency, 0.2);
                const RenderReport report = render(rig.effect, *rig.session, layer, spansOf(0, frames, 1), "a tone");
                // The steady state: the last half second.
                long double in = 0, out = 0;
                // The first half is left out because the filter needs time to settle after the
                // tone's sudden start. At 48000 Hz the sums cover frames 24000 to 47999.
                for (int32_t f = frames / 2; f < frames; ++f) {
                    const long double x = sampleValue(layer, std::size_t(f));
                    const long double y = sampleValue(kFloat32, report.output.data(), std::size_t(f));
                    in += x * x;
                    out += y * y;
                }
                // Both sums run over the same number of frames, so the count cancels and this is
                // the RMS ratio.
                const long double measured = std::sqrt(out / in);
                const long double expected = bandGain(band, rate, frequency);
                char line[200];
                std::snprintf(line, sizeof line,
                              "band %d at %.1f Hz, bandwidth 20, boost/cut %+g, %g Hz: a tone at %.1f Hz comes out "
                              "x%.5Lf, not x%.5Lf",
                              which + 1, band.frequency, boostCut, rate, frequency, measured, expected);
                // The tolerance is relative, half a percent: an expected gain of 0.25 allows an
                // error of 0.00125, and a gain of 4 allows 0.02.
                context.check(std::fabs(measured - expected) <= 0.005L * expected, line);
                // Exact equality works here because the loop's first frequency was computed by
                // this same expression.
                if (frequency == facts::centreOf(band.frequency)) {
                    // A setting of 100 gives x4, 50 gives x2, 0 gives x1, -50 gives x0.5 and -100
                    // gives x0.25.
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
    // Half a second is 11025 frames, so eight spans follow each other, the last starting at 77175
    // and ending at 88200.
    for (int32_t s = 0; s < int32_t(rate * 4); s += int32_t(rate / 2)) plan.spans.push_back({s, int32_t(rate / 2)});
    render(rig.effect, *rig.session, layer, plan, "playback to 4 s");
    // Frame 99225, past everything rendered so far.
    const int32_t later = int32_t(rate * 4.5);
    RenderPlan seek;
    seek.quality = 1;
    seek.spans.push_back({later, 1000});
    const RenderReport before = render(rig.effect, *rig.session, layer, seek, "a span at 4.5 s");
    // This check gives the later one its meaning: only if a state was used before the change does
    // a start at sample 0 show that the change dropped it.
    context.check(!before.spans.empty() && before.spans[0].input.start > 0,
                  "the span at 4.5 s started from sample 0 although states were kept");

    // A change of one value empties the cache: the next span starts from sample 0.
    setBand(rig.session->params(), 1, BandValues{true, 3000.0, 35.0, -70.0});
    // The same seek plan is sent again, so the changed band is the only difference between the two
    // renders.
    const RenderReport after = render(rig.effect, *rig.session, layer, seek, "a span at 4.5 s after a change");
    context.check(!after.spans.empty() && after.spans[0].input.start == 0,
                  "after a parameter change the span at 4.5 s started from a kept state at " +
                      std::to_string(after.spans.empty() ? 0 : after.spans[0].input.start));
    const std::vector<unsigned char> whole = wholeFileRender(rig.effect, rig.session->params(), layer, "after a change");
    // The expectation begins as a copy of the span's own output, and only the 1000 frames of the
    // span are then replaced from the whole-file render. Frames outside the span therefore compare
    // equal to themselves. With four bytes to a mono float frame, the copy starts at byte 396900
    // and is 4000 bytes long.
    std::vector<unsigned char> expected = after.output;
    const std::size_t from = std::size_t(later) * 4;
    if (whole.size() == expected.size()) std::memcpy(expected.data() + from, whole.data() + from, 1000 * 4);
    checkSameBytes(context, layer, after.output, expected, "the span after a change against the whole-file render");
    rig.effect.finish();
}

}  // namespace

std::vector<CaseDefinition> audioResponseCases()
{
    return {
        {"audio.gain", "a tone at a band's centre comes out 4^(boost/100) times louder, and elsewhere as the band's response",
         NeedsEntryPoints, gain},
        {"audio.parameter-change", "a parameter change empties the kept states: the next span renders from sample 0",
         NeedsEntryPoints, parameterChange},
    };
}

}  // namespace vthost::validate
