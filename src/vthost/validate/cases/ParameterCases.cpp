// Parameters: the declarations the host stores in projects, then renders at
// every declared range's ends, at the defaults, at random values, and with
// every parameter moving within a span.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "vthost/reader/RegistrationText.h"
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

// The name is a fixed-size array that may be filled to its last byte without a terminator. The
// search for the terminator stops at the array's end, and a name without one is taken at full
// length.
std::string nameOf(const ParamRecord& p)
{
    const void* end = std::memchr(p.name, '\0', sizeof p.name);
    return std::string(p.name, end ? static_cast<const char*>(end) - p.name : sizeof p.name);
}

// Used for messages only, with six significant digits at most; the checks compare the values
// themselves, so two numbers that print alike can still differ.
std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// One declared parameter against what the effect documents.
void checkSlider(CaseContext& context, int index, const ParamRecord& p, const facts::SliderFacts& f, double value,
                 uint32_t flags)
{
    const std::string what = "parameter " + std::to_string(index) + " " + vthost::quoted(nameOf(p));
    // The type decides which member of u holds the data, so a parameter of another type is
    // reported and left before its slider fields are read.
    if (!context.check(p.type == ParamTypeFloatSlider, what + " is of type " + std::to_string(p.type) + ", not a float slider"))
        return;
    const FloatSliderValue& s = p.u.floatSlider;
    context.check(nameOf(p) == f.name, what + " is not named " + vthost::quoted(f.name));
    // The record's limits are floats while the documented ones are wider, so the latter are
    // narrowed first. Without that, a limit such as 0.1, which float cannot hold exactly, would
    // never compare equal.
    context.check(s.validMin == float(f.validMin) && s.validMax == float(f.validMax) && s.sliderMin == float(f.validMin) &&
                      s.sliderMax == float(f.validMax),
                  what + " ranges " + number(s.validMin) + " .. " + number(s.validMax) + " (slider " +
                      number(s.sliderMin) + " .. " + number(s.sliderMax) + "), not " + number(f.validMin) + " .. " +
                      number(f.validMax));
    // The current value is compared unrounded, the default after narrowing to float.
    context.check(s.value == value && s.defaultValue == float(value),
                  what + " has value " + number(s.value) + " and default " + number(s.defaultValue) + ", not " + number(value));
    context.check(s.precision == f.precision && s.displayFlags == f.displayFlags,
                  what + " shows precision " + std::to_string(s.precision) + " and display " + std::to_string(s.displayFlags));
    // The whole flag word must match, so an extra bit fails as much as a missing one.
    context.check(p.flags == flags, what + " has flags " + hex32(p.flags) + ", not " + hex32(flags));
}

