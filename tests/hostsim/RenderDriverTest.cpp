// The render driver itself: it sends what the host sends, counts what it
// sent, and catches an effect that leaves samples unwritten, writes outside
// its output, changes its input or asks for input outside the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "AudioHarness.h"
#include "hostsim/Loader.h"

namespace {

using namespace audiotest;

// Runs hostsim's render driver against effects of known behaviour, one correct and several broken
// on purpose. The broken ones are entry points that forward each command to
// tonvane::dispatchCommand and add a single fault, so that the reported problem can be traced to
// it. For streamed renders a reader and a writer record how the driver calls them, and the output
// is compared with a render sent by hand. The remaining tests check the driver's counts, the order
// of spans, and that the loaded library and the linked core give the same output.
std::size_t sampleBytes(const SoundDesc& sound) { return std::size_t(sound.bytesPerSample); }
// Counts samples over all channels, not frames: 1000 stereo frames give 2000. It is 0 for a render
// command that has no output.
std::size_t samplesOf(const OutData* out)
{
    return std::size_t(out->durationSamples) * std::size_t(out->destSound.channelCount);
}

// Effects that render correctly and then misbehave in one way.
int32_t leavesTheLastSample(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    // The last output sample as the host handed it, put back after the render.
    unsigned char before[8] = {};
    // Capped at the 8 bytes of before, so the copies cannot overrun it whatever the format's
    // width.
    const std::size_t size = std::min<std::size_t>(sampleBytes(out->destSound), sizeof before);
    // Stays null for other commands and for a render without output, where samplesOf(out) - 1
    // would wrap round to a huge offset.
    unsigned char* last = command == CmdAudioRender && samplesOf(out) > 0
                              ? static_cast<unsigned char*>(out->destSound.data) +
                                    (samplesOf(out) - 1) * sampleBytes(out->destSound)
                              : nullptr;
    if (last != nullptr) std::memcpy(before, last, size);
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    // Restoring the host's own bytes makes the sample look never written, without this function
    // having to know what the host marks unwritten samples with.
    if (last != nullptr) std::memcpy(last, before, size);
    return result;
}

int32_t writesPastTheEnd(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    // The correct render comes first, so the stray sample is the only fault. For 1000 stereo
    // frames of 16 bits it covers bytes 4000 and 4001. The host must keep room of its own behind
    // the output for this to land in.
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    if (command == CmdAudioRender)
        std::memset(static_cast<unsigned char*>(out->destSound.data) + samplesOf(out) * sampleBytes(out->destSound),
                    0, sampleBytes(out->destSound));
    return result;
}

int32_t writesBeforeTheStart(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    // As in writesPastTheEnd, but on the sample that ends where the output begins, so the room in
    // front is tested apart from the room behind.
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    if (command == CmdAudioRender)
        std::memset(static_cast<unsigned char*>(out->destSound.data) - sampleBytes(out->destSound), 0,
                    sampleBytes(out->destSound));
    return result;
}

int32_t changesItsInput(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    // Flipping a bit changes the byte whatever it held, which storing a fixed value would not. An
    // empty input has no first byte to flip.
    if (command == CmdAudioRender && in->durationSamples > 0)
        static_cast<unsigned char*>(in->sourceSound.data)[0] ^= 0x40;
    return result;
}

int32_t writesAroundItsInput(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    if (command == CmdAudioRender) {
        auto* input = static_cast<unsigned char*>(in->sourceSound.data);
        const std::size_t frameBytes = std::size_t(in->sourceSound.channelCount) * sampleBytes(in->sourceSound);
        // One byte on either side falls into two different samples, which is why the report is
        // expected to say 2 in every format, however wide.
        input[-1] ^= 0x40;
        input[std::size_t(in->durationSamples) * frameBytes] ^= 0x40;
    }
    return result;
}

int32_t asksBeforeTheLayer(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    if (command == CmdAudioSetup) {
        // The test's span starts at frame 2000 and the effect's request no later, so the start
        // becomes -1000 or less. The duration grows by the same 3000, which keeps the end in place
        // and leaves only the start wrong.
        out->startSample -= 3000;
        out->durationSamples += 3000;
    }
    return result;
}

// Bits of one float as a sample.
float floatOfBits(uint32_t bits)
{
    float f;
    // Copies the bit pattern as it is; assigning the integer would convert its value to a float
    // instead.
    std::memcpy(&f, &bits, 4);
    return f;
}

// The layer's samples read on demand, each read recorded.
class RecordingReader : public hostsim::LayerReader {
public:
    // Keeps a reference only, so the layer has to outlive the reader.
    explicit RecordingReader(const hostsim::LayerAudio& layer) : layer_(layer) {}
    SoundDesc sound() const override { return layer_.sound(); }
    int32_t frames() const override { return layer_.frames(); }
    bool read(int32_t start, int32_t count, unsigned char* to, std::string&) override
    {
        reads.push_back({start, count});
        // start and count are turned into byte offsets as they stand, so they must lie within the
        // layer.
        std::memcpy(to, layer_.samples.data() + std::size_t(start) * layer_.frameBytes(),
                    std::size_t(count) * layer_.frameBytes());
        return true;
    }

