// The state a render offers to the feedback cache: only a render that ends
// where audio setup prepared the span to end offers its state there, since
// the kept state must be what a run from the layer's start holds at its
// sample; the chunks before the last one of a span do not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp/SequenceData.h"
#include "hostsim/Random.h"
#include "hostsim/RenderDriver.h"
#include "testkit/EffectInstance.h"

namespace tonvane {
namespace {

constexpr double kRate = 44100.0;

// Mono float noise at half scale, seconds long.
hostsim::LayerAudio noiseLayer(double seconds)
{
    hostsim::LayerAudio layer;
    layer.sampleRate = kRate;
    layer.channelCount = 1;
    layer.samples.resize(std::size_t(seconds * kRate) * 4);
    hostsim::Random random(7);
    for (std::size_t i = 0; i < layer.samples.size(); i += 4) {
        const float x = float(random.uniform(-0.5, 0.5));
        std::memcpy(layer.samples.data() + i, &x, 4);
    }
    return layer;
}

// The samples of the kept states, entry by entry, slot by slot.
std::vector<int32_t> keptSamples(const testkit::EffectInstance& effect)
{
    std::vector<int32_t> samples;
    const auto* record = static_cast<const SequenceRecord*>(*effect.session.sequenceData());
    for (const CacheEntry& entry : record->cache.entries)
        for (const StateAtSample& slot : entry.slots)
            if (slot.state != nullptr) samples.push_back(slot.sample);
    return samples;
}

TEST(StateOfferTest, OnlyTheRenderEndingWhereAudioSetupPreparedOffersItsState)
{
    struct Case {
        int32_t start;
        int32_t frames;
        int32_t chunkFrames;  // 0: the span in one AudioRender
    };
    // Every chunk but the last ends a second or more into the layer and a
    // second or more after the one before, where the cache would keep it.
    const Case cases[] = {
        {0, 132300, 0},            // one render: its state is kept
        {0, 132300, 44100},        // chunks end at 1 s and 2 s before the span's end at 3 s
        {0, 264600, 66150},        // chunks of 1.5 s
        {44100, 220500, 50000},    // a span that starts later
    };
    const hostsim::LayerAudio layer = noiseLayer(6.0);
    for (const Case& c : cases) {
        SCOPED_TRACE("span " + std::to_string(c.start) + "+" + std::to_string(c.frames) + " in chunks of " +
                     std::to_string(c.chunkFrames));
        testkit::EffectInstance effect;
        ASSERT_EQ(effect.setUp(), ErrNone);
        ASSERT_TRUE(effect.setBand(0, {true, 1000.0, 20.0, 50.0}));
        hostsim::RenderPlan plan;
        plan.quality = 1;
        plan.spans = {{c.start, c.frames}};
        plan.chunkFrames = c.chunkFrames;
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer, plan);
        ASSERT_TRUE(report.clean()) << report.describe();
        EXPECT_EQ(keptSamples(effect), std::vector<int32_t>{c.start + c.frames});
        EXPECT_EQ(effect.setDown(), ErrNone);
        EXPECT_EQ(effect.leftovers(), "");
    }
}

}  // namespace
}  // namespace tonvane