// Starts the effect twice with a fresh host and compares what it declared with the documented
// parameters. In the second pass each string carries a "~" at its end, so a name written into the
// effect rather than fetched from its strings passes the first round and fails the second.
void declarations(CaseContext& context)
{
    // Once with the table's texts, once translated: names and labels come from the strings.
    for (bool translated : {false, true}) {
        HostedEffect effect(context);
        const std::string mark = translated ? "~" : "";
        // The index is the string's id. The null entries are ids this case does not use, and
        // text() must not be asked for them, since a std::string cannot be made from a null
        // pointer.
        const char* englishNames[12] = {nullptr, "Band 1 Enabled", "Band 2 Enabled", "Band 3 Enabled", "Frequency",
                                        "Bandwidth", "Boost/Cut", nullptr, " ", nullptr, nullptr, "Frequency Response"};
        const auto text = [&](int id) { return std::string(englishNames[id]) + mark; };
        if (translated)
            for (int id : {1, 2, 3, 4, 5, 6, 8, 11}) effect.host().strings().setTranslation(facts::stringPath(id), text(id));
        // The translations have to be set before this, because the declarations read below are
        // those made during the start.
        if (!effect.start()) return;
        const auto& d = effect.host().declarations();
        const std::string how = translated ? " (translated)" : "";
        context.check(effect.first().lastOut().numParams == facts::kParamCount,
                      "ParamsSetup left numParams " + std::to_string(effect.first().lastOut().numParams) + how);
        // kParamCount is one more than the number of declarations, so parameter i is found at d[i
        // - 1]. A wrong number ends the case here, because the code below indexes d without
        // further tests.
        if (!context.check(d.size() == std::size_t(facts::kParamCount - 1),
                           std::to_string(d.size()) + " parameters declared, not 13" + how))
            return;
        const ParamRecord& graph = d[0];
        context.check(graph.type == ParamTypeNoValue && graph.uiFlags == ParamUiFlagCustomControl &&
                          graph.uiWidth == facts::kControlWidth && graph.uiHeight == facts::kControlHeight,
                      "parameter 1 is not a custom control of 265 x 245 without a value" + how);
        context.check(nameOf(graph) == text(11), "parameter 1 is named " + vthost::quoted(nameOf(graph)) + how);
        for (int band = 0; band < facts::kBandCount; ++band) {
            // The first band must not carry the group flag; the second and third must.
            const uint32_t group = band == 0 ? 0 : facts::kFlagBandGroup;
            const ParamRecord& on = d[std::size_t(facts::bandSwitch(band) - 1)];
            const std::string what = "band " + std::to_string(band + 1) + "'s switch" + how;
            if (context.check(on.type == ParamTypeCheckBox, what + " is not a check box")) {
                // A null label is read as an empty one, so it is reported as a wrong label and not
                // dereferenced.
                const std::string label = on.u.checkBox.label != nullptr ? on.u.checkBox.label : "";
                // Ids 1 to 3 are the three switches' labels, so band index 2 expects "Band 3
                // Enabled", or "Band 3 Enabled~" when translated.
                context.check(label == text(1 + band), what + " has the label " + vthost::quoted(label));
                // The visible text of a switch is its label; its name is a single blank, or " ~"
                // when translated.
                context.check(nameOf(on) == text(8), what + " is named " + vthost::quoted(nameOf(on)));
                const bool wantOn = facts::kDefaultOn[std::size_t(band)];
                context.check((on.u.checkBox.value != 0) == wantOn && (on.u.checkBox.defaultValue != 0) == wantOn,
                              what + " is " + (wantOn ? "not on" : "on") + " by default");
                context.check(on.flags == (facts::kFlagCannotTimeVary | group), what + " has flags " + hex32(on.flags));
            }
            // The facts are copied so that their names can be swapped for the localized ones. The
            // copies only point into names, which must therefore live until the three checkSlider
            // calls of this band are done.
            facts::SliderFacts frequency = facts::kFrequency;
            facts::SliderFacts bandwidth = facts::kBandwidth;
            facts::SliderFacts boostCut = facts::kBoostCut;
            std::string names[3] = {text(4), text(5), text(6)};
            frequency.name = names[0].c_str();
            bandwidth.name = names[1].c_str();
            boostCut.name = names[2].c_str();
            checkSlider(context, facts::bandFrequency(band), d[std::size_t(facts::bandFrequency(band) - 1)], frequency,
                        facts::kDefaultFrequency[std::size_t(band)], group);
            checkSlider(context, facts::bandBandwidth(band), d[std::size_t(facts::bandBandwidth(band) - 1)], bandwidth,
                        facts::kBandwidth.defaultValue, group);
            checkSlider(context, facts::bandBoostCut(band), d[std::size_t(facts::bandBoostCut(band) - 1)], boostCut,
                        facts::kBoostCut.defaultValue, group);
        }
        const auto& ui = effect.host().interactCalls().registerUiCalls();
        // The size is tested first, so ui[0] is read only when there is exactly one registration.
        context.check(ui.size() == 1 && ui[0].eventFlags == facts::kCustomUiEventFlags,
                      "the custom UI was registered " + std::to_string(ui.size()) +
                          " times, or without the effect-controls events" + how);
        effect.finish();
    }
}

// A render of a layer with the instance's parameters as they are, judged against the reference.
void renderAgainstReference(CaseContext& context, HostedEffect& effect, Session& session, const LayerAudio& layer,
                            RenderPlan plan, const std::string& what)
{
    // The render has to come first: the reference is replayed over the runs taken from its report,
    // not over the plan, so both filter the audio in the same pieces.
    const RenderReport report = render(effect, session, layer, plan, what);
    compareWithReference(context, layer, report.output, referenceReplay(session.params(), layer, runsOf(report)), what);
}

