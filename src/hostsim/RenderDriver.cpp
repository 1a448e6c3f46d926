#include "hostsim/RenderDriver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hostsim {

namespace {

constexpr uint32_t kFloatPoisonBits = 0x7fe0deadu;
constexpr unsigned char kBytePoison = 0xa5;

// splitmix64: the same sequence on every platform and standard library.
uint64_t nextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::string spanName(const AudioSpan& span)
{
    return "span " + std::to_string(span.start) + "+" + std::to_string(span.duration);
}

std::string rangeName(int64_t start, int64_t duration)
{
    return std::to_string(start) + ".." + std::to_string(start + duration);
}

int64_t frameBytesOf(int16_t channels, int16_t bytes)
{
    return channels > 0 && bytes > 0 ? int64_t(channels) * bytes : 0;
}

// Frames of samples framed by guard frames on both sides, all poisoned at
// first; data() is the first frame.
class GuardedBuffer {
public:
    GuardedBuffer(int16_t format, int16_t bytesPerSample, int16_t channels, int64_t frames,
                  int64_t guardFrames)
        : format_(format),
          bytesPerSample_(bytesPerSample > 0 ? bytesPerSample : 0),
          frameBytes_(frameBytesOf(channels, bytesPerSample)),
          frames_(frames > 0 ? frames : 0),
          guardBytes_(guardFrames * frameBytes_)
    {
        bytes_.resize(std::size_t(frames_ * frameBytes_ + 2 * guardBytes_));
        const std::vector<unsigned char> poison = poisonSample(format, bytesPerSample_);
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = poison[i % poison.size()];
    }

    unsigned char* data() { return bytes_.data() + guardBytes_; }
    const unsigned char* data() const { return bytes_.data() + guardBytes_; }
    int64_t frames() const { return frames_; }

    int64_t poisonInside() const { return countPoison(data(), frames_ * frameBytes_); }

    // Guard samples no longer poisoned.
    int64_t guardChanges() const
    {
        const int64_t guardSamples = bytesPerSample_ > 0 ? guardBytes_ / bytesPerSample_ : 0;
        return 2 * guardSamples - countPoison(bytes_.data(), guardBytes_) -
               countPoison(data() + frames_ * frameBytes_, guardBytes_);
    }

private:
    int64_t countPoison(const unsigned char* p, int64_t size) const
    {
        if (bytesPerSample_ == 0) return 0;
        int64_t count = 0;
        for (int64_t i = 0; i + bytesPerSample_ <= size; i += bytesPerSample_)
            count += isPoison(format_, int16_t(bytesPerSample_), p + i) ? 1 : 0;
        return count;
    }

    int16_t format_;
    int64_t bytesPerSample_;
    int64_t frameBytes_;
    int64_t frames_;
    int64_t guardBytes_;
    std::vector<unsigned char> bytes_;
};

std::vector<AudioSpan> spansOf(const LayerAudio& layer, const RenderPlan& plan)
{
    std::vector<AudioSpan> spans = plan.spans;
    if (spans.empty()) {
        const int32_t frames = layer.frames();
        if (plan.spanFrames > 0) {
            for (int32_t start = 0; start < frames; start += plan.spanFrames)
                spans.push_back({start, std::min(plan.spanFrames, frames - start)});
        } else {
            spans.push_back({0, frames});
        }
    }
    if (plan.order == SpanOrder::Random) {
        uint64_t state = plan.seed;
        for (std::size_t i = spans.size(); i > 1; --i)
            std::swap(spans[i - 1], spans[std::size_t(nextRandom(state) % i)]);
    }
    return spans;
}

class SpanRenderer {
public:
    SpanRenderer(Session& session, const LayerAudio& layer, const RenderPlan& plan,
                 RenderReport& report, uint64_t& random)
        : session_(session), layer_(layer), plan_(plan), report_(report), random_(random)
    {
    }

    SpanResult render(const AudioSpan& span)
    {
        SpanResult r;
        r.span = span;
        SoundDesc source = layer_.sound();
        SoundDesc dest = layer_.sound();
        if (plan_.destChannelCount != 0) dest.channelCount = plan_.destChannelCount;
        session_.setSourceSound(source);
        session_.setDestSound(dest);

        r.setupResult = session_.audioSetup(span.start, span.duration);
        ++report_.stats.commands;
        r.input = {session_.lastOut().startSample, session_.lastOut().durationSamples};
        if (r.setupResult == ErrNone) renderInput(r, source, dest);

        // Sent whatever happened before: the effect may hold frame data.
        r.setdownResult = session_.audioSetdown();
        ++report_.stats.commands;

        r.result = r.setupResult;
        for (const RenderCommand& c : r.renders) {
            if (r.result == ErrNone) r.result = c.result;
        }
        if (r.result == ErrNone) r.result = r.setdownResult;
        return r;
    }

private:
    void problem(SpanResult& r, const std::string& text)
    {
        r.problems.push_back(spanName(r.span) + ": " + text);
    }

