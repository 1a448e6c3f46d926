/*
 * Words a render's plan and outcome as lines of text for a person to read. printRenderSummary
 * gives the plan first, then the measured figures if the render ran, then the host's problems. The
 * helpers build strings from their arguments alone and share no state, so they can be called in
 * any order.
 */
#include "vthost/verbs/RenderSummary.h"

#include "vthost/sound/AudioFile.h"

namespace vthost {

namespace {

// Only a count of exactly 1 takes the singular, so zero reads "0 frames".
std::string plural(int64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Keeps trailing zeros, unlike formatSeconds: 10 with 3 digits is "10.000". Text too long for the
// buffer is cut short, not written past it.
std::string fixed(double value, int digits)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string describePlan(const EffectRenderJob& job)
{
    const hostsim::RenderPlan& plan = job.plan;
    const int32_t frames = layerFrames(job);
    const SoundDesc sound = layerSound(job);
    std::string text = "quality " + std::to_string(plan.quality);
    if (const std::optional<SampleType> type = hostsim::sampleTypeOf(sound))
        text += std::string(", samples as ") + shortSampleTypeName(*type) + " (" + describeSampleType(*type) + ")";
    // A span of zero, or one that reaches the layer's length, means a single span. For a layer of
    // 441000 frames at 44100 Hz, a span of 44100 reads "output spans of 44100 frames (1 s)".
    if (plan.spanFrames > 0 && plan.spanFrames < frames)
        text += ", output spans of " + plural(plan.spanFrames, "frame", "frames") + " (" +
                formatSeconds(plan.spanFrames / sound.sampleRate) + " s)";
    else
        text += ", one output span over the whole layer";
    text += plan.chunkFrames > 0 ? ", at most " + plural(plan.chunkFrames, "frame", "frames") + " per AudioRender"
                                 : ", each input span in one AudioRender";
    return text;
}

}  // namespace

// Six significant digits without trailing zeros. From a million up the format turns to an
// exponent: 1234567 becomes "1.23457e+06".
std::string formatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", seconds);
    return text;
}

// The rate goes through formatSeconds only for its number format, which prints 44100 without
// decimals.
std::string describeLayer(const SoundDesc& sound, int32_t frames)
{
    return plural(sound.channelCount, "channel", "channels") + ", " + formatSeconds(sound.sampleRate) + " Hz, " +
           plural(frames, "frame", "frames") + " (" + fixed(frames / sound.sampleRate, 3) + " s)";
}

std::string describeLayer(const hostsim::LayerAudio& layer) { return describeLayer(layer.sound(), layer.frames()); }

void printRenderSummary(std::FILE* to, const EffectRenderJob& job, const EffectRenderOutcome& outcome)
{
    std::fprintf(to, "Render: %s\n", describePlan(job).c_str());
    if (outcome.rendered) {
        const hostsim::RenderStats& stats = outcome.report.stats;
        const double written = double(stats.framesWritten);
        // 120 frames filtered for 100 written print as "1.20"; with none written a dash avoids
        // dividing by zero. The temporary string behind c_str() lives until the whole call is
        // over.
        std::fprintf(to, "  frames %d, spans %lld, frames filtered %lld against %lld written (%s per frame written), %lld commands\n",
                     int(layerFrames(job)), static_cast<long long>(stats.spans),
                     static_cast<long long>(stats.framesFiltered), static_cast<long long>(stats.framesWritten),
                     written > 0 ? fixed(double(stats.framesFiltered) / written, 2).c_str() : "-",
                     static_cast<long long>(stats.commands));
        // Ten seconds of audio rendered in four print as "2.5x"; a wall time of zero prints a
        // dash.
        const double audioSeconds = layerFrames(job) / layerSound(job).sampleRate;
        std::fprintf(to, "  wall time %s s, %s real time\n", fixed(outcome.renderSeconds, 3).c_str(),
                     outcome.renderSeconds > 0.0 ? (fixed(audioSeconds / outcome.renderSeconds, 1) + "x").c_str()
                                                 : "-");
    }
    if (outcome.problems.empty()) {
        std::fprintf(to, "Host checks: no problems\n");
        return;
    }
    std::fprintf(to, "Host checks: %s\n", plural(int64_t(outcome.problems.size()), "problem", "problems").c_str());
    for (const std::string& p : outcome.problems) std::fprintf(to, "  %s\n", p.c_str());
    // Spans past the listed ones are counted, not listed, nor counted as problems.
    if (outcome.report.unlistedSpans != 0)
        std::fprintf(to, "  and the same or other problems in %lld more spans\n",
                     static_cast<long long>(outcome.report.unlistedSpans));
}

}  // namespace vthost
