// The render driver itself: it sends what the host sends, counts what it
// sent, and catches an effect that leaves samples unwritten, writes outside
// its output, changes its input or asks for input outside the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "AudioHarness.h"
#include "hostsim/Loader.h"

namespace audiotest {
namespace {

// Runs the render driver against effects with one planted fault each and expects its report to
// name that fault, then checks the driver's own counts, span order and output with sound effects.
// The faulty entries share one shape: they pass the command on to linkedEntry, so the effect does
// its real work, and then spoil the result of one command. An EffectInstance takes such an entry
// in place of its default one, its session goes to renderLayer together with a layer and a plan,
// and the tests read the returned report. Bands are set before the render, so that there is
// filtering to do.
constexpr BandPoint kBands[3] = {{true, 1000.0, 20.0, 50.0},
                                 {true, 5000.0, 40.0, -70.0},
                                 {true, 12000.0, 10.0, 100.0}};

std::size_t sampleBytes(const SoundDesc& sound) { return std::size_t(sound.bytesPerSample); }
std::size_t samplesOf(const OutData* out)
{
    return std::size_t(out->durationSamples) * std::size_t(out->destSound.channelCount);
}

// Effects that render correctly and then misbehave in one way.
int32_t leavesTheLastSample(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = linkedEntry(command, in, out, params, o, e);
    // A chunk that lies wholly before the span is rendered with no output frames; without the
    // second condition the index of the last sample, 0 - 1, would wrap around in size_t.
    if (command == CmdAudioRender && samplesOf(out) > 0) {
        const std::vector<unsigned char> poison =
            hostsim::poisonSample(out->destSound.format, out->destSound.bytesPerSample);
        // Putting the poison back over the finished sample makes it look as if it had never been
        // written. It is the last channel of the last frame.
        std::memcpy(static_cast<unsigned char*>(out->destSound.data) +
                        (samplesOf(out) - 1) * sampleBytes(out->destSound),
                    poison.data(), poison.size());
    }
    return result;
}

int32_t writesPastTheEnd(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = linkedEntry(command, in, out, params, o, e);
    // One sample of zeros directly behind the output. The entry relies on the driver's buffer
    // having room there, as the next one does for the sample before the output.
    if (command == CmdAudioRender)
        std::memset(static_cast<unsigned char*>(out->destSound.data) + samplesOf(out) * sampleBytes(out->destSound),
                    0, sampleBytes(out->destSound));
    return result;
}

int32_t writesBeforeTheStart(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = linkedEntry(command, in, out, params, o, e);
    if (command == CmdAudioRender)
        std::memset(static_cast<unsigned char*>(out->destSound.data) - sampleBytes(out->destSound), 0,
                    sampleBytes(out->destSound));
    return result;
}

int32_t changesItsInput(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = linkedEntry(command, in, out, params, o, e);
    // Flipping a bit changes the byte whatever it held, while storing a fixed value could happen
    // to match it. With no input frames there is no byte to flip.
    if (command == CmdAudioRender && in->durationSamples > 0)
        static_cast<unsigned char*>(in->sourceSound.data)[0] ^= 0x40;
    return result;
}

int32_t asksBeforeTheLayer(int32_t command, InData* in, OutData* out, ParamList params, void* o, void* e)
{
    const int32_t result = linkedEntry(command, in, out, params, o, e);
    if (command == CmdAudioSetup) {
        // The duration grows by what the start loses, so the end of the input stays put and the
        // start alone is wrong. To cover a span at 2000 the effect must ask for 2000 or earlier,
        // which becomes -1000 or less.
        out->startSample -= 3000;
        out->durationSamples += 3000;
    }
    return result;
}

class RenderDriverTest : public ::testing::Test {
protected:
    static void setBands(EffectInstance& effect)
    {
        for (int b = 0; b < 3; ++b) effect.setBand(b, kBands[b]);
    }
};

TEST_F(RenderDriverTest, CatchesEveryKindOfMisbehaviour)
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
        {"input before the layer", asksBeforeTheLayer, "reaches outside the layer"},
    };
    for (SampleFormat format : {SampleFormat::Float32, SampleFormat::Int16, SampleFormat::Int8}) {
        const hostsim::LayerAudio layer = makeLayer(format, 44100.0, 2, 5000, 1);
        hostsim::RenderPlan plan;
        // The span ends with the layer at frame 5000. Starting at 2000 leaves earlier frames to
        // reach back to, so the chunks of 1000 also include some without output.
        plan.spans = {{2000, 3000}};
        plan.chunkFrames = 1000;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(formatName(format)) + ": " + c.what);
            EffectInstance effect(c.entry);
            setBands(effect);
            const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
            EXPECT_FALSE(report.clean());
            EXPECT_NE(report.describe().find(c.problem), std::string::npos) << report.describe();
        }
        // The counterpart with the same layer, plan and bands: a driver that complained about
        // everything would pass the cases above but fail here.
        EffectInstance sound;
        setBands(sound);
        const hostsim::RenderReport report = hostsim::renderLayer(sound.session, layer, plan);
        EXPECT_TRUE(report.clean()) << report.describe();
    }
}

