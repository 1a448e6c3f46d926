/*
 * Cuts a layer into output spans, drives an effect through AudioSetup, AudioRender and
 * AudioSetdown for each, and reports what went wrong. renderLayer and renderStreamed both go
 * through renderSpans, which hands the planned spans one at a time to a single SpanRenderer. That
 * object keeps its buffers, poison and chunk-size state from span to span and writes into the
 * caller's report, where a recorded stream failure also ends the loop. Within a chunk the order
 * matters: read the input, snapshot it, poison the output, send the command, check, and only then
 * write.
 */
#include "hostsim/RenderDriver.h"

#include "hostsim/Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "hostsim/Poison.h"
#include "hostsim/Random.h"

namespace hostsim {

namespace {

// Prints start and duration, while rangeName prints start and end: 400 and 200 read "span 400+200"
// here and "400..600" there.
std::string spanName(const AudioSpan& span)
{
    return "span " + std::to_string(span.start) + "+" + std::to_string(span.duration);
}

std::string rangeName(int64_t start, int64_t duration)
{
    return std::to_string(start) + ".." + std::to_string(start + duration);
}

// A count of zero or less gives 0, which LayerAudio::frames and MemoryOutput::write test for
// before they divide by the frame size.
int64_t frameBytesOf(int16_t channels, int16_t bytes)
{
    return channels > 0 && bytes > 0 ? int64_t(channels) * bytes : 0;
}

std::vector<AudioSpan> spansOf(int32_t frames, const RenderPlan& plan)
{
    std::vector<AudioSpan> spans = plan.spans;
    if (spans.empty()) {
        if (plan.spanFrames > 0) {
            // 1000 frames at 400 per span give 0+400, 400+400 and 800+200. An empty layer gives no
            // span here, whereas the branch below gives one span of 0 frames.
            for (int32_t start = 0; start < frames; start += plan.spanFrames)
                spans.push_back({start, std::min(plan.spanFrames, frames - start)});
        } else {
            spans.push_back({0, frames});
        }
    }
    if (plan.order == SpanOrder::Random) {
        uint64_t state = plan.seed;
        // A Fisher-Yates shuffle from the back: slot i - 1 swaps with one of the first i slots,
        // itself included, so the result holds the same spans, each as often as before.
        for (std::size_t i = spans.size(); i > 1; --i)
            std::swap(spans[i - 1], spans[std::size_t(nextRandom(state) % i)]);
    }
    return spans;
}

// Holds the plan and the report by reference, so both must outlive it. Members are initialised in
// the order they are declared: source_ and dest_ must stay after layerSound_, and the input buffer
// and the poisons after source_.
class SpanRenderer {
public:
    SpanRenderer(Session& session, LayerReader& reader, OutputWriter& writer, const RenderPlan& plan,
                 RenderReport& report, bool keepCommands)
        : session_(session),
          reader_(reader),
          writer_(writer),
          plan_(plan),
          report_(report),
          keepCommands_(keepCommands),
          layerSound_(reader.sound()),
          layerFrames_(reader.frames()),
          random_(plan.seed ^ 0x5851f42d4c957f2du),
          source_(layerSound_),
          dest_(layerSound_),
          input_(frameBytesOf(source_.channelCount, source_.bytesPerSample), plan.guardFrames),
          output_(0, 0),
          inputPoison_(source_.format, source_.bytesPerSample),
          outputPoison_(source_.format, source_.bytesPerSample)
    {
        // The output's frame size is known only once this override is applied, which is why
        // output_ starts empty and is replaced below. For a 2-channel float32 layer with
        // destChannelCount 1, input frames take 8 bytes and output frames 4.
        if (plan_.destChannelCount != 0) dest_.channelCount = plan_.destChannelCount;
        output_ = GuardedBuffer(frameBytesOf(dest_.channelCount, dest_.bytesPerSample), plan.guardFrames);
    }

