/*
 * Measures a sound file before and after an effect, as spectra and as loudness, in two passes over
 * the file. The first pass reads blocks, mixes them to mono and pushes them into the input's
 * stream. The second renders the file through the effect, with a metered reader on one side and
 * SpectraWriter on the other, which feeds the output's stream and meter. Both streams get the same
 * length and hop, so their columns stand at the same times. Read and render failures come back in
 * status and failure.
 */
#include "vthost/plots/RenderedSpectrogram.h"

#include <fftw3.h>

#include <algorithm>

#include "vthost/cli/ExitStatus.h"
#include "vthost/cli/KeyframeReach.h"
#include "vthost/session/EffectRender.h"
#include "vthost/sound/AudioFile.h"
#include "vthost/sound/MeteredStreams.h"
#include "vthost/plots/Spectrogram.h"

namespace vthost::analyze {

namespace {

// Frames read at a time in the input's pass.
constexpr int32_t kReadFrames = 65536;

// The output's frames into its spectra and its loudness meter, in order, as
// each render is checked.
class SpectraWriter : public hostsim::OutputWriter {
public:
    SpectraWriter(SpectraStream& stream, LoudnessMeter& meter, SampleType type, int channels,
                  const std::function<void(double)>& progress, std::size_t frames)
        : stream_(stream), meter_(meter), type_(type), channels_(channels), progress_(progress), frames_(frames)
    {
    }

    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string& why) override
    {
        // The stream's push takes no position, so a gap or a repeat would shift the later columns
        // unnoticed; it is refused here instead.
        if (start < 0 || count < 0 || std::size_t(start) != stream_.framesPushed()) {
            why = "the output came out of order: frames from " + std::to_string(start) + " where " +
                  std::to_string(stream_.framesPushed()) + " was next";
            return false;
        }
        // The meter takes the raw frames with their channels apart, the spectra only the mono mix.
        meter_.add(type_, frames, count);
        const std::vector<float> mono = monoMix(frames, std::size_t(count), type_, channels_);
        stream_.push(mono.data(), mono.size());
        // The render is the second half of the progress. The lower bound of 1 avoids dividing by
        // zero when there are no frames.
        if (progress_) progress_(0.5 + 0.5 * double(stream_.framesPushed()) / double(std::max<std::size_t>(1, frames_)));
        return true;
    }

private:
    SpectraStream& stream_;
    LoudnessMeter& meter_;
    SampleType type_;
    int channels_;
    // A reference to the job's own function, which must outlive the writer.
    const std::function<void(double)>& progress_;
    std::size_t frames_;
};

}  // namespace

RenderedSpectra renderSpectra(const SpectrogramJob& job)
{
    RenderedSpectra result;
    AudioFileReader reader(job.input);
    const AudioFileInfo& info = reader.info();
    // Settled before the type is asked for, since the block size, the mono mix and the writer all
    // follow from it.
    reader.readAs(info.ownType ? *info.ownType : SampleType::Float32);
    const SampleType type = reader.type();
    result.sampleRate = double(info.sampleRate);
    result.frames = std::size_t(reader.frames());
    const std::size_t hop = spectrogramHop(result.frames);
    if (job.params != nullptr)
        result.lateKeyframes = keyframesPastEnd(*job.params, double(result.frames) / result.sampleRate);

    result.inputLoudness = std::make_unique<LoudnessMeter>(info.channels, info.sampleRate, info.channelMap);
    result.outputLoudness = std::make_unique<LoudnessMeter>(info.channels, info.sampleRate, info.channelMap);
    SpectraStream input(result.frames, hop);
    // Sized for a full block of interleaved frames and reused for each read.
    std::vector<unsigned char> block(std::size_t(kReadFrames) * std::size_t(info.channels) *
                                     std::size_t(hostsim::bytesPerSampleOf(type)));
    // The last block holds what is left: 150000 frames are read as 65536, 65536 and 18928.
    for (int32_t start = 0; start < reader.frames(); start += kReadFrames) {
        const int32_t count = std::min(kReadFrames, reader.frames() - start);
        std::string why;
        if (!reader.read(start, count, block.data(), why)) {
            result.status = ExitFileUnreadable;
            result.failure = why;
            return result;
        }
        const std::vector<float> mono = monoMix(block.data(), std::size_t(count), type, info.channels);
        input.push(mono.data(), mono.size());
        // The first pass fills 0 to 0.5, and SpectraWriter goes on from there.
        if (job.progress) job.progress(0.5 * double(start + count) / double(reader.frames()));
    }
    result.input = input.finish();

    SpectraStream output(result.frames, hop);
    SpectraWriter writer(output, *result.outputLoudness, type, info.channels, job.progress, result.frames);
    EffectRenderJob render;
    render.plugin = job.plugin;
    // The input's loudness measured as render measures it, beside the output's.
    MeteredReader metered(reader, *result.inputLoudness);
    // The render holds plain pointers to the reader and the writer, locals that stay alive until
    // it has returned.
    render.reader = &metered;
    render.writer = &writer;
    render.params = job.params;
    render.plan.quality = 1;
    render.plan.spanFrames = hostsim::framesPerVideoFrame(result.sampleRate);
    const EffectRenderOutcome outcome = renderThroughEffect(render);
    std::string why;
    // Asked only after a successful render, so that a failed render keeps its own status and
    // message.
    if (outcome.status == ExitOk && !metered.finish(why)) {
        result.status = ExitFileUnreadable;
        result.failure = why;
        return result;
    }
    // Also reached after a failed render; columns whose frames never came are then made from
    // zeros, so status has to be looked at first.
    result.output = output.finish();
    // The planner's own memory, which would otherwise live until exit.
    fftw_cleanup();
    result.status = outcome.status;
    result.failure = outcome.failure;
    // Only the first problem is added, which keeps the failure short.
    if (outcome.status == ExitHostRulesBroken && !outcome.problems.empty())
        result.failure += ": " + outcome.problems.front();
    return result;
}

}  // namespace vthost::analyze
