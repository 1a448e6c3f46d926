// The render's block sample loop beside the straightforward loop it replaced
// (frame by frame, channel by channel, band by band, every moving band
// redesigned in full at every frame), both called directly on one second of
// stereo pink noise with a hostsim host behind the callbacks; the block
// loop's two kernels side by side over 1 to 8 channels; the latency bound
// of the band recurrence; and silence after a signal, where subnormal
// filter states slow down a loop that does not flush them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "BenchEffect.h"
#include "StraightSampleLoop.h"
#include "dsp/BlockSampleLoop.h"
#include "dsp/FilterState.h"
#include "dsp/KernelChoice.h"
#include "hostsim/CurrentHost.h"

namespace bench {
namespace {

constexpr int32_t kSpan = 44100;

enum class Loop { Block, Straight };

const char* loopName(Loop loop) { return loop == Loop::Block ? "block loop" : "straightforward loop"; }

// A host, InData and OutData for one span [0, kSpan), and a FilterState
// whose buffers come from the host's handles.
class LoopRig {
public:
    LoopRig(int channels, const BandPoint (&from)[3], const BandPoint (&to)[3], unsigned moves)
        : scope_(host_)
    {
        in_ = host_.makeInData();
        out_ = host_.makeOutData();
        in_.startSample = 0;
        in_.durationSamples = kSpan;
        out_.startSample = 0;
        out_.durationSamples = kSpan;
        handle_ = in_.utils->newHandle(sizeof(tonvane::FilterState));
        state_ = static_cast<tonvane::FilterState*>(in_.utils->lockHandle(handle_));
        state_->magic = tonvane::kFilterStateMagic;
        tonvane::initFilterState(&in_, channels, state_);
        state_->channelCount = channels;
        state_->initialised = 1;
        state_->kernel = tonvane::chooseFilterKernel(channels);
        top_ = tonvane::renderTopFrequency(44100.0);
        const double perFrame = 1.0 / double(kSpan);
        const unsigned bits[] = {tonvane::kMovesFrequency, tonvane::kMovesBandwidth, tonvane::kMovesBoostCut};
        for (int b = 0; b < 3; ++b) {
            settings_.enabled[b] = from[b].enabled;
            settings_.frequency[b] = from[b].frequency;
            settings_.bandwidth[b] = from[b].bandwidth;
            settings_.boostCut[b] = from[b].boostCut;
            const double toValues[] = {to[b].frequency, to[b].bandwidth, to[b].boostCut};
            const double fromValues[] = {from[b].frequency, from[b].bandwidth, from[b].boostCut};
            double steps[3];
            for (int i = 0; i < 3; ++i)
                steps[i] = (moves & bits[i]) ? (toValues[i] - fromValues[i]) * perFrame : 0.0;
            settings_.frequencyStep[b] = steps[0];
            settings_.bandwidthStep[b] = steps[1];
            settings_.boostCutStep[b] = steps[2];
            if (from[b].enabled) tonvane::designCurrentBand(&in_, top_, settings_, b, &state_->coefficients[b]);
        }
    }
    ~LoopRig()
    {
        in_.utils->unlockHandle(handle_);
        tonvane::checkInFilterState(&in_, &out_, handle_);
    }
    LoopRig(const LoopRig&) = delete;
    LoopRig& operator=(const LoopRig&) = delete;

    // The block loop's kernel; the render's choice unless set.
    void setKernel(tonvane::FilterKernel kernel) { state_->kernel = kernel; }

    template <typename Format>
    int32_t run(Loop loop, const void* input, void* output)
    {
        tonvane::BandSettings bands = settings_;
        host_.interactCalls().clear();
        const auto* source = static_cast<const typename Format::Sample*>(input);
        auto* dest = static_cast<typename Format::Sample*>(output);
        if (loop == Loop::Straight)
            return blockloop::runStraightSampleLoop<Format>(&in_, &out_, top_, bands, state_, source, dest);
        return tonvane::runBlockSampleLoop<Format>(&in_, &out_, top_, bands, state_, source, dest);
    }

