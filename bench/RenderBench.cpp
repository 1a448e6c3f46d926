// Render throughput through the effect's AudioRender command as the host
// sends it: one second of 44100 Hz pink noise per command, continuing one
// run's filter state, for every sample format, 1, 2, 6 and 8 channels, 0 to 3
// steady bands, and 1 to 3 moving bands with one, two or all three of their
// settings moving.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchEffect.h"
#include "dsp/BandDesign.h"

namespace bench {
namespace {

constexpr int32_t kSpan = 44100;

void renderSpans(benchmark::State& state, BenchEffect& effect, SampleType format, int channels)
{
    hostsim::LayerAudio layer = pinkNoise(format, channels, kSpan, 7);
    std::vector<unsigned char> output(layer.samples.size());
    effect.session.setQuality(0);
    effect.session.setSounds(layer.sound(), layer.samples.data(), layer.sound(), output.data());
    if (effect.session.audioSetup(0, kSpan) != ErrNone) {
        state.SkipWithError("AudioSetup failed");
        return;
    }
    for (auto _ : state) {
        if (effect.session.audioRender(0, kSpan, 0, kSpan) != ErrNone) {
            state.SkipWithError("AudioRender failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    effect.session.audioSetdown();
    setFrameCounters(state, kSpan);
}

// Args: format, channels, steady bands on (bands 1..n).
void BM_RenderSteady(benchmark::State& state)
{
    const SampleType format = SampleType(state.range(0));
    const int channels = int(state.range(1));
    const int bands = int(state.range(2));
    BenchEffect effect;
    for (int b = 0; b < 3; ++b) effect.setBand(b, b < bands ? kBands[b] : kOff);
    state.SetLabel(std::string(sampleTypeName(format)) + ", " + std::to_string(channels) + " ch, " +
                   std::to_string(bands) + " steady");
    renderSpans(state, effect, format, channels);
}
BENCHMARK(BM_RenderSteady)
    ->ArgNames({"format", "channels", "bands"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 6, 8}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// Args: moving bands (bands 1..n, the rest off), which settings move (index
// into kMoveSets: frequency; frequency and bandwidth; all three). int16 stereo.
void BM_RenderMoving(benchmark::State& state)
{
    const int bands = int(state.range(0));
    const unsigned moves = kMoveSets[state.range(1)];
    BenchEffect effect;
    for (int b = 0; b < 3; ++b) {
        if (b < bands)
            effect.moveBand(b, moves, 0.0, kBands[b], kSpan / 44100.0, kMovedTo[b]);
        else
            effect.setBand(b, kOff);
    }
    state.SetLabel("int16, 2 ch, " + std::to_string(bands) + " moving, " +
                   std::to_string(state.range(1) + 1) + " setting(s) each");
    renderSpans(state, effect, SampleType::Int16, 2);
}
BENCHMARK(BM_RenderMoving)
    ->ArgNames({"bands", "moves"})
    ->ArgsProduct({{1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
