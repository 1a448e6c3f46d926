// The graph: the draw request's answer and picture for every combination of
// enabled bands, theme colours and widths, positions and label strings;
// events that are no draw requests; and a fault from every drawing call in
// turn. Skipped, with the reason, while the plug-in does not draw.
#include <cstdio>
#include <string>
#include <vector>

#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/oracles/DrawFaults.h"
#include "vthost/validate/oracles/EffectFacts.h"
#include "vthost/validate/oracles/GraphChecks.h"
#include "vthost/validate/oracles/ReferenceFilter.h"

namespace vthost::validate {

namespace {

using hostsim::Session;
using hostsim::drawing::OverlayTheme;

// One host with the plug-in set up and one instance with its bands set.
struct Panel {
    // Leaves session null when the instance could not be started, and then no band is set. Callers
    // must test the Panel before they use session or draw().
    Panel(CaseContext& context, const Bands& bands) : effect(context)
    {
        session = effect.startInstance();
        if (session == nullptr) return;
        for (int b = 0; b < facts::kBandCount; ++b) setBand(session->params(), b, bands[std::size_t(b)]);
    }
    explicit operator bool() const { return session != nullptr; }

    // A draw request at (left, top) and the picture it made.
    Picture draw(const std::string& what, int32_t left = 0, int32_t top = 0)
    {
        // The recording keeps growing over the life of the host, so the count before the draw
        // marks where this draw's operations begin. Read after the draw, it would leave an empty
        // picture.
        const std::size_t from = effect.drawing().recording().operations.size();
        hostsim::drawing::PanelDrawRequest& request = effect.draw(*session, what, ErrNone, left, top);
        effect.context().check(request.block().eventOutFlags == 1, what + ": eventOutFlags was not set to 1");
        // The corner goes along so that the picture is expressed relative to it, which lets
        // positions() compare draws made at different places directly.
        return pictureSince(effect.drawing().recording(), from, CanvasPoint{float(left), float(top)});
    }