TEST_F(RenderDriverTest, CountsTheFramesFilteredAndWritten)
{
    EffectInstance effect;
    setBands(effect);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Float32, 44100.0, 2, 44100, 2);
    struct Case {
        int32_t chunkFrames;
        int64_t renders;
    };
    // 30 spans of 1470, each reaching back 2205 frames but not before the
    // layer's start: inputs of 1470, 2940 and then 3675 frames.
    for (const Case& c : {Case{0, 30}, Case{1000, 2 + 3 + 28 * 4}}) {
        SCOPED_TRACE(c.chunkFrames);
        hostsim::RenderPlan plan;
        plan.spanFrames = hostsim::framesPerVideoFrame(44100.0);
        plan.chunkFrames = c.chunkFrames;
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        EXPECT_EQ(report.stats.spans, 30);
        EXPECT_EQ(report.stats.framesWritten, 44100);
        // The first two spans are cut short by the layer's start: 1470 + 2940 + 28 * 3675 = 107310
        // frames.
        EXPECT_EQ(report.stats.framesFiltered, 1470 + 2940 + 28 * 3675);
        // Each span costs an AudioSetup and an AudioSetdown besides its renders. In chunks of 1000
        // the inputs of 1470, 2940 and 3675 frames take 2, 3 and 4 renders, 117 in all.
        EXPECT_EQ(report.stats.commands, 2 * 30 + c.renders);

        // The chunks of each span tile its input, their outputs tile the span.
        for (const hostsim::SpanResult& s : report.spans) {
            int64_t in = s.input.start;
            int64_t out = s.span.start;
            for (const hostsim::RenderCommand& r : s.renders) {
                EXPECT_EQ(r.inStart, in);
                // Input and output of a chunk end on the same frame. The second span, 1470 to 2940
                // with input from 0, has chunks ending at 1000, 2000 and 2940 that write 0, 530
                // and 940 frames.
                EXPECT_EQ(r.inStart + r.inDuration, r.outStart + r.outDuration);
                in += r.inDuration;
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

TEST_F(RenderDriverTest, RandomOrderVisitsEverySpanOnce)
{
    EffectInstance effect;
    setBands(effect);
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Int8, 44100.0, 1, 20000, 2);
    hostsim::RenderPlan plan;
    plan.spanFrames = 1000;
    plan.order = hostsim::SpanOrder::Random;
    plan.seed = 7;
    const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
    ASSERT_TRUE(report.clean()) << report.describe();
    std::vector<int32_t> starts;
    for (const hostsim::SpanResult& s : report.spans) starts.push_back(s.span.start);
    // The fixed seed keeps the order the same from run to run, so this cannot fail by a chance
    // draw of the sorted order.
    EXPECT_FALSE(std::is_sorted(starts.begin(), starts.end()));
    std::sort(starts.begin(), starts.end());
    // After sorting, a repeated or skipped span would shift the starts away from the multiples of
    // 1000; the count below rules out missing spans at the end.
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], int32_t(i) * 1000);
    EXPECT_EQ(starts.size(), 20u);
}

TEST_F(RenderDriverTest, TheBuiltLibraryRendersAsTheLinkedCore)
{
    // Declared before the instance that calls into it, so it is destroyed after that instance.
    hostsim::PluginLibrary library;
    ASSERT_EQ(library.open(hostsim::defaultPluginPath()), hostsim::LoadError::None) << library.errorText();
    const hostsim::LayerAudio layer = makeLayer(SampleFormat::Int16, 48000.0, 2, 3 * 48000, 6);
    hostsim::RenderPlan plan;
    plan.quality = 1;
    plan.spanFrames = hostsim::framesPerVideoFrame(48000.0);
    // Both renders take this one plan and so visit the spans in the same order, which matters at
    // quality 1, where a span may continue from a state kept by an earlier one.
    plan.order = hostsim::SpanOrder::Random;

    EffectInstance linked;
    setBands(linked);
    const hostsim::RenderReport expected = hostsim::renderLayer(linked.session, layer, plan);
    ASSERT_TRUE(expected.clean()) << expected.describe();
    {
        EffectInstance loaded(library.filterMain());
        setBands(loaded);
        const hostsim::RenderReport got = hostsim::renderLayer(loaded.session, layer, plan);
        ASSERT_TRUE(got.clean()) << got.describe();
        // Compared byte for byte, without a tolerance.
        EXPECT_EQ(got.output, expected.output);
        loaded.finish();
        EXPECT_EQ(loaded.leftovers(), "");
    }
}

}  // namespace
}  // namespace audiotest
