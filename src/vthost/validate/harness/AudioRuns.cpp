/*
 * Sends layer audio through a session and reports what came back as fail lines, figures and output
 * bytes. render wraps a whole plan, and wholeFileRender goes through it with a fresh instance to
 * produce reference output. renderOnce builds its own buffers for a single command and leaves the
 * judging to its caller. checkSameBytes compares two such outputs. The renders count into the
 * figures of the effect's case, so callers needn't add them again.
 */
#include "vthost/validate/harness/AudioRuns.h"

#include <cstdio>
#include <cstring>

#include "hostsim/CommandName.h"
#include "vthost/validate/harness/Signals.h"

namespace vthost::validate {

namespace {

// Guard on each side of renderOnce's output; for 16-bit stereo that is 64 bytes before and 64
// after.
constexpr int32_t kGuardFrames = 16;

}  // namespace

hostsim::RenderReport render(HostedEffect& effect, hostsim::Session& session, const hostsim::LayerAudio& layer,
                             const hostsim::RenderPlan& plan, const std::string& what, bool judge)
{
    hostsim::RenderReport report = hostsim::renderLayer(session, layer, plan);
    Figures& figures = effect.context().figures();
    figures.inputs += report.stats.spans;
    figures.commands += report.stats.commands;
    figures.audioSeconds += layer.sampleRate > 0 ? double(report.stats.framesFiltered) / layer.sampleRate : 0.0;
    // The description may hold several lines; each becomes a fail line of its own, so "a\nb"
    // counts as two failures. A newline at the very end adds no empty line, since start then
    // equals the text's size.
    if (judge && !report.clean()) {
        const std::string text = report.describe();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            effect.context().fail(what + ": " + text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // The host rules are checked even when judge is false.
    effect.checkHost(what);
    return report;
}

std::vector<unsigned char> wholeFileRender(HostedEffect& effect, const hostsim::ParamSet& source,
                                           const hostsim::LayerAudio& layer, const std::string& what)
{
    hostsim::Session* whole = effect.addInstance();
    // Without an instance the result is empty, so callers get no bytes to compare against.
    if (whole == nullptr) return {};
    // Parameter 0 is not copied, and the loop stops at the shorter of the two sets.
    for (int32_t i = 1; i < source.count() && i < whole->params().count(); ++i) {
        const auto& keys = source.keyframes(i);
        // A parameter without keyframes is constant, so its value at time 0 stands for the whole
        // layer; otherwise every keyframe is copied with its time.
        if (keys.empty()) {
            whole->params().setValue(i, source.valueAt(i, 0.0));
        } else {
            for (const hostsim::Keyframe& k : keys) whole->params().setKeyframe(i, k.seconds, k.value);
        }
    }
    hostsim::RenderPlan plan;
    plan.quality = 1;
    // Chunks keep the buffers of a long layer small; with steady settings
    // they change nothing.
    plan.chunkFrames = 1 << 16;
    // Rendered with judging on, so a problem in the reference itself fails the case under its own
    // name.
    const hostsim::RenderReport report = render(effect, *whole, layer, plan, what + " (the whole-file render)");
    effect.send(*whole, CmdSequenceSetdown, what + ": SequenceSetdown of the whole-file instance");
    return report.output;
}

SingleRender renderOnce(HostedEffect& effect, hostsim::Session& session, const hostsim::LayerAudio& layer,
                        int32_t inStart, int32_t inDuration, int32_t outStart, int32_t outDuration,
                        const std::string& what, int16_t destChannels)
{
    SingleRender r;
    SoundDesc source = layer.sound();
    SoundDesc dest = layer.sound();
    if (destChannels != 0) dest.channelCount = destChannels;
    const std::size_t inFrameBytes = layer.frameBytes();
    // Negative counts are taken as 0 before the conversion; as a std::size_t, -1 would become an
    // enormous size.
    const std::size_t outFrameBytes =
        std::size_t(dest.channelCount > 0 ? dest.channelCount : 0) * std::size_t(dest.bytesPerSample > 0 ? dest.bytesPerSample : 0);

    std::vector<unsigned char> input(std::size_t(inDuration > 0 ? inDuration : 0) * inFrameBytes, 0);
    for (int64_t i = 0; i < inDuration; ++i) {
        // Computed in 64 bits, so a start near the int32_t limit can't overflow. With inStart -2
        // and inDuration 5, the first two input frames stay zero and the other three hold layer
        // frames 0 to 2.
        const int64_t frame = inStart + i;
        if (frame >= 0 && frame < layer.frames())
            std::memcpy(input.data() + std::size_t(i) * inFrameBytes,
                        layer.samples.data() + std::size_t(frame) * inFrameBytes, inFrameBytes);
    }
    const std::vector<unsigned char> inputBefore = input;
    const std::size_t guardBytes = std::size_t(kGuardFrames) * outFrameBytes;
    const std::size_t outBytes = std::size_t(outDuration > 0 ? outDuration : 0) * outFrameBytes;
    // Laid out as guard, output, guard, all filled with poison. For 100 frames of 16-bit stereo
    // that is 64 + 400 + 64 = 528 bytes.
    std::vector<unsigned char> output =
        hostsim::poisonedBuffer(dest.format, dest.bytesPerSample, outBytes + 2 * guardBytes);

    // The effect is given the address just past the front guard, so a write before or after its
    // span lands in poison that is counted below.
    session.setSounds(source, input.empty() ? nullptr : input.data(), dest, output.data() + guardBytes);
    r.result = session.audioRender(inStart, inDuration, outStart, outDuration);
    ++effect.context().figures().commands;
    effect.context().figures().audioSeconds += layer.sampleRate > 0 ? double(inDuration) / layer.sampleRate : 0.0;
    effect.checkHost(what);

    r.output.assign(output.begin() + std::ptrdiff_t(guardBytes), output.begin() + std::ptrdiff_t(guardBytes + outBytes));
    auto poisonIn = [&](const unsigned char* p, std::size_t size) {
        return hostsim::countPoison(dest.format, dest.bytesPerSample, p, size);
    };
    r.unwritten = poisonIn(r.output.data(), r.output.size());
    const int64_t guardSamples = dest.bytesPerSample > 0 ? int64_t(guardBytes / std::size_t(dest.bytesPerSample)) : 0;
    // Guard samples that are no longer poison were written. In stereo each side has 32 samples, so
    // 61 still poisoned out of 64 means 3 writes.
    r.guardWrites = 2 * guardSamples - poisonIn(output.data(), guardBytes) -
                    poisonIn(output.data() + guardBytes + outBytes, guardBytes);
    r.inputChanged = input != inputBefore;
    return r;
}

bool checkSameBytes(CaseContext& context, const hostsim::LayerAudio& layer, const std::vector<unsigned char>& got,
                    const std::vector<unsigned char>& want, const std::string& what)
{
    if (got == want) return true;
    if (got.size() != want.size()) {
        context.fail(what + ": " + std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
                     " were expected");
        return false;
    }
    const std::size_t bytes = std::size_t(layer.bytesPerSample > 0 ? layer.bytesPerSample : 1);
    // The search has no bound of its own. It relies on the buffers having equal size and differing
    // somewhere, which the returns above settle, and on their holding whole samples.
    std::size_t first = 0;
    while (std::memcmp(got.data() + first * bytes, want.data() + first * bytes, bytes) == 0) ++first;
    std::size_t count = 0;
    for (std::size_t i = 0; i + bytes <= got.size(); i += bytes)
        count += std::memcmp(got.data() + i, want.data() + i, bytes) != 0 ? 1 : 0;
    const SampleFormat format = formatOf(layer);
    char line[200];
    const std::size_t channels = std::size_t(layer.channelCount > 0 ? layer.channelCount : 1);
    // Sample values are printed only for supported formats; others get just the position. Samples
    // are interleaved, so in stereo sample 7 is frame 3, channel 1.
    if (isSupported(format.format, format.bytesPerSample))
        std::snprintf(line, sizeof line, "%zu samples differ, the first at frame %zu channel %zu: %.9g, not %.9g",
                      count, first / channels, first % channels, sampleValue(format, got.data(), first),
                      sampleValue(format, want.data(), first));
    else
        std::snprintf(line, sizeof line, "%zu samples differ, the first at frame %zu channel %zu", count,
                      first / channels, first % channels);
    context.fail(what + ": " + line);
    return false;
}

// Fields not set here keep RenderPlan's defaults.
hostsim::RenderPlan spansOf(int32_t quality, int32_t spanFrames, uint64_t seed)
{
    hostsim::RenderPlan plan;
    plan.quality = quality;
    plan.spanFrames = spanFrames;
    plan.seed = seed;
    return plan;
}

}  // namespace vthost::validate