    // The constructor calls this object to obtain session, so it must be a complete member by the
    // time the constructor's body runs.
    HostedEffect effect;
    Session* session = nullptr;
};

// On state and frequency have a default for each band, while bandwidth and boost or cut share one
// default across the bands. The cases pass the same values both to the instance and to the
// expected graph.
Bands defaultBands()
{
    Bands bands;
    for (int b = 0; b < facts::kBandCount; ++b)
        bands[std::size_t(b)] = {facts::kDefaultOn[std::size_t(b)], facts::kDefaultFrequency[std::size_t(b)],
                                 facts::kBandwidth.defaultValue, facts::kBoostCut.defaultValue};
    return bands;
}

// Whether the plug-in draws at all; skips the case, saying why, when it does not.
bool drawsAtAll(CaseContext& context)
{
    // Uses a host of its own, which is finished before the calling case builds its Panel, so the
    // probe leaves no operations in the recording that the case reads.
    Panel panel(context, defaultBands());
    if (!panel) return false;
    // Goes through HostedEffect directly because Panel::draw() fails the case when eventOutFlags
    // is not 1, and a plug-in without a graph is to be skipped, not failed.
    hostsim::drawing::PanelDrawRequest& request = panel.effect.draw(*panel.session, "a draw request");
    // One sign of drawing is enough. A plug-in that sets the flag without a drawing call, or draws
    // without setting the flag, goes on to the real checks instead of being skipped.
    const bool draws = request.block().eventOutFlags != 0 || !panel.effect.drawing().recording().operations.empty();
    panel.effect.finish();
    // The skip is decided after finish(), so a failure in the probe or its setdown stays visible
    // as a failure and is not turned into a skip.
    if (!draws && !context.failed())
        context.skip("the plug-in does not draw yet: a draw request made no drawing call and left eventOutFlags 0");
    return draws && !context.failed();
}

// The plainest case: the default bands under the host's unchanged theme. Its expected values come
// from the same defaultBands() that the Panel was set up with.
void draws(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Panel panel(context, defaultBands());
    if (!panel) return;
    const OverlayTheme theme = panel.effect.drawing().theme();
    checkGraph(context, panel.draw("a draw at the defaults"), defaultBands(), theme, "a draw at the defaults");
    panel.effect.finish();
}

// Each combination gets a new host and instance, so no curve or cached value from the previous one
// can help the next to pass.
void bandCombinations(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Random random(context.seed());
    // Bit b of mask switches band b on. Mask 5 is binary 101, so bands 1 and 3 are on and the
    // message reads "bands 1-3 on".
    for (int mask = 0; mask < 8; ++mask) {
        // Variant 0 keeps the random values, variant 1 pushes the gains to their ends and variant
        // 2 the frequencies. A quick run takes variant 0 alone, so 8 draws instead of 24.
        for (int variant = 0; variant < (context.quick() ? 1 : 3); ++variant) {
            Bands bands = randomBands(random, 1.0);
            // Overwrites whatever randomBands() chose for the on state, so the mask alone decides
            // it.
            for (int b = 0; b < facts::kBandCount; ++b) bands[std::size_t(b)].on = (mask >> b & 1) != 0;
            // The sign is drawn for each band separately, so one graph can hold a full boost
            // beside a full cut.
            if (variant == 1)
                for (BandValues& b : bands) b.boostCut = random.chance(0.5) ? 100.0 : -100.0;
            if (variant == 2)
                for (BandValues& b : bands) b.frequency = random.chance(0.5) ? facts::kFrequency.validMax : 1.0;
            Panel panel(context, bands);
            if (!panel) return;
            char what[64];
            std::snprintf(what, sizeof what, "bands %s%s%s on", mask & 1 ? "1" : "-", mask & 2 ? "2" : "-",
                          mask & 4 ? "3" : "-");
            checkGraph(context, panel.draw(what), bands, panel.effect.drawing().theme(), what);
            panel.effect.finish();
        }
    }
}

// Every width gets a new Panel with other bands and another colour. Width 0 is included as the
// lower end.
void theme(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Random random(context.seed());
    for (float width : {0.0f, 0.5f, 1.0f, 2.5f, 12.0f}) {
        Panel panel(context, randomBands(random, 0.7));
        if (!panel) return;
        // Must stay a reference: the writes below have to reach the host's theme before the draw,
        // and checkGraph() then reads the same values the plug-in was given.
        OverlayTheme& t = panel.effect.drawing().theme();
        t.foreground = {float(random.uniform(0, 1)), float(random.uniform(0, 1)), float(random.uniform(0, 1)),
                        float(random.uniform(0.2, 1))};
        t.strokeWidth = width;
        // The random bands went straight into the Panel and were not kept, so the expected values
        // are read back from the instance's parameters at time 0.
        const Bands bands = bandsAt(panel.session->params(), 0.0);
        const std::string what = "a theme of width " + std::to_string(width);
        checkGraph(context, panel.draw(what), bands, t, what);
        panel.effect.finish();
    }
}

// One instance draws everything here, and its bands do not change, so the corner is the one thing
// that differs between the pictures.
void positions(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Random random(context.seed());
    const Bands bands = randomBands(random, 1.0);
    Panel panel(context, bands);
    if (!panel) return;
    // This first picture is the yardstick for the later ones. It is not compared with the
    // documented graph here; draws() and bandCombinations() do that.
    const Picture atCorner = panel.draw("a draw at (0, 0)");
    const int32_t origins[][2] = {{13, 400}, {-40, -25}, {2000, 1500}, {265, 245}, {-3000, 17}};
    for (const auto& o : origins) {
        const std::string what = "a draw at (" + std::to_string(o[0]) + ", " + std::to_string(o[1]) + ")";
        const Picture p = panel.draw(what, o[0], o[1]);
        context.check(samePicture(p, atCorner), what + " drew " + describePicture(p) +
                                                    " that are not the draw at (0, 0) moved to its corner");
    }
    panel.effect.finish();
}

// Computes the expected face, size and origin of each label from the size string, and compares
// them with the texts that were drawn.
void labelStrings(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    // Face and size come from strings 9 and 10; the size is read with atol.
    struct Variant {
        const char* face;
        const char* size;
        int h;  // the size as the labels use it
    };
    // The third value is what atol makes of the second: "x" has no digits and gives 0, and "-7"
    // stays negative, so the layout is also tested with a size of zero and below.
    const Variant variants[] = {{"Helvetica", "12", 12}, {"Geneva", "11", 11}, {"Geneva", "x", 0}, {"Geneva", "-7", -7}};
    for (const Variant& v : variants) {
        Panel panel(context, defaultBands());
        if (!panel) return;
        // The strings change after the instance has been set up and before the draw, so the check
        // passes only if the labels use what is current when drawing.
        panel.effect.host().strings().setTranslation(facts::stringPath(9), v.face);
        panel.effect.host().strings().setTranslation(facts::stringPath(10), v.size);
        const std::string what = std::string("labels in \"") + v.face + "\" of size \"" + v.size + "\"";
        const Picture p = panel.draw(what);
        // Guards the indexing below: with fewer texts than kLabelCount, p.texts[i] would read past
        // the end.
        if (!context.check(p.texts.size() == facts::kLabelCount, what + ": " + describePicture(p))) continue;
        // The shift rounds down, unlike a division, and this matters for negative sizes: 12 gives
        // 6, 11 gives 5, and -7 gives -4 where -7 / 2 would give -3.
        const int half = v.h >> 1;
        for (int i = 0; i < facts::kLabelCount; ++i) {
            const DrawnText& t = p.texts[std::size_t(i)];
            // The first five labels form a column 45 apart, and the rest share one line at the
            // bottom. With h = 12, label 1 is at (265, 26), label 5 at (265, 206) and label 6 at
            // (14, 224). With h = -7, label 1 is at (265, 16) and label 6 at (24, 186).
            const float x = i < 5 ? 265.0f : i == 5 ? float(20 - half) : 200.0f;
            const float y = i < 5 ? float(20 + 45 * i + half) : float(2 * (v.h + 100));
            // Exact comparison of floats works here because every expected value is a small whole
            // number, which a float holds exactly.
            context.check(t.face == v.face && t.size == float(v.h) && t.origin.x == x && t.origin.y == y,
                          what + ": label " + std::to_string(i + 1) + " in " + t.face + " " + std::to_string(t.size) +
                              " at (" + std::to_string(t.origin.x) + ", " + std::to_string(t.origin.y) + ")");
        }
        panel.effect.finish();
    }
    // A face name too long for its buffer must not break anything.
    Panel panel(context, defaultBands());
    if (!panel) return;
    panel.effect.host().strings().setTranslation(facts::stringPath(9), std::string(300, 'F'));
    // The picture is not compared with anything. Panel::draw() still demands ErrNone as the answer
    // and eventOutFlags of 1.
    panel.draw("labels in a face of 300 characters");
    panel.effect.finish();
}

void otherEvents(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Panel panel(context, defaultBands());
    if (!panel) return;
    struct Variant {
        uint32_t kind, area, windowKind;
    };
    // Three rows vary the kind, two the area and two the window kind, while the other two fields
    // keep the table's common values. A plug-in that leaves out one of the three tests is thus
    // caught by the rows for that field.
    const Variant variants[] = {{EventKindNewContext, EventAreaControl, WindowKindEffectControls},
                                {1, EventAreaControl, WindowKindEffectControls},
                                {5, EventAreaControl, WindowKindEffectControls},
                                {EventKindDraw, 1, WindowKindEffectControls},
                                {EventKindDraw, 3, WindowKindEffectControls},
                                {EventKindDraw, EventAreaControl, WindowKindComposition},
                                {EventKindDraw, EventAreaControl, 7}};
    for (const Variant& v : variants) {
        // Starting from 0 shows a plug-in that sets the flags, and starting from 5 one that clears
        // or overwrites them.
        for (uint32_t flags : {0u, 5u}) {
            hostsim::drawing::PanelDrawRequest& request = panel.effect.drawing().newDrawRequest();
            request.block().kind = v.kind;
            request.block().area = v.area;
            request.block().eventOutFlags = flags;
            request.context().windowKind = v.windowKind;
            const std::size_t from = panel.effect.drawing().recording().operations.size();
            const std::string what = "an event of kind " + std::to_string(v.kind) + ", area " + std::to_string(v.area) +
                                     ", window kind " + std::to_string(v.windowKind);
            hostsim::Request r;
            r.extra = &request.block();
            panel.effect.send(*panel.session, CmdEvent, what, ErrNone, r);
            ++context.figures().inputs;
            context.check(panel.effect.drawing().recording().operations.size() == from, what + " made drawing calls");
            context.check(request.block().eventOutFlags == flags, what + " changed eventOutFlags");
        }
    }
    panel.effect.finish();
}

// Every fault is derived from a draw that went well, and all of them hit the same instance in
// turn, so damage left by one fault can show up in the draws that follow.
void drawingFaults(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Random random(context.seed());
    Bands bands = randomBands(random, 1.0);
    Panel panel(context, bands);
    if (!panel) return;
    const std::size_t from = panel.effect.drawing().recording().operations.size();
    const Picture clean = panel.draw("the clean draw");
    // Has to come after the clean draw and before any other, since it takes every operation
    // recorded from the mark onwards as the calls that can fail.
    const auto plans = drawFaultPlans(operationsSince(panel.effect.drawing().recording(), from), false);
    // The quick run takes every fifth fault.
    for (std::size_t i = 0; i < plans.size(); i += context.quick() ? 5 : 1) {
        if (!runFaultedDraw(panel.effect, *panel.session, plans[i], clean, "a draw")) {
            // Gives up once the case has more than 40 failures, as one broken step can make a long
            // row of plans fail. The setdown still runs.
            if (context.failures() > 40) break;
        }
    }
    panel.effect.finish();
}

void nullObjects(CaseContext& context)
{
    if (!drawsAtAll(context)) return;
    Random random(context.seed());
    Panel panel(context, randomBands(random, 1.0));
    if (!panel) return;
    const std::size_t from = panel.effect.drawing().recording().operations.size();
    const Picture clean = panel.draw("the clean draw");
    // The drawing service allows a pen or path of null on success; what the
    // effect then hands back to it is pointed out, not failed.
    panel.effect.setLenientDrawing(true);
    // The plans are built once, before the loop's own draws add to the recording, so they describe
    // the clean draw alone.
    for (const DrawFaultPlan& plan : nullObjectPlans(operationsSince(panel.effect.drawing().recording(), from))) {
        auto& drawing = panel.effect.drawing();
        hostsim::drawing::DrawFault fault = plan.fault;
        // The plan counts calls within one draw, but the recording counts them since the host
        // began. If a plan names the 2nd call and 5 such calls are already recorded, the fault
        // must be set for the 7th. The plan itself stays unchanged because fault is a copy.
        fault.nth += drawing.recording().count(*fault.call);
        drawing.inject(fault);
        ++context.figures().faultsInjected;
        // Remembered so that a plan counts as survived on its own merits, even if an earlier one
        // has already failed the case.
        const std::size_t failures = context.failures();
        hostsim::drawing::PanelDrawRequest& request = panel.effect.drawing().newDrawRequest();
        hostsim::Request r;
        r.extra = &request.block();
        // Sent through the session itself, and the answer is not looked at: what counts is the
        // state of the host and the clean draw that follows.
        panel.session->send(CmdEvent, r);
        ++context.figures().commands;
        // Comes before the next draw, so a fault that was never reached cannot hit the draw that
        // has to be clean.
        drawing.clearFaults();
        panel.effect.checkHost("a draw, " + plan.what);
        // Taken after the faulted draw, so that its partial operations stay out of the picture
        // compared with the clean one.
        const std::size_t after = drawing.recording().operations.size();
        panel.draw("a draw, " + plan.what + ", then a clean draw");
        context.check(samePicture(pictureSince(drawing.recording(), after, CanvasPoint{0, 0}), clean),
                      "the clean draw after " + plan.what + " is not the graph");
        if (context.failures() == failures) ++context.figures().faultsSurvived;
    }
    // Ends the lenient mode before the setdown commands are sent.
    panel.effect.setLenientDrawing(false);
    panel.effect.finish();
}

}  // namespace

std::vector<CaseDefinition> graphCases()
{
    return {
        {"graph.draws", "a draw request answers 0, sets eventOutFlags and draws the documented graph at the defaults",
         NeedsEntryPoints, draws},
        {"graph.bands", "every combination of enabled bands, at random and extreme settings, draws its curves as documented",
         NeedsEntryPoints, bandCombinations},
        {"graph.theme", "grid, curves, frame and labels take the theme's colour and stroke width", NeedsEntryPoints,
         theme},
        {"graph.positions", "the graph drawn at other corners, negative ones included, is the same graph moved there",
         NeedsEntryPoints, positions},
        {"graph.label-strings", "the labels follow the localized face and size strings, also unreadable or overlong ones",
         NeedsEntryPoints, labelStrings},
        {"graph.other-events", "events that are no draw request of the control area draw nothing and leave eventOutFlags",
         NeedsEntryPoints, otherEvents},
        {"graph.drawing-faults",
         "a fault from every drawing call in turn: the documented answer, nothing drawn after it, a clean draw next",
         NeedsEntryPoints, drawingFaults},
        {"graph.null-objects",
         "supplier, surface, pens and paths answered as null on success: whether the effect hands the nulls back",
         NeedsEntryPoints, nullObjects},
    };
}

}  // namespace vthost::validate