// At each of three rates, three bands times three sliders times two ends make 18 renders with one
// slider at a limit. Two more follow with all nine sliders at their lowest, then at their highest.
// All are judged against the reference filter.
void rangeEnds(CaseContext& context)
{
    Random random(context.seed());
    const facts::SliderFacts* sliders[3] = {&facts::kFrequency, &facts::kBandwidth, &facts::kBoostCut};
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        HostedEffect effect(context);
        if (!effect.start()) return;
        // A quarter of a second in stereo: 2000 frames at 8000 Hz, 48000 at 192000 Hz. The layer
        // is shared by all renders at this rate.
        const LayerAudio layer = makeLayer(kFloat32, rate, 2, int32_t(rate * 0.25), Signal::Noise, random);
        for (int band = 0; band < facts::kBandCount; ++band) {
            for (int v = 0; v < 3; ++v) {
                for (bool top : {false, true}) {
                    // A new instance for each limit keeps the previous limit from staying set, so
                    // only one slider is away from its starting value.
                    Session* s = effect.addInstance();
                    if (s == nullptr) return;
                    // A band that is off would leave its sliders without effect on the sound, and
                    // by default only band 1 is on.
                    for (int b = 0; b < facts::kBandCount; ++b) s->params().setValue(facts::bandSwitch(b), 1.0);
                    // A band's three sliders have consecutive indexes starting at its frequency,
                    // in the order of the sliders array.
                    const int index = facts::bandFrequency(band) + v;
                    const double value = top ? sliders[v]->validMax : sliders[v]->validMin;
                    s->params().setValue(index, value);
                    const std::string what = "band " + std::to_string(band + 1) + " " + sliders[v]->name + " at " +
                                             number(value) + ", " + number(rate) + " Hz";
                    // Half the layer plus one frame makes two spans: 2000 frames are split into
                    // 1001 and 999.
                    renderAgainstReference(context, effect, *s, layer, spansOf(0, layer.frames() / 2 + 1, random.fork()),
                                           what);
                    // Set down before the next instance is added, so these 18 are not all alive
                    // together.
                    effect.send(*s, CmdSequenceSetdown, what + ": SequenceSetdown");
                }
            }
        }
        // Every band at both ends of everything at once.
        for (bool top : {false, true}) {
            // Here all three sliders of all three bands sit at the same end. Unlike the renders
            // above, these use quality 1 and take the layer in a single span.
            Session* s = effect.addInstance();
            if (s == nullptr) return;
            for (int b = 0; b < facts::kBandCount; ++b) {
                s->params().setValue(facts::bandSwitch(b), 1.0);
                for (int v = 0; v < 3; ++v)
                    s->params().setValue(facts::bandFrequency(b) + v, top ? sliders[v]->validMax : sliders[v]->validMin);
            }
            renderAgainstReference(context, effect, *s, layer, spansOf(1, layer.frames(), 1),
                                   std::string("every value at its ") + (top ? "top" : "bottom") + ", " + number(rate) + " Hz");
        }
        effect.finish();
    }
}