    std::vector<hostsim::AudioSpan> reads;

private:
    const hostsim::LayerAudio& layer_;
};

// The output frames appended as they come; a write that does not continue
// where the last one ended is recorded.
class AppendingWriter : public hostsim::OutputWriter {
public:
    explicit AppendingWriter(std::size_t frameBytes) : frameBytes_(frameBytes) {}
    bool write(int32_t start, int32_t count, const unsigned char* frames, std::string&) override
    {
        // The place of the write must equal the bytes held so far: at 4 bytes a frame, frame 1000
        // has to find exactly 4000. This shows gaps and repeats alike. The frames are appended
        // either way, so the flag is what tells of a wrong order.
        if (std::size_t(start) * frameBytes_ != bytes.size()) outOfOrder = true;
        bytes.insert(bytes.end(), frames, frames + std::size_t(count) * frameBytes_);
        return true;
    }

    std::vector<unsigned char> bytes;
    bool outOfOrder = false;

private:
    std::size_t frameBytes_;
};

// The oracle: one AudioSetup, one AudioRender over the whole layer and one
// AudioSetdown, sent by hand with the layer's own buffer.
std::vector<unsigned char> oneRenderOver(EffectInstance& effect, const hostsim::LayerAudio& layer, int32_t quality)
{
    hostsim::Session& session = effect.session;
    session.setQuality(quality);
    // The setup gets the formats without data. The buffers follow once the effect has stated the
    // input it needs, which here has to be the whole layer.
    session.setSounds(layer.sound(), nullptr, layer.sound(), nullptr);
    EXPECT_EQ(session.audioSetup(0, layer.frames()), ErrNone);
    EXPECT_EQ(session.lastOut().startSample, 0);
    EXPECT_EQ(session.lastOut().durationSamples, layer.frames());
    // A writable copy, as the layer is const and the render takes a plain pointer. The output has
    // the same size because format and length are the same on both sides.
    std::vector<unsigned char> input = layer.samples;
    std::vector<unsigned char> output(layer.samples.size());
    session.setSounds(layer.sound(), input.data(), layer.sound(), output.data());
    EXPECT_EQ(session.audioRender(0, layer.frames(), 0, layer.frames()), ErrNone);
    EXPECT_EQ(session.audioSetdown(), ErrNone);
    return output;
}

int32_t endsItsInputEarly(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, o, e);
    // The effect's request ends with the span at frame 5000; taking off 100 frames makes it stop
    // at 4900, short of what the span needs.
    if (command == CmdAudioSetup) out->durationSamples -= 100;
    return result;
}

TEST(RenderDriverTest, CatchesEveryKindOfMisbehaviour)
{
    struct Case {
        const char* what;
        FilterMainFn entry;
        const char* problem;
    };
    const Case cases[] = {
        {"a sample left unwritten", leavesTheLastSample, "samples unwritten"},
        {"a write past the output", writesPastTheEnd, "samples outside the output span"},
        {"a write before the output", writesBeforeTheStart, "samples outside the output span"},
        {"a changed input", changesItsInput, "changed its input"},
        {"writes around the input", writesAroundItsInput, "wrote 2 samples into the guard frames around its input"},
        {"input before the layer", asksBeforeTheLayer, "reaches outside the layer"},
        {"input ending before the span", endsItsInputEarly, "ends before the output span, at 5000"},
    };
    for (SampleType format : hostsim::kSampleTypes) {
        const hostsim::LayerAudio layer = makeLayer(format, 44100.0, 2, 5000, 1);
        hostsim::RenderPlan plan;
        // Frames 2000 to 5000 of a 5000-frame layer: the span ends with the layer and leaves 2000
        // frames in front of it for the effect to reach back into.
        plan.spans = {{2000, 3000}};
        plan.chunkFrames = 1000;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sampleTypeName(format)) + ": " + c.what);
            EffectInstance effect(c.entry);
            effect.setBands(kBands);
            const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
            // Being unclean is not enough: the text must also name this case's problem, or a fault
            // caught for the wrong reason would pass.
            EXPECT_FALSE(report.clean());
            EXPECT_NE(report.describe().find(c.problem), std::string::npos) << report.describe();
        }
        // The control: the unbroken effect under the same plan must come out clean, otherwise a
        // driver that blames everything would pass the cases above.
        EffectInstance sound;
        sound.setBands(kBands);
        const hostsim::RenderReport report = hostsim::renderLayer(sound.session, layer, plan);
        EXPECT_TRUE(report.clean()) << report.describe();
    }
}

