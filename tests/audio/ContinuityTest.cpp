// The filters are continuous although the host asks for audio piece by
// piece: a span rendered in chunks of any size equals one render of it, and
// at quality 1 the feedback cache makes host-like spans, in playback order or
// seeking at random, equal one render of the whole layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "AudioHarness.h"
#include "EffectTest.h"
#include "dsp/SequenceData.h"

namespace audiotest {
namespace {

class ContinuityTest : public EffectTest {
protected:
    void SetUp() override { effect.setBands(kBands); }

    hostsim::RenderReport render(const hostsim::LayerAudio& layer, const hostsim::RenderPlan& plan)
    {
        hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        EXPECT_TRUE(report.clean()) << report.describe();
        return report;
    }
};

TEST_F(ContinuityTest, ChunkedRendersEqualOneRender)
{
    struct Chunking {
        int32_t chunkFrames;
        int32_t randomChunkMax;
    };
    const Chunking chunkings[] = {{1, 0},    {17, 0},   {1023, 0}, {1024, 0},
                                  {1025, 0}, {4096, 0}, {0, 300},  {0, 5000}};
    for (SampleType format : hostsim::kSampleTypes) {
        SCOPED_TRACE(sampleTypeName(format));
        const hostsim::LayerAudio layer = makeLayer(format, 44100.0, 2, 12000, 3);
        hostsim::RenderPlan plan;
        plan.spans = {{3000, 9000}};
        const hostsim::RenderReport whole = render(layer, plan);
        ASSERT_EQ(whole.spans[0].renders.size(), 1u);

        for (const Chunking& c : chunkings) {
            SCOPED_TRACE("chunk " + std::to_string(c.chunkFrames) + ", random up to " +
                         std::to_string(c.randomChunkMax));
            plan.chunkFrames = c.chunkFrames;
            plan.randomChunkMax = c.randomChunkMax;
            const hostsim::RenderReport chunked = render(layer, plan);
            ASSERT_GT(chunked.spans[0].renders.size(), 1u);
            EXPECT_EQ(chunked.stats.framesFiltered, whole.stats.framesFiltered);
            EXPECT_EQ(firstDifference(chunked.output, whole.output, bytesPerSampleOf(format)), -1);
        }
    }
}

class HostSpanTest : public ContinuityTest {
protected:
    static constexpr double kRate = 44100.0;
    static constexpr int32_t kFrames = 5 * 44100;

    hostsim::RenderPlan hostSpans(int32_t quality, hostsim::SpanOrder order)
    {
        hostsim::RenderPlan plan;
        plan.quality = quality;
        plan.spanFrames = hostsim::framesPerVideoFrame(kRate);
        plan.order = order;
        plan.seed = 2024;
        return plan;
    }

    hostsim::RenderPlan wholeLayer(int32_t quality)
    {
        hostsim::RenderPlan plan;
        plan.quality = quality;
        return plan;
    }