    int32_t run(SampleType format, Loop loop, const void* input, void* output)
    {
        switch (format) {
        case SampleType::Float32: return run<tonvane::Float32Samples>(loop, input, output);
        case SampleType::Int16: return run<tonvane::Int16Samples>(loop, input, output);
        case SampleType::Int8: return run<tonvane::Int8Samples>(loop, input, output);
        }
        return ErrBadArgument;
    }

private:
    hostsim::Host host_;
    hostsim::HostScope scope_;
    InData in_{};
    OutData out_{};
    VtHandle handle_ = nullptr;
    tonvane::FilterState* state_ = nullptr;
    tonvane::BandSettings settings_{};
    double top_ = 0.0;
};

// Args: loop, format. Three steady bands, stereo.
void BM_LoopSteady(benchmark::State& state)
{
    const Loop loop = Loop(state.range(0));
    const SampleType format = SampleType(state.range(1));
    LoopRig rig(2, kBands, kBands, 0);
    hostsim::LayerAudio layer = pinkNoise(format, 2, kSpan, 7);
    std::vector<unsigned char> output(layer.samples.size());
    for (auto _ : state) {
        rig.run(format, loop, layer.samples.data(), output.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(loopName(loop)) + ", " + sampleTypeName(format) + ", 2 ch, 3 steady");
    setFrameCounters(state, kSpan);
}
BENCHMARK(BM_LoopSteady)->ArgNames({"loop", "format"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// Args: kernel (0 SSE2, 1 AVX2), format, channels. The block loop, three
// steady bands; the AVX2 kernel is skipped where it cannot run.
void BM_LoopKernel(benchmark::State& state)
{
    const auto kernel = tonvane::FilterKernel(state.range(0));
    const SampleType format = SampleType(state.range(1));
    const int channels = int(state.range(2));
    if (kernel == tonvane::kKernelAvx2 && !tonvane::cpuRunsAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    LoopRig rig(channels, kBands, kBands, 0);
    rig.setKernel(kernel);
    hostsim::LayerAudio layer = pinkNoise(format, channels, kSpan, 7);
    std::vector<unsigned char> output(layer.samples.size());
    for (auto _ : state) {
        rig.run(format, Loop::Block, layer.samples.data(), output.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(kernel == tonvane::kKernelAvx2 ? "avx2" : "sse2") + ", " + sampleTypeName(format) +
                   ", " + std::to_string(channels) + " ch, 3 steady");
    setFrameCounters(state, kSpan);
}
BENCHMARK(BM_LoopKernel)
    ->ArgNames({"kernel", "format", "channels"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 2, 3, 6, 8}})
    ->Unit(benchmark::kMicrosecond);

// Args: loop, moving bands, which settings move. int16 stereo.
void BM_LoopMoving(benchmark::State& state)
{
    const Loop loop = Loop(state.range(0));
    const int bands = int(state.range(1));
    BandPoint from[3];
    for (int b = 0; b < 3; ++b) from[b] = b < bands ? kBands[b] : kOff;
    LoopRig rig(2, from, kMovedTo, kMoveSets[state.range(2)]);
    hostsim::LayerAudio layer = pinkNoise(SampleType::Int16, 2, kSpan, 7);
    std::vector<unsigned char> output(layer.samples.size());
    for (auto _ : state) {
        rig.run(SampleType::Int16, loop, layer.samples.data(), output.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(loopName(loop)) + ", int16, 2 ch, " + std::to_string(bands) +
                   " moving, " + std::to_string(state.range(2) + 1) + " setting(s) each");
    setFrameCounters(state, kSpan);
}
BENCHMARK(BM_LoopMoving)
    ->ArgNames({"loop", "bands", "moves"})
    ->ArgsProduct({{0, 1}, {1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Args: loop, format, silence. Each iteration filters one second of pink
// noise, then (silence 1) one second of digital silence, which alone is
// timed; silence 0 times the noise instead. Three steady bands, stereo,
// whose states fall into the subnormal range within a few thousand frames
// of silence (a band low in frequency has a pole near 1 and takes seconds).
void BM_LoopSilenceAfterSignal(benchmark::State& state)
{
    const Loop loop = Loop(state.range(0));
    const SampleType format = SampleType(state.range(1));
    const bool silence = state.range(2) != 0;
    const BandPoint bands[3] = {{true, 5000.0, 40.0, 60.0}, {true, 8000.0, 60.0, -80.0},
                                {true, 11000.0, 30.0, 90.0}};
    LoopRig rig(2, bands, bands, 0);
    hostsim::LayerAudio layer = pinkNoise(format, 2, kSpan, 7);
    std::vector<unsigned char> quiet(layer.samples.size(), 0);
    std::vector<unsigned char> output(layer.samples.size());
    for (auto _ : state) {
        if (silence) {
            state.PauseTiming();
            rig.run(format, loop, layer.samples.data(), output.data());
            state.ResumeTiming();
            rig.run(format, loop, quiet.data(), output.data());
        } else {
            rig.run(format, loop, layer.samples.data(), output.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(loopName(loop)) + ", " + sampleTypeName(format) + ", " +
                   (silence ? "silence after signal" : "signal"));
    setFrameCounters(state, kSpan);
}
BENCHMARK(BM_LoopSilenceAfterSignal)
    ->ArgNames({"loop", "format", "silence"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

bool allNormal(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isnormal(v)) return false;
    }
    return true;
}

// The bound no loop can beat: each band's w depends on its own w one frame
// back through a multiplication and two subtractions, so a frame takes at
// least their three latencies (the bands overlap). One band, one lane, the
// filters' own chain. Its values are read through volatile, so that the
// compiler can neither fold the chain nor start it from whatever the stack
// holds, and checked to be normal numbers before and after: subnormal
// operands would time the slow path of the arithmetic instead. The chain
// settles at x / (1 + a1 + a2) = 0.004.
void BM_RecurrenceLatencyBound(benchmark::State& state)
{
    volatile double start[5] = {1e-3, -1.5, 0.75, 0.25, -0.125};
    const double x = start[0];
    const double a1 = start[1];
    const double a2 = start[2];
    double w1 = start[3];
    double w2 = start[4];
    if (!allNormal({x, a1, a2, w1, w2})) {
        state.SkipWithError("the chain's inputs are not normal numbers");
        return;
    }
    for (auto _ : state) {
        for (int32_t n = 0; n < kSpan; ++n) {
            const double w = (x - a1 * w1) - a2 * w2;
            w2 = w1;
            w1 = w;
        }
        benchmark::DoNotOptimize(w1);
    }
    if (!allNormal({w1, w2})) state.SkipWithError("the chain left the normal numbers");
    setFrameCounters(state, kSpan);
}
BENCHMARK(BM_RecurrenceLatencyBound)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