// A streamed render reads no more than one command's frames at a time and
// writes each output in order, and its output is that of one AudioRender
// over the whole layer, bit for bit, at quality 1 however the layer is cut.
TEST(RenderDriverTest, TheStreamedRenderIsTheWholeLayerRenderAtBestQuality)
{
    // A 0 turns that way of cutting off. mostFramesRead is the largest single read allowed: the
    // chunk size where there are chunks, otherwise the whole input of a span, 1470 frames plus up
    // to a second (44100) before it.
    struct Plan {
        const char* what;
        int32_t spanFrames;
        int32_t chunkFrames;
        int32_t randomChunkMax;
        int32_t mostFramesRead;
    } plans[] = {
        {"one span in chunks of 1000", 0, 1000, 0, 1000},
        {"spans of one video frame", 1470, 0, 0, 44100 + 1470},
        {"spans of 0.25 s in chunks of 777", 11025, 777, 0, 777},
        {"random chunks", 0, 0, 5000, 5000},
    };
    for (SampleType format : hostsim::kSampleTypes) {
        const hostsim::LayerAudio layer = makeLayer(format, 44100.0, 2, 3 * 44100, 8);
        // One reference per format serves all four plans, since the expected output must not
        // depend on how the layer is cut.
        EffectInstance whole;
        whole.setBands(kBands);
        const std::vector<unsigned char> expected = oneRenderOver(whole, layer, 1);
        for (const Plan& p : plans) {
            SCOPED_TRACE(std::string(sampleTypeName(format)) + ", " + p.what);
            // A new instance for each plan, so that no state kept from an earlier render can help
            // or spoil this one.
            EffectInstance effect;
            effect.setBands(kBands);
            hostsim::RenderPlan plan;
            plan.quality = 1;
            plan.spanFrames = p.spanFrames;
            plan.chunkFrames = p.chunkFrames;
            plan.randomChunkMax = p.randomChunkMax;
            RecordingReader reader(layer);
            AppendingWriter writer(layer.frameBytes());
            const hostsim::RenderReport report = hostsim::renderStreamed(effect.session, reader, writer, plan);
            ASSERT_TRUE(report.clean()) << report.describe();
            // The frames went to the writer, so the report holds none and the comparison uses
            // writer.bytes.
            EXPECT_TRUE(report.output.empty());
            EXPECT_FALSE(writer.outOfOrder);
            EXPECT_EQ(firstDifference(writer.bytes, expected, layer.bytesPerSample), -1);
            int32_t most = 0;
            bool reachedBack = false;
            for (std::size_t i = 0; i < reader.reads.size(); ++i) {
                most = std::max(most, reader.reads[i].duration);
                // True when a read starts before the previous one ended, so frames are fetched
                // again. Reads that merely continue do not count, which is why a single span gives
                // false however it is chunked.
                if (i > 0 && reader.reads[i].start < reader.reads[i - 1].start + reader.reads[i - 1].duration)
                    reachedBack = true;
            }
            EXPECT_LE(most, p.mostFramesRead);
            // In spans shorter than a second, a run starts from the latest kept state, up to a second back.
            EXPECT_EQ(reachedBack, p.spanFrames > 0);
            // Ends the effect's work before leftovers is asked, so that only what it failed to
            // give back can be listed.
            effect.finish();
            EXPECT_EQ(effect.leftovers(), "");
        }
    }
}