    SpanResult render(const AudioSpan& span)
    {
        SpanResult r;
        r.span = span;
        // Setup goes out without sample data; renderInput sets the buffers before each
        // AudioRender.
        session_.setSounds(source_, nullptr, dest_, nullptr);

        r.setupResult = session_.audioSetup(span.start, span.duration);
        ++report_.stats.commands;
        // Session presets these two fields with the span, so an effect that leaves them alone asks
        // for exactly the span as its input. They are copied now because the next command replaces
        // lastOut.
        r.input = {session_.lastOut().startSample, session_.lastOut().durationSamples};
        if (r.setupResult == ErrNone) renderInput(r);

        // Sent whatever happened before: the effect may hold frame data.
        r.setdownResult = session_.audioSetdown();
        ++report_.stats.commands;

        r.result = r.setupResult;
        // A failed command is kept in renders even when successful ones are not, so this finds the
        // first failure in both modes.
        for (const RenderCommand& c : r.renders) {
            if (r.result == ErrNone) r.result = c.result;
        }
        if (r.result == ErrNone) r.result = r.setdownResult;
        return r;
    }

    bool stopped() const { return report_.streamFailure.side != StreamFailure::Side::None; }

private:
    void problem(SpanResult& r, const std::string& text)
    {
        r.problems.push_back(spanName(r.span) + ": " + text);
    }

    // left is what remains of the input. randomChunkMax takes precedence over chunkFrames, and
    // with neither set the whole rest goes out at once. The result is at least 1 while left is
    // positive, so the caller's loop advances. With left 100 and chunkFrames 64 the chunks are 64
    // and then 36.
    int32_t nextChunk(int32_t left)
    {
        int64_t size = left;
        if (plan_.randomChunkMax > 0)
            size = 1 + int64_t(nextRandom(random_) % uint64_t(plan_.randomChunkMax));
        else if (plan_.chunkFrames > 0)
            size = plan_.chunkFrames;
        return int32_t(std::min<int64_t>(size, left));
    }

    void streamFailed(StreamFailure::Side side, const std::string& why)
    {
        report_.streamFailure.side = side;
        report_.streamFailure.why = why;
    }

    // Output samples that hold the poison where the input, at the same place
    // of the layer, does not hold the same value.
    int64_t unwritten(int64_t outOffset) const
    {
        // Counting first spares the sample-by-sample comparison when no poison is left in the
        // output.
        const int64_t poisoned = outputPoison_.count(output_.data(), output_.bytes());
        if (poisoned == 0) return 0;
        const bool sameShape = dest_.channelCount == source_.channelCount;
        // With different channel counts the samples of input and output do not line up, so every
        // poisoned sample counts.
        if (!sameShape) return poisoned;
        const int64_t sampleBytes = int64_t(outputPoison_.sample().size());
        const int64_t frameBytes = frameBytesOf(dest_.channelCount, dest_.bytesPerSample);
        // outOffset is the distance in frames from the chunk's start to the output's start. For
        // chunk 400..600 and a span starting at 500 it is 100, so output frame 0 is compared with
        // input frame 100.
        const unsigned char* in = input_.data() + outOffset * frameBytes;
        int64_t count = 0;
        for (int64_t i = 0; i < output_.bytes(); i += sampleBytes) {
            const unsigned char* o = output_.data() + i;
            if (outputPoison_.matches(o) && std::memcmp(o, in + i, std::size_t(sampleBytes)) != 0) ++count;
        }
        return count;
    }