    void emptyCache()
    {
        // A parameter change empties the cache at the next AudioSetup.
        effect.session.params().setValue(tonvane::paramBandBoost(0), kBands[0].boostCut + 1.0);
        effect.session.params().setValue(tonvane::paramBandBoost(0), kBands[0].boostCut);
    }
};

TEST_F(HostSpanTest, AtQualityOneSpansInAnyOrderEqualTheWholeLayerBitForBit)
{
    for (SampleType format : {SampleType::Float32, SampleType::Int16}) {
        SCOPED_TRACE(sampleTypeName(format));
        const hostsim::LayerAudio layer = makeLayer(format, kRate, 2, kFrames, 17);
        emptyCache();
        const hostsim::RenderReport whole = render(layer, wholeLayer(1));

        for (hostsim::SpanOrder order : {hostsim::SpanOrder::AsListed, hostsim::SpanOrder::Random}) {
            SCOPED_TRACE(order == hostsim::SpanOrder::AsListed ? "in order" : "random order");
            emptyCache();
            const hostsim::RenderReport spans = render(layer, hostSpans(1, order));
            EXPECT_EQ(spans.stats.framesWritten, kFrames);
            EXPECT_EQ(firstDifference(spans.output, whole.output, bytesPerSampleOf(format)), -1);

            // The cache did its work: later spans started from kept states,
            // not all from the layer's first sample.
            int64_t restored = 0;
            int64_t fromTheStart = 0;  // the frames every span would filter without the cache
            for (const hostsim::SpanResult& s : spans.spans) {
                restored += s.input.start > 0 ? 1 : 0;
                fromTheStart += int64_t(s.span.start) + s.span.duration;
            }
            EXPECT_GT(restored, int64_t(spans.spans.size()) / 2);
            EXPECT_LT(spans.stats.framesFiltered, fromTheStart);
        }
    }
}

// At quality 0 each span starts cold 0.05 s before it, so it differs from
// one render of the whole layer by what the filters have not yet forgotten
// after 2205 frames: with a pole radius r = sqrt(a2), about r^2205 of the
// signal. For bandwidths of a few percent that is far below a float's
// rounding; only the narrowest bands remember that long.
TEST_F(HostSpanTest, AtQualityZeroSpansStayCloseToTheWholeLayer)
{
    struct Case {
        SampleType format;
        double bandwidth;  // of all three bands; 0 keeps the bands' own (10 to 40)
        double allowed;    // largest difference, full scale 1
        bool differs;      // whether the cold start shows at all
    };
    // Measured on the 2.5 s test layer, peaks up to 2.8: 0 for the bands'
    // own bandwidths in all three formats and for 1; 1.2e-7 (one float step)
    // for 0.5; 9.2e-6 for 0.3; 4.0e-3 (float32) and 8.2e-3 (int16, 270
    // steps) for 0.1, the narrowest bandwidth. Allowed: one step of the
    // format where nothing was measured, about twice the measure elsewhere.
    const Case cases[] = {{SampleType::Float32, 0.0, 0x1.0p-22, false},
                          {SampleType::Int16, 0.0, 1.0 / 32767.0, false},
                          {SampleType::Int8, 0.0, 1.0 / 127.0, false},
                          {SampleType::Float32, 1.0, 0x1.0p-22, false},
                          {SampleType::Float32, 0.5, 3e-7, false},
                          {SampleType::Float32, 0.3, 2e-5, true},
                          {SampleType::Float32, 0.1, 8e-3, true},
                          {SampleType::Int16, 0.1, 1.6e-2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sampleTypeName(c.format));
        SCOPED_TRACE(c.bandwidth);
        for (int b = 0; b < 3; ++b) {
            BandPoint band = kBands[b];
            if (c.bandwidth > 0.0) band.bandwidth = c.bandwidth;
            effect.setBand(b, band);
        }
        const hostsim::LayerAudio layer = makeLayer(c.format, kRate, 2, kFrames / 2, 23);
        const hostsim::RenderReport whole = render(layer, wholeLayer(0));
        const hostsim::RenderReport spans = render(layer, hostSpans(0, hostsim::SpanOrder::Random));
        EXPECT_EQ(spans.stats.framesWritten, kFrames / 2);

        const std::vector<double> a = asDoubles(c.format, whole.output);
        const std::vector<double> b = asDoubles(c.format, spans.output);
        ASSERT_EQ(a.size(), b.size());
        double worst = 0.0;
        double peak = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            peak = std::max(peak, std::fabs(a[i]));
        }
        std::printf("quality 0, %s, bandwidth %g: largest difference %.3g (peak %.3g)\n",
                    sampleTypeName(c.format), c.bandwidth, worst, peak);
        EXPECT_LE(worst, c.allowed);
        if (c.differs) {
            EXPECT_GT(worst, c.allowed / 10);
        }
    }
}

}  // namespace
}  // namespace audiotest