// The host's marker of an unwritten sample is never blamed on a sample the
// effect copied or filtered from an input that holds it, and a sample truly
// left unwritten is caught all the same.
TEST(RenderDriverTest, InputSamplesHoldingThePoisonAreNeverTakenForUnwritten)
{
    struct Layer {
        const char* what;
        hostsim::LayerAudio layer;
    };
    std::vector<Layer> layers;
    {
        // The float poison and the NaNs just above it, from the second chunk on.
        hostsim::LayerAudio f = makeLayer(SampleType::Float32, 44100.0, 2, 6000, 3);
        for (int i = 0; i < 40; ++i) {
            // Gives the four patterns 0x7fe0dead to 0x7fe0deb0 in turn. The step of 37 samples is
            // odd, so in this stereo layer they fall on both channels alternately.
            const float nan = floatOfBits(0x7fe0deadu + uint32_t(i % 4));
            std::memcpy(f.samples.data() + std::size_t(2500 + 37 * i) * 4, &nan, 4);
        }
        layers.push_back({"float32 holding 0x7fe0dead and the NaNs above it", f});
        hostsim::LayerAudio s = makeLayer(SampleType::Int16, 44100.0, 2, 6000, 4);
        const int16_t lowest = INT16_MIN;
        // Six bytes are three 16-bit samples, and the bound keeps the last two-byte copy inside
        // the buffer.
        for (std::size_t i = 0; i + 2 <= s.samples.size(); i += 6) std::memcpy(s.samples.data() + i, &lowest, 2);
        layers.push_back({"int16 holding -32768 every third sample", s});
        hostsim::LayerAudio b = makeLayer(SampleType::Int8, 44100.0, 2, 6000, 5);
        for (std::size_t i = 0; i < b.samples.size(); i += 3) b.samples[i] = 0x80;
        layers.push_back({"int8 holding -128 every third sample", b});
    }
    for (const Layer& l : layers) {
        for (int32_t quality : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(l.what) + ", quality " + std::to_string(quality));
            hostsim::RenderPlan plan;
            plan.quality = quality;
            plan.chunkFrames = 2000;
            EffectInstance effect;
            effect.setBands(kBands);
            const hostsim::RenderReport report = hostsim::renderLayer(effect.session, l.layer, plan);
            EXPECT_TRUE(report.clean()) << report.describe();
            // At quality -1 the output has to equal the input byte for byte, so every poison value
            // in the input turns up in the output as a genuine sample, the hardest case for
            // telling it from an unwritten one.
            if (quality == -1) {
                EXPECT_EQ(report.output, l.layer.samples);
            }
        }
        SCOPED_TRACE(std::string(l.what) + ", a sample left unwritten");
        hostsim::RenderPlan plan;
        plan.quality = 1;
        plan.chunkFrames = 2000;
        EffectInstance broken(leavesTheLastSample);
        broken.setBands(kBands);
        const hostsim::RenderReport report = hostsim::renderLayer(broken.session, l.layer, plan);
        // Exactly 1: a poison value copied from the input and counted by mistake would raise the
        // number and the text would no longer match.
        EXPECT_NE(report.describe().find("left 1 samples unwritten"), std::string::npos) << report.describe();
    }
}

TEST(RenderDriverTest, CountsTheFramesFilteredAndWritten)
{
    EffectInstance effect;
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Float32, 44100.0, 2, 44100, 2);
    struct Case {
        int32_t chunkFrames;
        // Render commands expected in all. Unchunked it is one per span, 30. In chunks of 1000, an
        // input of 1470 frames takes 2, one of 2940 takes 3 and one of 3675 takes 4, so 2 + 3 + 28
        // * 4 = 117.
        int64_t renders;
    };
    // 30 spans of 1470, each reaching back 2205 frames but not before the
    // layer's start: inputs of 1470, 2940 and then 3675 frames.
    for (const Case& c : {Case{0, 30}, Case{1000, 2 + 3 + 28 * 4}}) {
        SCOPED_TRACE(c.chunkFrames);
        hostsim::RenderPlan plan;
        // 1470 frames here, which divides the 44100 into 30 spans with nothing left over.
        plan.spanFrames = hostsim::framesPerVideoFrame(44100.0);
        plan.chunkFrames = c.chunkFrames;
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        EXPECT_EQ(report.stats.spans, 30);
        EXPECT_EQ(report.stats.framesWritten, 44100);
        // 107310 frames filtered for 44100 written; the difference is the frames that spans reach
        // back over and filter again.
        EXPECT_EQ(report.stats.framesFiltered, 1470 + 2940 + 28 * 3675);
        // Each span adds its setup and setdown to the renders: 60 + 30 = 90 unchunked and 60 + 117
        // = 177 in chunks.
        EXPECT_EQ(report.stats.commands, 2 * 30 + c.renders);

        // The chunks of each span tile its input, their outputs tile the span.
        for (const hostsim::SpanResult& s : report.spans) {
            // in walks the input and out the output span. They may start apart, by as much as the
            // span reaches back, but both have to arrive at the span's end.
            int64_t in = s.input.start;
            int64_t out = s.span.start;
            for (const hostsim::RenderCommand& r : s.renders) {
                EXPECT_EQ(r.inStart, in);
                // A chunk's output is the tail of its input, ending on the same frame. For the
                // span from 2940, an input of 2735 to 3735 would go with an output of 2940 to
                // 3735, 795 frames.
                EXPECT_EQ(r.inStart + r.inDuration, r.outStart + r.outDuration);
                in += r.inDuration;
                // A chunk lying wholly before the span only feeds the filter and writes nothing,
                // so it takes no part in tiling the output.
                if (r.outDuration > 0) {
                    EXPECT_EQ(r.outStart, out);
                    out += r.outDuration;
                }
            }
            EXPECT_EQ(in, int64_t(s.span.start) + s.span.duration);
            EXPECT_EQ(out, int64_t(s.span.start) + s.span.duration);
        }
    }
}

