// Host-like playback through hostsim's render driver: a 10-minute layer of
// 44100 Hz stereo int16 pink noise with three steady bands, rendered in
// spans of one video frame (1/30 s) as a host plays it (in order) or seeks
// (spans at random places), at quality 0 (a fixed warm-up before each span)
// and quality 1 (from the latest kept state, else from the layer's start).
// Reported: frames filtered per frame written, and how many times faster
// than real time, counting the plug-in's commands alone ("x realtime") and
// the whole driver with its checks of every buffer ("x realtime host").
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchEffect.h"
#include "host/Dispatch.h"

namespace bench {
namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kLayerFrames = int32_t(kRate * 600);

// Time spent inside the effect's entry point.
std::chrono::steady_clock::duration gEffectTime{};

int32_t timedEntry(int32_t command, InData* in, OutData* out, ParamList params, void* output, void* extra)
{
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = tonvane::dispatchCommand(command, in, out, params, output, extra);
    gEffectTime += std::chrono::steady_clock::now() - start;
    return result;
}

const hostsim::LayerAudio& layer()
{
    static const hostsim::LayerAudio audio = pinkNoise(SampleType::Int16, 2, kLayerFrames, 3, kRate);
    return audio;
}

// Args: quality, order (0 in order over the whole layer, 1 random seeks).
void BM_Playback(benchmark::State& state)
{
    const int32_t quality = int32_t(state.range(0));
    const bool seeking = state.range(1) != 0;
    const int32_t span = hostsim::framesPerVideoFrame(kRate);
    hostsim::RenderPlan plan;
    plan.quality = quality;
    if (seeking) {
        // At quality 1 a seek may filter from the layer's start: fewer seeks.
        const int seeks = quality == 1 ? 150 : 3000;
        uint64_t random = 11;
        for (int i = 0; i < seeks; ++i) {
            random = random * 6364136223846793005u + 1442695040888963407u;
            const int32_t frame = int32_t((random >> 33) % uint64_t(kLayerFrames / span)) * span;
            plan.spans.push_back({frame, span});
        }
    } else {
        plan.spanFrames = span;
    }
    hostsim::RenderStats stats;
    double wall = 0.0;
    gEffectTime = {};
    for (auto _ : state) {
        BenchEffect effect(timedEntry);
        for (int b = 0; b < 3; ++b) effect.setBand(b, kBands[b]);
        const auto start = std::chrono::steady_clock::now();
        const hostsim::RenderReport report = hostsim::renderLayer(effect.session, layer(), plan);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!report.clean()) state.SkipWithError("the render driver found problems");
        stats = report.stats;
    }
    const double written = double(stats.framesWritten) / kRate * double(state.iterations());
    const double effect = std::chrono::duration<double>(gEffectTime).count();
    state.counters["filtered/written"] = double(stats.framesFiltered) / double(stats.framesWritten);
    state.counters["x realtime"] = written / effect;
    state.counters["x realtime host"] = written / wall;
    state.counters["spans"] = double(stats.spans);
    state.SetLabel(std::string(seeking ? "random seeks" : "in order") + ", 1/30 s spans, quality " +
                   std::to_string(quality));
}
BENCHMARK(BM_Playback)
    ->ArgNames({"quality", "seek"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