    int32_t nextChunk(int32_t left)
    {
        int64_t size = left;
        if (plan_.randomChunkMax > 0)
            size = 1 + int64_t(nextRandom(random_) % uint64_t(plan_.randomChunkMax));
        else if (plan_.chunkFrames > 0)
            size = plan_.chunkFrames;
        return int32_t(std::min<int64_t>(size, left));
    }

    // Copies the layer's frames [start, start + frames) into input; the
    // caller has checked that they lie within the layer.
    void fillInput(GuardedBuffer& input, int64_t start)
    {
        const int64_t frameBytes = int64_t(layer_.frameBytes());
        std::memcpy(input.data(), layer_.samples.data() + start * frameBytes,
                    std::size_t(input.frames() * frameBytes));
    }

    // Whether input frames [from, from + frames) still hold the layer's.
    bool inputIntact(const GuardedBuffer& input, int64_t inputStart, int64_t from, int64_t frames)
    {
        const int64_t frameBytes = int64_t(layer_.frameBytes());
        return std::memcmp(input.data() + from * frameBytes,
                           layer_.samples.data() + (inputStart + from) * frameBytes,
                           std::size_t(frames * frameBytes)) == 0;
    }

    void renderInput(SpanResult& r, SoundDesc source, SoundDesc dest)
    {
        const int64_t inputStart = r.input.start;
        const int64_t inputEnd = inputStart + r.input.duration;
        const int64_t spanEnd = int64_t(r.span.start) + r.span.duration;
        if (r.input.duration < 0) {
            problem(r, "AudioSetup asked for the input " + rangeName(inputStart, r.input.duration));
            return;
        }
        // Checked before the buffer is made: a plug-in asking for far more
        // than the layer must not make the host allocate it.
        if (inputStart < 0 || inputEnd > layer_.frames()) {
            problem(r, "input " + rangeName(inputStart, r.input.duration) +
                           " reaches outside the layer 0.." + std::to_string(layer_.frames()));
            return;
        }
        GuardedBuffer input(source.format, source.bytesPerSample, source.channelCount,
                            r.input.duration, plan_.guardFrames);
        fillInput(input, inputStart);

        const int64_t sourceFrameBytes = frameBytesOf(source.channelCount, source.bytesPerSample);
        int64_t pos = inputStart;
        do {
            const int64_t chunkEnd = pos + nextChunk(int32_t(inputEnd - pos));
            // The part of the output span within the chunk; a chunk wholly
            // before it has an empty output at its end.
            const int64_t outStart = std::clamp<int64_t>(r.span.start, pos, chunkEnd);
            const int64_t outEnd = std::clamp<int64_t>(spanEnd, outStart, chunkEnd);

            GuardedBuffer output(dest.format, dest.bytesPerSample, dest.channelCount,
                                 outEnd - outStart, plan_.guardFrames);
            source.data = input.data() + (pos - inputStart) * sourceFrameBytes;
            dest.data = output.data();
            session_.setSourceSound(source);
            session_.setDestSound(dest);

            RenderCommand c{};
            c.inStart = int32_t(pos);
            c.inDuration = int32_t(chunkEnd - pos);
            c.outStart = int32_t(outStart);
            c.outDuration = int32_t(outEnd - outStart);
            c.result = session_.audioRender(c.inStart, c.inDuration, c.outStart, c.outDuration);
            c.unwrittenSamples = output.poisonInside();
            c.guardWrites = output.guardChanges();
            ++report_.stats.commands;
            report_.stats.framesFiltered += c.inDuration;
            report_.stats.framesWritten += c.outDuration;

            const std::string what = "AudioRender " + rangeName(c.inStart, c.inDuration) +
                                     " into " + rangeName(c.outStart, c.outDuration);
            if (c.result == ErrNone && c.unwrittenSamples != 0)
                problem(r, what + " left " + std::to_string(c.unwrittenSamples) +
                               " samples unwritten");
            if (c.guardWrites != 0)
                problem(r, what + " wrote " + std::to_string(c.guardWrites) +
                               " samples outside the output span");
            if (!inputIntact(input, inputStart, pos - inputStart, chunkEnd - pos))
                problem(r, what + " changed its input");
            placeOutput(output, outStart, dest.channelCount);
            r.renders.push_back(c);
            if (c.result != ErrNone) break;
            pos = chunkEnd;
        } while (pos < inputEnd);

        if (!inputIntact(input, inputStart, 0, input.frames()))
            problem(r, "the input " + rangeName(inputStart, r.input.duration) + " was changed");
        if (input.guardChanges() != 0)
            problem(r, "the guard frames around the input " + rangeName(inputStart, r.input.duration) +
                           " were written");
    }