TEST(RenderDriverTest, RandomOrderVisitsEverySpanOnce)
{
    EffectInstance effect;
    effect.setBands(kBands);
    const hostsim::LayerAudio layer = makeLayer(SampleType::Int8, 44100.0, 1, 20000, 2);
    hostsim::RenderPlan plan;
    plan.spanFrames = 1000;
    plan.order = hostsim::SpanOrder::Random;
    plan.seed = 7;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    std::vector<int32_t> starts;
    for (const hostsim::SpanResult& s : report.spans) starts.push_back(s.span.start);
    // Twenty starts still in rising order would mean that the random order had not been applied.
    EXPECT_FALSE(std::is_sorted(starts.begin(), starts.end()));
    std::sort(starts.begin(), starts.end());
    // Starts of 0, 1000 and so on up to 19000, together with the count of 20, rule out both a
    // missing span and a repeated one.
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], int32_t(i) * 1000);
    EXPECT_EQ(starts.size(), 20u);

    // In any order: over a hundred seeds, three spans come in each of their six orders.
    std::set<std::vector<int32_t>> orders;
    // Set back to 0 so that the three spans listed next are what is rendered, not a regular cut of
    // the layer.
    plan.spanFrames = 0;
    plan.spans = {{0, 1000}, {1000, 1000}, {2000, 1000}};
    // The plan's own seed is the loop variable, so each render gets another one. A fair shuffle of
    // three would miss one of its six orders in 100 tries with a chance of about 7 in 100 million.
    for (plan.seed = 0; plan.seed < 100; ++plan.seed) {
        std::vector<int32_t> order;
        for (const hostsim::SpanResult& s : hostsim::renderLayer(effect.session, layer, plan).spans)
            order.push_back(s.span.start);
        orders.insert(order);
    }
    EXPECT_EQ(orders.size(), 6u);
}

TEST(RenderDriverTest, TheBuiltLibraryRendersAsTheLinkedCore)
{
    // Has to outlive loaded, whose entry point lies inside the library; the inner block below ends
    // that instance first.
    hostsim::PluginLibrary library;
    ASSERT_EQ(library.open(hostsim::defaultPluginPath()), hostsim::LoadError::None) << library.errorText();
    const hostsim::LayerAudio layer = makeLayer(SampleType::Int16, 48000.0, 2, 3 * 48000, 6);
    hostsim::RenderPlan plan;
    plan.quality = 1;
    plan.spanFrames = hostsim::framesPerVideoFrame(48000.0);
    // Both sides render from this one plan and so with the same seed, which leaves the code behind
    // the entry point as the difference under test.
    plan.order = hostsim::SpanOrder::Random;

    EffectInstance linked;
    linked.setBands(kBands);
    const hostsim::RenderReport expected = hostsim::renderLayer(linked.session, layer, plan);
    // The reference has to be clean itself, or two outputs that agree would prove nothing.
    ASSERT_TRUE(expected.clean()) << expected.describe();
    {
        EffectInstance loaded(library.filterMain());
        loaded.setBands(kBands);
        const hostsim::RenderReport got = hostsim::renderLayer(loaded.session, layer, plan);
        ASSERT_TRUE(got.clean()) << got.describe();
        EXPECT_EQ(got.output, expected.output);
        loaded.finish();
        EXPECT_EQ(loaded.leftovers(), "");
    }
}

}  // namespace
