// What AudioRender does on a real-time thread: the effect's own code makes
// no heap, lock, sleep or blocking system calls there (RealtimeWatch.h),
// and how long each render takes against a calibration loop (a figure).
// Both render 48000 Hz stereo one video frame at a time, as playback asks,
// in every format the effect filters, at quality 0 and 1.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/RenderDriver.h"
#include "vthost/child/CrashReport.h"
#include "vthost/validate/cases/AudioCaseHelpers.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/AudioRuns.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/harness/RealtimeWatch.h"
#include "vthost/validate/harness/RenderTiming.h"
#include "vthost/validate/harness/Signals.h"

namespace vthost::validate {

namespace {

constexpr double kRate = 48000.0;

// Each format at quality 0 and 1, one video frame per span; before and
// after each render, what it is.
void renderEach(CaseContext& context, const std::function<void()>& before = {},
                const std::function<void(const std::string& what)>& after = {})
{
    Random random(context.seed());
    const int32_t videoFrame = hostsim::framesPerVideoFrame(kRate);
    // One second in a quick run, four otherwise.
    const int32_t frames = int32_t(kRate) * (context.quick() ? 1 : 4);
    for (const SampleFormat& format : supportedFormats()) {
        for (int32_t quality : {0, 1}) {
            Rig rig(context, allOn(random));
            if (!rig) return;
            const hostsim::LayerAudio layer = makeLayer(format, kRate, 2, frames, Signal::Tones, random);
            const std::string what = std::string(format.name) + " at quality " + std::to_string(quality);
            // The hooks enclose the render alone: the effect has already started and the layer is
            // made, and finish() comes after the second one. Each is tested first because calling
            // an empty std::function throws.
            if (before) before();
            render(rig.effect, *rig.session, layer, spansOf(quality, videoFrame, random.fork()), what);
            if (after) after(what);
            rig.effect.finish();
        }
    }
}

// "heap 3 (operator new 2, free 1)", one kind.
std::string describeKind(const std::vector<CallCount>& counts, CallKind kind)
{
    // Sums the counts of one kind and lists the functions behind them. A total of zero gives an
    // empty string, which the callers take to mean that there is nothing to report.
    int64_t total = 0;
    std::string names;
    for (const CallCount& c : counts) {
        if (c.kind != kind) continue;
        total += c.count;
        names += (names.empty() ? "" : ", ") + std::string(c.shown) + " " + std::to_string(c.count);
    }
    return total == 0 ? "" : std::string(callKindName(kind)) + " " + std::to_string(total) + " (" + names + ")";
}

// Joins the kinds that had calls, in a fixed order; kinds without any are left out, and the text
// is empty if there were none at all.
std::string describeAll(const std::vector<CallCount>& counts)
{
    std::string text;
    for (CallKind kind : {CallKind::Heap, CallKind::Lock, CallKind::Sleep, CallKind::SystemCall}) {
        const std::string one = describeKind(counts, kind);
        if (!one.empty()) text += (text.empty() ? "" : ", ") + one;
    }
    return text;
}

// "first: malloc, through __cxa_allocate_exception (libstdc++.so.6+0xa1),
// called from f (effect.so+0x1a2b), from FilterMain (effect.so+0x2c)": the
// effect's innermost frames, up to kShownFrames of them.
std::string describeFirst(const WatchReport& report)
{
    constexpr std::size_t kShownFrames = 4;
    std::vector<uintptr_t> frames = report.firstThrough;
    const std::size_t through = frames.size();
    const std::size_t shown = std::min(report.firstEffectFrames.size(), kShownFrames);
    // Both groups go into one list so that their addresses are named in a single call; afterwards
    // the index alone tells them apart, those below through being the ones passed on the way.
    frames.insert(frames.end(), report.firstEffectFrames.begin(), report.firstEffectFrames.begin() + long(shown));
    const std::vector<std::string> names = nameReturnAddresses(frames);
    std::string text = std::string("first: ") + report.firstCall;
    // With one frame in the first group and two in the second, the joining words are "through",
    // "called from" and "from". With an empty first group, index 0 equals through and the text
    // begins with "called from".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 && through != 0 ? ", through "
                 : i < through          ? ", "
                 : i == through         ? ", called from "
                                        : ", from ") +
                names[i];
    return text;
}

// Watches the renders of renderEach and fails once for each kind of call the effect made itself.
// Calls counted for the host's callbacks are only noted and cannot fail the case.
void ownCalls(CaseContext& context)
{
    RealtimeWatch watch(reinterpret_cast<const void*>(context.plugin().filterMain()));
    // If watching is not possible, the case is skipped with the reason, since a count of zero
    // would then prove nothing.
    if (!watch.problem().empty()) {
        context.skip("not watched: " + watch.problem());
        return;
    }
    renderEach(context);
    const WatchReport report = watch.report();
    for (CallKind kind : {CallKind::Heap, CallKind::Lock, CallKind::Sleep, CallKind::SystemCall}) {
        const std::string line = describeKind(report.effect, kind);
        if (!line.empty())
            context.fail("the effect's own code in AudioRender: " + line + ", in " + std::to_string(report.renders) +
                         " renders");
    }
    // firstCall is null when there is no call to describe, and describeFirst builds a string from
    // it, so it must be tested here.
    if (report.firstCall != nullptr) context.note(describeFirst(report));
    if (!report.host.empty())
        context.note("the host's callbacks, on the effect's behalf (not the effect's): " + describeAll(report.host));
    context.note(std::to_string(report.renders) + " AudioRenders watched, for these calls:");
    for (CallKind kind : {CallKind::Heap, CallKind::Lock, CallKind::Sleep, CallKind::SystemCall})
        context.note(std::string("  ") + callKindName(kind) + ": " + watchedFunctions(kind));
}

// Reports times as notes and makes no check on them, so a slow machine cannot fail the case. The
// calibration loop is timed first, because each note divides by its result.
void renderTimes(CaseContext& context)
{
    const int32_t videoFrame = hostsim::framesPerVideoFrame(kRate);
    const double calibration = calibrationSeconds(videoFrame, 2);
    RenderTimer timer;
    renderEach(context, [&] { timer.restart(); },
               [&](const std::string& what) {
                   // The worst time is in seconds for one video frame's worth of audio. At 0.001 s
                   // the note reads 1 ms and, with 30 such pieces in a second, 3% of real time. A
                   // calibration of zero prints a ratio of 0 and avoids the division.
                   const double worst = timer.worstPer(videoFrame);
                   char text[160];
                   std::snprintf(text, sizeof text,
                                 ": worst AudioRender %.3g ms per 1/30 s of audio (%.2g%% of real time), %.3g x "
                                 "calibration",
                                 worst * 1e3, worst * 30.0 * 100.0, calibration > 0.0 ? worst / calibration : 0.0);
                   context.note(what + text);
               });
    char text[200];
    std::snprintf(text, sizeof text,
                  "calibration: one second-order filter section (direct form I, double) over 1/30 s of 48000 Hz "
                  "stereo noise, fastest of 25 runs: %.3g ms",
                  calibration * 1e3);
    context.note(text);
}

}  // namespace

std::vector<CaseDefinition> realtimeCases()
{
    return {
        {"realtime.calls",
         "inside AudioRender the effect's own code makes no heap, lock, sleep or blocking system calls (the "
         "host's callbacks are counted apart)",
         NeedsEntryPoints, ownCalls},
        {"realtime.timing",
         "each AudioRender's worst time per 1/30 s of audio, against a calibration loop on this machine: a "
         "figure, never a failure",
         NeedsEntryPoints, renderTimes},
    };
}

}  // namespace vthost::validate