    // Copies a command's output into the layer's output, where it fits.
    void placeOutput(const GuardedBuffer& output, int64_t start, int16_t channels)
    {
        if (channels != layer_.channelCount) return;
        const int64_t frameBytes = int64_t(layer_.frameBytes());
        const int64_t layerFrames = layer_.frames();
        for (int64_t i = 0; i < output.frames(); ++i) {
            const int64_t frame = start + i;
            if (frame < 0 || frame >= layerFrames) continue;
            std::memcpy(report_.output.data() + frame * frameBytes, output.data() + i * frameBytes,
                        std::size_t(frameBytes));
        }
    }

    Session& session_;
    const LayerAudio& layer_;
    const RenderPlan& plan_;
    RenderReport& report_;
    uint64_t& random_;
};

}  // namespace

std::size_t LayerAudio::frameBytes() const { return std::size_t(frameBytesOf(channelCount, bytesPerSample)); }

int32_t LayerAudio::frames() const
{
    const std::size_t size = frameBytes();
    return size == 0 ? 0 : int32_t(samples.size() / size);
}

SoundDesc LayerAudio::sound() const
{
    SoundDesc sound{};
    sound.sampleRate = sampleRate;
    sound.channelCount = channelCount;
    sound.format = format;
    sound.bytesPerSample = bytesPerSample;
    return sound;
}

int32_t framesPerVideoFrame(double sampleRate, double fps)
{
    return int32_t(sampleRate / fps + 0.5);
}

std::vector<unsigned char> poisonSample(int16_t format, int16_t bytesPerSample)
{
    if (format == SoundFormatFloat && bytesPerSample == 4) {
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &kFloatPoisonBits, 4);
        return bytes;
    }
    if (format == SoundFormatSignedInt && bytesPerSample == 2) {
        const int16_t value = INT16_MIN;
        std::vector<unsigned char> bytes(2);
        std::memcpy(bytes.data(), &value, 2);
        return bytes;
    }
    if (format == SoundFormatSignedInt && bytesPerSample == 1) return {0x80};
    return std::vector<unsigned char>(std::size_t(bytesPerSample > 0 ? bytesPerSample : 1), kBytePoison);
}

bool isPoison(int16_t format, int16_t bytesPerSample, const unsigned char* p)
{
    const std::vector<unsigned char> poison = poisonSample(format, bytesPerSample);
    return std::memcmp(p, poison.data(), poison.size()) == 0;
}

bool RenderReport::clean() const
{
    for (const SpanResult& span : spans) {
        if (span.result != ErrNone || !span.problems.empty()) return false;
    }
    return true;
}

std::string RenderReport::describe() const
{
    std::string text;
    for (const SpanResult& span : spans) {
        if (span.setupResult != ErrNone)
            text += spanName(span.span) + ": AudioSetup returned " + std::to_string(span.setupResult) + "\n";
        for (const RenderCommand& c : span.renders) {
            if (c.result != ErrNone)
                text += spanName(span.span) + ": AudioRender " + rangeName(c.inStart, c.inDuration) +
                        " returned " + std::to_string(c.result) + "\n";
        }
        if (span.setdownResult != ErrNone)
            text += spanName(span.span) + ": AudioSetdown returned " +
                    std::to_string(span.setdownResult) + "\n";
        for (const std::string& p : span.problems) text += p + "\n";
    }
    return text;
}

RenderReport renderLayer(Session& session, const LayerAudio& layer, const RenderPlan& plan)
{
    RenderReport report;
    const std::vector<unsigned char> poison = poisonSample(layer.format, layer.bytesPerSample);
    report.output.resize(std::size_t(layer.frames()) * layer.frameBytes());
    for (std::size_t i = 0; i < report.output.size(); ++i) report.output[i] = poison[i % poison.size()];

    session.setQuality(plan.quality);
    uint64_t random = plan.seed ^ 0x5851f42d4c957f2du;
    SpanRenderer renderer(session, layer, plan, report, random);
    for (const AudioSpan& span : spansOf(layer, plan)) {
        report.spans.push_back(renderer.render(span));
        ++report.stats.spans;
    }
    return report;
}

}  // namespace hostsim