// Follows the defaults in three steps: the values the instance starts with, the gain they give a
// tone, and a noise render against the reference. No parameter is set anywhere in the case, so all
// three steps see the declared defaults.
void defaults(CaseContext& context)
{
    Random random(context.seed());
    HostedEffect effect(context);
    Session* s = effect.startInstance();
    if (s == nullptr) return;
    // The host starts every parameter at its declared default; the ParamList carries them.
    const Bands start = bandsAt(s->params(), 0.0);
    for (int b = 0; b < facts::kBandCount; ++b) {
        context.check(start[std::size_t(b)].on == facts::kDefaultOn[std::size_t(b)] &&
                          start[std::size_t(b)].frequency == facts::kDefaultFrequency[std::size_t(b)] &&
                          start[std::size_t(b)].bandwidth == facts::kBandwidth.defaultValue &&
                          start[std::size_t(b)].boostCut == facts::kBoostCut.defaultValue,
                      "band " + std::to_string(b + 1) + " does not start at its documented defaults");
    }
    // Band 1 alone, at 1000 Hz and +50: a tone at its centre comes out twice as loud.
    const double rate = 44100.0;
    // The frequency setting is not the centre itself: a setting of 1000 puts the centre at about
    // 1020.4 Hz, and the tone has to sit there to get the full gain.
    const LayerAudio tone = sineLayer(rate, 1, int32_t(rate), facts::centreOf(1000.0), 0.25);
    const RenderReport report = render(effect, *s, tone, spansOf(0, int32_t(rate), 1), "a tone at the defaults");
    long double in = 0, out = 0;
    // Only frames 22050 to 44099 count, once the filter has settled.
    for (int32_t f = int32_t(rate / 2); f < int32_t(rate); ++f) {
        in += std::pow((long double)sampleValue(tone, std::size_t(f)), 2.0L);
        out += std::pow((long double)sampleValue(kFloat32, report.output.data(), std::size_t(f)), 2.0L);
    }
    // A boost of +50 means 4^(50/100) = 2, and the check accepts ratios between 1.99 and 2.01.
    const long double ratio = std::sqrt(out / in);
    context.check(std::fabs(ratio - 2.0L) < 0.01L, "at the defaults a tone at 1020.4 Hz comes out x" +
                                                        number(double(ratio)) + ", not x2 (band 1 at 1000 Hz, +50)");
    // The tone only tests one frequency; noise compared with the reference covers the rest, this
    // time in 16-bit stereo and in four spans of 5000 frames.
    const LayerAudio noise = makeLayer(kInt16, rate, 2, 20000, Signal::Noise, random);
    renderAgainstReference(context, effect, *s, noise, spansOf(0, 5000, random.fork()), "noise at the defaults");
    effect.finish();
}

// Each trial draws its own bands, rate, format, channel count and signal, and starts a new effect,
// so a failure in one trial does not depend on those before it.
void randomValues(CaseContext& context)
{
    Random random(context.seed());
    const int trials = context.quick() ? 8 : 32;
    const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0};
    for (int i = 0; i < trials; ++i) {
        HostedEffect effect(context);
        Session* s = effect.startInstance();
        if (s == nullptr) return;
        const Bands bands = randomBands(random, 0.7);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[b]);
        const double rate = random.pick(std::vector<double>(std::begin(rates), std::end(rates)));
        const SampleFormat format = random.pick(supportedFormats());
        // One to four channels and a fifth of a second, so 1600 frames at 8000 Hz and 19200 at
        // 96000 Hz.
        const LayerAudio layer = makeLayer(format, rate, int(random.between(1, 4)), int32_t(rate * 0.2),
                                           random.chance(0.5) ? Signal::Noise : Signal::Tones, random);
        char what[160];
        // The drawn values go into the message because they appear nowhere else; a band that is
        // off is marked but still shown with its values.
        std::snprintf(what, sizeof what, "random values %d (%s; %s%.1f Hz %.2f %+.1f, %s%.1f Hz %.2f %+.1f, %s%.1f Hz %.2f %+.1f)",
                      i + 1, describeLayer(layer).c_str(), bands[0].on ? "" : "off ", bands[0].frequency,
                      bands[0].bandwidth, bands[0].boostCut, bands[1].on ? "" : "off ", bands[1].frequency,
                      bands[1].bandwidth, bands[1].boostCut, bands[2].on ? "" : "off ", bands[2].frequency,
                      bands[2].bandwidth, bands[2].boostCut);
        // The added frame rounds the division up, so the layer takes three spans and no leftover
        // fourth: 1600 frames give 534, 534 and 532.
        RenderPlan plan = spansOf(0, layer.frames() / 3 + 1, random.fork());
        plan.randomChunkMax = 3000;
        renderAgainstReference(context, effect, *s, layer, plan, what);
        effect.finish();
    }
}

