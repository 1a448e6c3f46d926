/*
 * Turns the facts of one render into a JSON object and writes JSON to a file as two separate
 * steps. renderReportJson follows the info, encoding, job and outcome pointers of RenderFacts
 * without testing them, so its caller must have set all four, also for a render that failed. The
 * level meter may be null. The writer knows nothing of renders: it takes any JSON value and hands
 * back a failed write as text.
 */
#include "vthost/verbs/RenderReport.h"

#include <cmath>

#include "vthost/output/OutputFile.h"
#include "vthost/sound/LoudnessJson.h"

namespace vthost {

namespace {

// One object per channel in the meter's order. A null meter gives JSON null, which a reader can
// tell from an empty list of channels.
nlohmann::json levelsJson(const LevelMeter* meter)
{
    if (meter == nullptr) return nullptr;
    nlohmann::json channels = nlohmann::json::array();
    // Peaks are linear: 1.0 is 0 dB and 0.5 is about -6.02 dB. A peak of zero goes to decibelsJson
    // as minus infinity, without taking a logarithm.
    for (const ChannelLevel& level : meter->channels())
        channels.push_back({{"peak_dbfs", decibelsJson(level.peak > 0.0 ? 20.0 * std::log10(level.peak) : -INFINITY)},
                            {"clipped", level.clipped},
                            {"not_finite", level.notFinite}});
    return channels;
}

}  // namespace

nlohmann::json renderReportJson(const RenderFacts& facts)
{
    nlohmann::json json;
    const AudioFileInfo& info = *facts.info;
    json["input"] = {{"path", facts.input},
                     {"container", info.container},
                     {"encoding", info.encoding},
                     {"lossy", info.lossy},
                     {"channels", info.channels},
                     {"sample_rate", info.sampleRate},
                     {"frames", info.frames},
                     {"notes", info.notes},
                     {"not_finite", facts.inputNotFinite},
                     {"loudness", loudnessJson(facts.inputLoudness)}};
    const OutputEncoding& encoding = *facts.encoding;
    json["output"] = {{"path", facts.output},
                      {"container", containerName(encoding.container)},
                      {"encoding", encoding.encoding},
                      {"lossy", isLossy(encoding.container)},
                      {"note", encoding.note},
                      {"speaker_positions", !encoding.channelMap.empty()},
                      {"levels", levelsJson(facts.levels)},
                      {"loudness", loudnessJson(facts.outputLoudness)}};
    const hostsim::RenderPlan& plan = facts.job->plan;
    nlohmann::json render = {{"quality", plan.quality},
                             {"span_frames", plan.spanFrames},
                             {"chunk_frames", plan.chunkFrames},
                             {"frames", layerFrames(*facts.job)}};
    // With no matching sample type the key is absent, not null.
    if (const std::optional<SampleType> type = hostsim::sampleTypeOf(layerSound(*facts.job)))
        render["sample_type"] = shortSampleTypeName(*type);
    const EffectRenderOutcome& outcome = *facts.outcome;
    // These keys exist only after a completed render, so a reader of the report must test for
    // them.
    if (outcome.rendered) {
        const hostsim::RenderStats& stats = outcome.report.stats;
        render["spans"] = stats.spans;
        render["frames_filtered"] = stats.framesFiltered;
        render["frames_written"] = stats.framesWritten;
        render["commands"] = stats.commands;
        render["wall_seconds"] = outcome.renderSeconds;
    }
    // This copies the object, so any further key for it has to be added above.
    json["render"] = render;
    json["host_problems"] = outcome.problems;
    // Spans with problems beyond those listed, counted only.
    json["host_problems_in_unlisted_spans"] = outcome.report.unlistedSpans;
    // Both arms are wrapped as JSON because the conditional needs one common type; an empty
    // message becomes null.
    json["result"] = {{"exit_status", facts.status},
                      {"error", facts.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(facts.error)},
                      {"written", facts.written}};
    return json;
}

std::string writeJsonFile(const std::filesystem::path& path, const nlohmann::json& json)
{
    try {
        writeOutputFile(path, json.dump(2) + "\n");
    } catch (const OutputFileError& e) {
        return e.what();
    }
    return "";
}

}  // namespace vthost
