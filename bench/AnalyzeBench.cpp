// vthost analyze's transform of a measured response: the loop over eight
// frequencies at a time beside the straightforward loop one frequency at a
// time that the tests hold it bit-identical to, on a long decaying response.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "StraightTransform.h"
#include "vthost/analyze/FrequencyResponse.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrequencies = 64;

// A decaying response of frames samples, every sample a normal number.
const std::vector<double>& response(std::size_t frames)
{
    static std::vector<double> h;
    if (h.size() != frames) {
        h.assign(frames, 0.0);
        uint64_t x = 7;
        for (std::size_t n = 0; n < frames; ++n) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            h[n] = (double(x >> 11) / 9007199254740992.0 + 0.5) * std::exp(-double(n) / double(frames / 8));
        }
    }
    return h;
}

void BM_TransformBlocked(benchmark::State& state)
{
    const std::vector<double>& h = response(std::size_t(state.range(0)));
    const std::vector<double> f = vthost::analyze::logSpacedFrequencies(10.0, kRate / 2.0, kFrequencies);
    for (auto _ : state) benchmark::DoNotOptimize(vthost::analyze::frequencyResponse(h, kRate, f));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(h.size() * kFrequencies));
}

void BM_TransformStraight(benchmark::State& state)
{
    const std::vector<double>& h = response(std::size_t(state.range(0)));
    const std::vector<double> f = vthost::analyze::logSpacedFrequencies(10.0, kRate / 2.0, kFrequencies);
    for (auto _ : state) {
        for (double frequency : f) {
            std::complex<double> weighted;
            benchmark::DoNotOptimize(analyzetest::straightTransform(h, 2.0 * 3.141592653589793 * frequency / kRate, weighted));
            benchmark::DoNotOptimize(weighted);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(h.size() * kFrequencies));
}

// 16384 frames: a 0.1 % band; 1 << 21: a bandwidth of 99 at 250 Hz.
BENCHMARK(BM_TransformBlocked)->Arg(16384)->Arg(1 << 21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformStraight)->Arg(16384)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

}  // namespace