    void renderInput(SpanResult& r)
    {
        // The ends are computed in 64 bits because the effect chooses start and duration, and
        // their sum could overflow an int32_t.
        const int64_t inputStart = r.input.start;
        const int64_t inputEnd = inputStart + r.input.duration;
        const int64_t spanEnd = int64_t(r.span.start) + r.span.duration;
        if (r.input.duration < 0) {
            problem(r, "AudioSetup asked for the input " + rangeName(inputStart, r.input.duration));
            return;
        }
        // Checked before anything is read: a plug-in asking for far more
        // than the layer must not make the host allocate it.
        if (inputStart < 0 || inputEnd > layerFrames_) {
            problem(r, "input " + rangeName(inputStart, r.input.duration) + " reaches outside the layer 0.." +
                           std::to_string(layerFrames_));
            return;
        }
        // The input must end where the output span ends, or part of the span is never rendered.
        if (inputEnd < spanEnd) {
            problem(r, "the input " + rangeName(inputStart, r.input.duration) +
                           " AudioSetup asked for ends before the output span, at " + std::to_string(spanEnd));
            return;
        }
        const bool float32 = sampleTypeOf(source_) == SampleType::Float32;
        int64_t pos = inputStart;
        // The body runs at least once, so an empty input that passes the checks above still gets
        // one AudioRender, with 0 frames in and out.
        do {
            const int64_t chunkEnd = pos + nextChunk(int32_t(inputEnd - pos));
            // The part of the output span within the chunk; a chunk wholly
            // before it has an empty output at its end.
            const int64_t outStart = std::clamp<int64_t>(r.span.start, pos, chunkEnd);
            // Using outStart as the lower bound keeps the duration from going negative. For span
            // 500+200 and input 400..800 in chunks of 200, chunk 400..600 writes 500..600 and
            // chunk 600..800 writes 600..700. A chunk wholly after the span has an empty output at
            // its start.
            const int64_t outEnd = std::clamp<int64_t>(spanEnd, outStart, chunkEnd);

            input_.resize(chunkEnd - pos);
            std::string why;
            if (input_.frames() > 0 && !reader_.read(int32_t(pos), int32_t(input_.frames()), input_.data(), why)) {
                streamFailed(StreamFailure::Side::Input, why);
                return;
            }
            input_.fillGuards(inputPoison_);
            // Taken after the read and before the command, so the comparison further down shows
            // what the command itself changed.
            inputCopy_.assign(input_.data(), input_.data() + input_.bytes());
            // When noteRead returns true for this chunk's floats, the output poison is rebuilt
            // from the bits floatPoison_ then holds. This must come before the output is filled,
            // because unwritten and guardChanges compare with outputPoison_ as it stands after the
            // command.
            if (float32 && floatPoison_.noteRead(input_.data(), input_.bytes() / 4))
                outputPoison_ = Poison::float32(floatPoison_.bits());
            output_.resize(outEnd - outStart);
            outputPoison_.fill(output_.data(), output_.bytes());
            output_.fillGuards(outputPoison_);

            // Must follow both resizes and precede audioRender, since Session passes these
            // descriptions on with the command.
            session_.setSounds(source_, input_.data(), dest_, output_.data());

            RenderCommand c{};
            c.inStart = int32_t(pos);
            c.inDuration = int32_t(chunkEnd - pos);
            c.outStart = int32_t(outStart);
            c.outDuration = int32_t(outEnd - outStart);
            c.result = session_.audioRender(c.inStart, c.inDuration, c.outStart, c.outDuration);
            c.unwrittenSamples = unwritten(outStart - pos);
            c.guardWrites = output_.guardChanges(outputPoison_);
            ++report_.stats.commands;
            report_.stats.framesFiltered += c.inDuration;
            report_.stats.framesWritten += c.outDuration;

            // Named only when something was caught: a command can be one frame long.
            auto what = [&c] {
                return "AudioRender " + rangeName(c.inStart, c.inDuration) + " into " +
                       rangeName(c.outStart, c.outDuration);
            };
            // Unwritten samples are a problem only after a successful render; guard writes and a
            // changed input are reported whatever the result.
            if (c.result == ErrNone && c.unwrittenSamples != 0)
                problem(r, what() + " left " + std::to_string(c.unwrittenSamples) + " samples unwritten");
            if (c.guardWrites != 0)
                problem(r, what() + " wrote " + std::to_string(c.guardWrites) + " samples outside the output span");
            // An empty snapshot is skipped because its data() may be null, which memcmp must not
            // be given even for a size of 0.
            if (!inputCopy_.empty() && std::memcmp(input_.data(), inputCopy_.data(), inputCopy_.size()) != 0)
                problem(r, what() + " changed its input");
            if (const int64_t around = input_.guardChanges(inputPoison_); around != 0)
                problem(r, what() + " wrote " + std::to_string(around) +
                               " samples into the guard frames around its input");
            // The result is not consulted here, so a failed command's output is handed on too,
            // before the loop ends. With another channel count nothing is written, as the writer
            // takes frames in the layer's format.
            if (c.outDuration > 0 && dest_.channelCount == layerSound_.channelCount &&
                !writer_.write(c.outStart, c.outDuration, output_.data(), why)) {
                streamFailed(StreamFailure::Side::Output, why);
                if (keepCommands_ || c.result != ErrNone) r.renders.push_back(c);
                return;
            }
            if (keepCommands_ || c.result != ErrNone) r.renders.push_back(c);
            // The rest of the input is not sent after a failed render; control returns to render,
            // which sends AudioSetdown.
            if (c.result != ErrNone) break;
            pos = chunkEnd;
        } while (pos < inputEnd);
    }

