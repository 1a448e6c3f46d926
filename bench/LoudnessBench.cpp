// The render's two loudness meters (input and output): on threads of their
// own, as the render runs them, beside the same libebur128 calls made one
// after the other on the caller's thread; each checks that its figures are
// those of the other. Items are frames metered by each meter.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vthost/sound/Loudness.h"

namespace {

constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr int64_t kBlockFrames = 65536;  // the render's default chunk

// Ten seconds of stereo noise whose level rises, as floats.
const std::vector<float>& sound()
{
    static std::vector<float> samples;
    if (samples.empty()) {
        const std::size_t n = std::size_t(10 * kRate * kChannels);
        samples.resize(n);
        uint64_t x = 11;
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            samples[i] = float((double(x >> 11) / 9007199254740992.0 - 0.5) * (0.1 + 0.8 * double(i) / double(n)));
        }
    }
    return samples;
}

// The output's integrated loudness and the input's true peak in dBTP.
struct Figures {
    double integrated;
    double truePeak;
    bool operator==(const Figures&) const = default;
};

Figures direct()
{
    const std::vector<float>& s = sound();
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    ebur128_state* in = ebur128_init(kChannels, kRate, mode);
    ebur128_state* out = ebur128_init(kChannels, kRate, mode);
    const int64_t frames = int64_t(s.size()) / kChannels;
    for (int64_t f = 0; f < frames; f += kBlockFrames) {
        const std::size_t n = std::size_t(std::min(kBlockFrames, frames - f));
        ebur128_add_frames_float(in, s.data() + f * kChannels, n);
        ebur128_add_frames_float(out, s.data() + f * kChannels, n);
    }
    Figures figures{};
    ebur128_loudness_global(out, &figures.integrated);
    double peak = 0.0;
    for (unsigned c = 0; c < kChannels; ++c) {
        double p = 0.0;
        ebur128_true_peak(in, c, &p);
        peak = std::max(peak, p);
    }
    figures.truePeak = 20.0 * std::log10(peak);
    ebur128_destroy(&in);
    ebur128_destroy(&out);
    return figures;
}

Figures threaded()
{
    const std::vector<float>& s = sound();
    vthost::LoudnessMeter in(kChannels, kRate, {});
    vthost::LoudnessMeter out(kChannels, kRate, {});
    const int64_t frames = int64_t(s.size()) / kChannels;
    for (int64_t f = 0; f < frames; f += kBlockFrames) {
        const int64_t n = std::min(kBlockFrames, frames - f);
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data() + f * kChannels);
        in.add(vthost::SampleType::Float32, bytes, n);
        out.add(vthost::SampleType::Float32, bytes, n);
    }
    return {out.figures().integrated, in.figures().truePeak};
}

void check(benchmark::State& state, const Figures& got)
{
    static const Figures expected = direct();
    if (!(got == expected)) state.SkipWithError("the contenders' figures differ");
}

void BM_LoudnessTwoMetersDirect(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(direct());
    check(state, direct());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sound().size() / kChannels));
}

void BM_LoudnessTwoMetersThreaded(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(threaded());
    check(state, threaded());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sound().size() / kChannels));
}

BENCHMARK(BM_LoudnessTwoMetersDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoudnessTwoMetersThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