// Moves parameters by keyframes while a render is under way and compares with the reference. Each
// trial starts from random bands on a new effect, and the keyframes are then laid over them.
void automation(CaseContext& context)
{
    Random random(context.seed());
    const double rate = 44100.0;
    const int32_t frames = int32_t(rate * (context.quick() ? 0.5 : 1.0));
    // Taken back from the whole number of frames, so that the last keyframe lies at the layer's
    // end and the movement fills it.
    const double seconds = double(frames) / rate;
    const facts::SliderFacts* sliders[3] = {&facts::kFrequency, &facts::kBandwidth, &facts::kBoostCut};
    // Each slider alone from one end of its range to the other within one
    // span, then all of them at once, then the switches stepping between chunks.
    const int singles = facts::kBandCount * 3;
    // With three bands, trials 0 to 8 move one slider each, trial 9 moves all of them and trial 10
    // works the switches.
    for (int trial = 0; trial <= singles + 1; ++trial) {
        HostedEffect effect(context);
        Session* s = effect.startInstance();
        if (s == nullptr) return;
        const Bands bands = randomBands(random, 1.0);
        for (int b = 0; b < facts::kBandCount; ++b) setBand(s->params(), b, bands[b]);
        std::string what;
        if (trial < singles) {
            // Trial 5, for example, gives band index 1 and slider 2, which is band 2's boost/cut.
            const int band = trial / 3, v = trial % 3;
            const bool up = random.chance(0.5);
            // One keyframe at the start and one at the end, at opposite limits; the random
            // direction decides which limit comes first.
            s->params().setKeyframe(facts::bandFrequency(band) + v, 0.0, up ? sliders[v]->validMin : sliders[v]->validMax);
            s->params().setKeyframe(facts::bandFrequency(band) + v, seconds, up ? sliders[v]->validMax : sliders[v]->validMin);
            what = std::string("band ") + std::to_string(band + 1) + " " + sliders[v]->name + " moving across its range";
        } else if (trial == singles) {
            for (int band = 0; band < facts::kBandCount; ++band)
                for (int v = 0; v < 3; ++v) {
                    // The times are drawn independently, so keyframes are set in no particular
                    // order of time and may fall close together.
                    for (int k = 0; k < 4; ++k)
                        s->params().setKeyframe(facts::bandFrequency(band) + v, seconds * random.uniform(0.0, 1.0),
                                                random.uniform(sliders[v]->validMin, sliders[v]->validMax));
                }
            what = "every slider moving between random keyframes";
        } else {
            // Six keyframes for each switch, with values of 0 or 1 only; neighbouring ones may be
            // equal, in which case nothing changes there.
            for (int band = 0; band < facts::kBandCount; ++band)
                for (int k = 0; k < 6; ++k)
                    s->params().setKeyframe(facts::bandSwitch(band), seconds * random.uniform(0.0, 1.0),
                                            random.chance(0.5) ? 1.0 : 0.0);
            what = "the switches stepping on and off";
        }
        const LayerAudio layer = makeLayer(kFloat32, rate, 2, frames, Signal::Noise, random);
        // The first pass takes the layer in one span, the second in five: 44100 frames give four
        // spans of 8821 and one of 8816. Both use the same instance and keyframes.
        for (int32_t span : {frames, frames / 5 + 1}) {
            RenderPlan plan = spansOf(0, span, random.fork());
            plan.randomChunkMax = int32_t(random.between(200, 8000));
            renderAgainstReference(context, effect, *s, layer, plan,
                                   what + ", spans of " + std::to_string(span) + " frames");
        }
        effect.finish();
    }
}

}  // namespace

std::vector<CaseDefinition> parameterCases()
{
    return {
        {"params.declarations",
         "ParamsSetup declares the 13 documented parameters, named and labelled by the localized strings",
         NeedsEntryPoints, declarations},
        {"params.range-ends", "every parameter at both ends of its declared range, alone and all at once, at 8000 to 192000 Hz",
         NeedsEntryPoints, rangeEnds},
        {"params.defaults", "the declared defaults reach the render, and a tone at band 1's centre comes out twice as loud",
         NeedsEntryPoints, defaults},
        {"params.random", "random values within the declared ranges, in random formats and rates, match the reference",
         NeedsEntryPoints, randomValues},
        {"params.automation",
         "every parameter moving within a span, and the switches stepping between renders, match the reference",
         NeedsEntryPoints, automation},
    };
}

}  // namespace vthost::validate