    Session& session_;
    LayerReader& reader_;
    OutputWriter& writer_;
    const RenderPlan& plan_;
    RenderReport& report_;
    // True keeps every command in SpanResult::renders, false only a failed one.
    bool keepCommands_;
    SoundDesc layerSound_;
    int32_t layerFrames_;
    // Starts from the plan's seed xored with a constant, so chunk sizes begin from another state
    // than the span shuffle, which starts from the seed itself.
    uint64_t random_;
    SoundDesc source_;
    SoundDesc dest_;
    GuardedBuffer input_;
    GuardedBuffer output_;
    std::vector<unsigned char> inputCopy_;
    Poison inputPoison_;
    Poison outputPoison_;
    FloatPoison floatPoison_;
};

// A layer in memory as a reader.
class MemoryLayer : public LayerReader {
public:
    explicit MemoryLayer(const LayerAudio& layer) : layer_(layer) {}
    SoundDesc sound() const override { return layer_.sound(); }
    int32_t frames() const override { return layer_.frames(); }
    bool read(int32_t start, int32_t count, unsigned char* to, std::string&) override
    {
        // There is no range check here: renderInput has already turned down any input that reaches
        // outside the layer.
        const std::size_t frameBytes = layer_.frameBytes();
        std::memcpy(to, layer_.samples.data() + std::size_t(start) * frameBytes, std::size_t(count) * frameBytes);
        return true;
    }

private:
    // Held by reference, so the layer must outlive the reader.
    const LayerAudio& layer_;
};

// Each command's output in its place in the layer's output (a later span
// wins where spans overlap).
class MemoryOutput : public OutputWriter {
public:
    MemoryOutput(std::vector<unsigned char>& output, std::size_t frameBytes) : output_(output), frameBytes_(frameBytes) {}
    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string&) override
    {
        // Without a frame size there is nothing to place, and the division below would be by zero.
        if (frameBytes_ == 0) return true;
        const int64_t layerFrames = int64_t(output_.size() / frameBytes_);
        // Clips the write to the layer. A start of -10 with 30 frames copies 20 of them to 0..20,
        // beginning at frame 10 of the data.
        const int64_t from = std::max<int64_t>(start, 0);
        const int64_t to = std::min<int64_t>(int64_t(start) + count, layerFrames);
        if (from < to)
            std::memcpy(output_.data() + std::size_t(from) * frameBytes_, frames + std::size_t(from - start) * frameBytes_,
                        std::size_t(to - from) * frameBytes_);
        return true;
    }

private:
    std::vector<unsigned char>& output_;
    std::size_t frameBytes_;
};

RenderReport renderSpans(Session& session, LayerReader& reader, OutputWriter& writer, const RenderPlan& plan,
                         bool keepEverySpan)
{
    RenderReport report;
    session.setQuality(plan.quality);
    SpanRenderer renderer(session, reader, writer, plan, report, keepEverySpan);
    for (const AudioSpan& span : spansOf(reader.frames(), plan)) {
        SpanResult r = renderer.render(span);
        ++report.stats.spans;
        // These host records would otherwise grow with the number of spans.
        if (!keepEverySpan) {
            session.host().suites().clearEvents();
            session.host().interactCalls().clearProgressCalls();
            session.host().strings().clearLookupCalls();
            session.host().utilsCalls().clearTextCalls();
        }
        // When streaming, a span without failure or problem is dropped. With kListedSpans at 20,
        // the 25th bad span brings unlistedSpans to 5.
        if (keepEverySpan || r.result != ErrNone || !r.problems.empty()) {
            if (keepEverySpan || report.spans.size() < std::size_t(kListedSpans))
                report.spans.push_back(std::move(r));
            else
                ++report.unlistedSpans;
        }
        // Tested after the bookkeeping, so the span whose stream failed is still counted in the
        // stats.
        if (renderer.stopped()) break;
    }
    return report;
}

}  // namespace

std::size_t LayerAudio::frameBytes() const { return std::size_t(frameBytesOf(channelCount, bytesPerSample)); }

int32_t LayerAudio::frames() const
{
    const std::size_t size = frameBytes();
    // An incomplete frame at the end is not counted: 20 bytes at 8 per frame give 2 frames.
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

LayerAudio silentLayer(SampleType type, double sampleRate, int channels, int32_t frames)
{
    LayerAudio layer;
    layer.sampleRate = sampleRate;
    layer.channelCount = int16_t(channels);
    // The type must be set before the samples are sized, because frameBytes depends on
    // bytesPerSample. A negative frame count gives an empty layer.
    layer.setSampleType(type);
    layer.samples.assign(std::size_t(std::max<int32_t>(frames, 0)) * layer.frameBytes(), 0);
    return layer;
}

int32_t framesPerVideoFrame(double sampleRate, double fps)
{
    // Adding one half before truncating rounds halves up: 11025 Hz at 30 fps is 367.5 and gives
    // 368.
    return int32_t(sampleRate / fps + 0.5);
}

bool RenderReport::clean() const
{
    // Spans left out of the list failed too, so looking through the list alone would not be
    // enough.
    if (streamFailure.side != StreamFailure::Side::None || unlistedSpans != 0) return false;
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
        // These lines already begin with the span's name, which problem put there.
        for (const std::string& p : span.problems) text += p + "\n";
    }
    if (unlistedSpans != 0) text += std::to_string(unlistedSpans) + " more spans failed or broke host rules\n";
    if (streamFailure.side == StreamFailure::Side::Input) text += "reading the input failed: " + streamFailure.why + "\n";
    if (streamFailure.side == StreamFailure::Side::Output) text += "writing the output failed: " + streamFailure.why + "\n";
    return text;
}

RenderReport renderLayer(Session& session, const LayerAudio& layer, const RenderPlan& plan)
{
    std::vector<unsigned char> output =
        poisonedBuffer(layer.format, layer.bytesPerSample, std::size_t(layer.frames()) * layer.frameBytes());
    MemoryLayer reader(layer);
    MemoryOutput writer(output, layer.frameBytes());
    RenderReport report = renderSpans(session, reader, writer, plan, true);
    // The writer refers to this vector, so it is moved out only after rendering has ended.
    report.output = std::move(output);
    return report;
}

RenderReport renderStreamed(Session& session, LayerReader& reader, OutputWriter& writer, const RenderPlan& plan)
{
    return renderSpans(session, reader, writer, plan, false);
}

}  // namespace hostsim
