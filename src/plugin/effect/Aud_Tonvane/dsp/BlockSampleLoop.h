// The render's sample loop. Frame by frame it does what a plain loop over
// frames, channels and bands would: redesign the moving bands, run every
// channel through the enabled bands in series, write the frame if it lies in
// the output span, at every absolute frame index n with n & kProgressMask
// == 0 forget non-finite states and report progress, then step every band's
// settings. It does that work in blocks, with the same operations in the
// same order for every sample:
//   - a block runs from one progress report to the next, and is cut where
//     the output span starts; within it each group of channels runs through
//     all its frames before the next, in the SIMD registers of the run's
//     kernel (FilterKernel.h), since the channels do not meet;
//   - a moving band is designed for up to kDesignFrames frames ahead of
//     filtering them, and only the terms of its moving settings are
//     recomputed (BandDesign.h): one maths call per moving setting and frame;
//   - the integer formats filter with subnormal numbers flushed to zero
//     (DenormalFlush.h), which keeps silence after a signal as fast as the
//     signal. Their samples come out the same: a value that would have been
//     subnormal is below 2^-1022, far below half a step of any output, and
//     vanishes in every sum with a normal value. Only the state doubles then
//     hold zeros where subnormals would have been. A float sample cannot
//     tell: the sign of a zero output follows the subnormals, and narrowing
//     flushes float subnormals too, so float32 runs in the caller's mode.
// The flush scope covers only the filtering: the host's maths and progress
// callbacks run in the caller's floating-point mode.
#pragma once

#include <cstdint>

#include "dsp/Avx2Kernel.h"
#include "dsp/BandDesign.h"
#include "dsp/BandSettings.h"
#include "dsp/DenormalFlush.h"
#include "dsp/FilterKernel.h"
#include "dsp/FilterState.h"
#include "dsp/SampleFormats.h"
#include "dsp/Sse2Kernel.h"
#include "dsp/StateFiniteness.h"
#include "host/HostInterface.h"

namespace tonvane {

// Progress is reported, and the state checked for non-finite values, at
// every absolute frame index n with n & kProgressMask == 0.
inline constexpr int32_t kProgressMask = 1023;

// Frames whose moving-band designs are made before they are filtered.
inline constexpr int32_t kDesignFrames = 32;

// value plus step, frames times, added one at a time. A setting that does
// not move changes nothing after its first addition, so it is added once.
inline void stepSetting(double& value, double step, int64_t frames)
{
    if (frames <= 0) return;
    if (!settingMoves(step)) {
        value += step;
        return;
    }
    for (int64_t i = 0; i < frames; ++i) value += step;
}

// The channels the run's AVX2 kernel takes, from the first: groups of four
// and a last group of at least kAvx2FewestChannels; the SSE2 kernel takes
// those left over.
inline int32_t avx2Channels(const FilterState& state)
{
    if (state.kernel != kKernelAvx2) return 0;
    const int32_t channels = state.channelCount;
    return channels % 4 >= kAvx2FewestChannels ? channels : channels - channels % 4;
}

// Frames [from, to) of every channel through the bands in mask, read at
// input (frame `from`) and written at output (frame `from`) when write, by
// the run's kernel.
template <typename Format>
void filterFrames(unsigned mask, bool write, const typename Format::Sample* input,
                  typename Format::Sample* output, int32_t frames, FilterState* state,
                  const CoefficientRows& rows)
{
    const int32_t channels = state->channelCount;
    const int32_t wide = avx2Channels(*state);
    if (wide > 0) filterChannelGroupsAvx2<Format>(mask, write, input, output, frames, state, rows, 0, wide);
    if (wide < channels)
        filterChannelGroups<Sse2Lanes, Format>(mask, write, input, output, frames, state, rows, wide, channels);
}

// filterFrames, with subnormals flushed for the integer formats.
template <typename Format>
void filterFramesFlushing(unsigned mask, bool write, const typename Format::Sample* input,
                          typename Format::Sample* output, int32_t frames, FilterState* state,
                          const CoefficientRows& rows)
{
    if constexpr (Format::kInteger) {
        DenormalFlushScope flush;
        filterFrames<Format>(mask, write, input, output, frames, state, rows);
    } else {
        filterFrames<Format>(mask, write, input, output, frames, state, rows);
    }
}

// One render's loop state: where the samples are and how each band is
// designed and filtered.
template <typename Format>
struct BlockRun {
    const InData* in;
    double topFrequency;
    BandSettings* bands;
    FilterState* state;
    const typename Format::Sample* input;  // frame `start`
    typename Format::Sample* output;       // frame `outputStart`
    int32_t start;
    int32_t outputStart;
    unsigned activeMask;
    unsigned movingMask;
    int rowLanes;  // the lanes of the coefficient rows the kernels read
    MovingBandDesign designs[kBandCount];
    CoefficientRow steadyRows[kBandCount];
};

// Frames [from, to) with the given rows, cut where the output span starts.
template <typename Format>
void filterSpan(BlockRun<Format>& run, int64_t from, int64_t to, const CoefficientRows& rows)
{
    const int64_t channels = run.state->channelCount;
    CoefficientRows at = rows;
    auto advance = [&](int64_t frames) {
        for (int band = 0; band < kBandCount; ++band) at.row[band] += frames * at.step[band];
    };
    if (from < run.outputStart) {
        const int64_t mid = to < run.outputStart ? to : run.outputStart;
        filterFramesFlushing<Format>(run.activeMask, false, run.input + (from - run.start) * channels,
                                     nullptr, int32_t(mid - from), run.state, at);
        advance(mid - from);
        from = mid;
    }
    if (from < to) {
        filterFramesFlushing<Format>(run.activeMask, true, run.input + (from - run.start) * channels,
                                     run.output + (from - run.outputStart) * channels,
                                     int32_t(to - from), run.state, at);
    }
}

// Frames [from, to) of a run with moving bands: designs for up to
// kDesignFrames frames (stepping the moving settings frame by frame), then
// the filtering of those frames.
template <typename Format>
void filterMovingSpan(BlockRun<Format>& run, int64_t from, int64_t to)
{
    CoefficientRow designed[kDesignFrames][kBandCount];
    BandSettings& bands = *run.bands;
    for (int64_t first = from; first < to; first += kDesignFrames) {
        const int64_t last = first + kDesignFrames < to ? first + kDesignFrames : to;
        for (int band = 0; band < kBandCount; ++band) {
            if (!(run.movingMask & (1u << band))) continue;
            const MovingBandDesign& design = run.designs[band];
            BandCoefficients& k = run.state->coefficients[band];
            for (int64_t n = first; n < last; ++n) {
                designMovingBand(run.in, design, normaliseFrequency(run.topFrequency, bands.frequency[band]),
                                 bands.bandwidth[band], bands.boostCut[band], &k);
                broadcastCoefficients(k, run.rowLanes, &designed[n - first][band]);
                if (design.moves & kMovesFrequency) bands.frequency[band] += bands.frequencyStep[band];
                if (design.moves & kMovesBandwidth) bands.bandwidth[band] += bands.bandwidthStep[band];
                if (design.moves & kMovesBoostCut) bands.boostCut[band] += bands.boostCutStep[band];
            }
        }
        CoefficientRows rows{};
        for (int band = 0; band < kBandCount; ++band) {
            const bool moving = (run.movingMask & (1u << band)) != 0;
            rows.row[band] = moving ? &designed[0][band] : &run.steadyRows[band];
            rows.step[band] = moving ? kBandCount : 0;
        }
        filterSpan(run, first, last, rows);
    }
}

// Every setting that filterMovingSpan did not step, stepped over `frames`.
inline void stepOtherSettings(BandSettings& bands, unsigned movingMask,
                              const MovingBandDesign (&designs)[kBandCount], int64_t frames)
{
    for (int band = 0; band < kBandCount; ++band) {
        const unsigned stepped = (movingMask & (1u << band)) ? designs[band].moves : 0u;
        if (!(stepped & kMovesFrequency)) stepSetting(bands.frequency[band], bands.frequencyStep[band], frames);
        if (!(stepped & kMovesBandwidth)) stepSetting(bands.bandwidth[band], bands.bandwidthStep[band], frames);
        if (!(stepped & kMovesBoostCut)) stepSetting(bands.boostCut[band], bands.boostCutStep[band], frames);
    }
}

// Filters the input span (InData startSample, durationSamples) and writes
// the frames from OutData startSample on to output, which holds the output
// span. The caller has checked the spans, the channel count and the
// pointers. Returns ErrNone, or the first non-zero progress answer, with the
// state and settings as the last filtered frame left them.
template <typename Format>
int32_t runBlockSampleLoop(const InData* in, const OutData* out, double topFrequency,
                           BandSettings& bands, FilterState* state,
                           const typename Format::Sample* input, typename Format::Sample* output)
{
    const int64_t start = in->startSample;
    const int64_t end = start + in->durationSamples;
    if (start >= end) return ErrNone;

    BlockRun<Format> run{};
    run.in = in;
    run.topFrequency = topFrequency;
    run.bands = &bands;
    run.state = state;
    run.input = input;
    run.output = output;
    run.start = in->startSample;
    run.outputStart = out->startSample;
    run.rowLanes = avx2Channels(*state) > 0 ? 4 : 2;
    bool anyMoving = false;
    for (int band = 0; band < kBandCount; ++band) {
        if (bands.enabled[band]) run.activeMask |= 1u << band;
        if (isMoving(bands, band)) {
            run.movingMask |= 1u << band;
            anyMoving = true;
        }
        broadcastCoefficients(state->coefficients[band], run.rowLanes, &run.steadyRows[band]);
    }
    if (anyMoving) {
        const double scale = fullScaleDb(in);
        for (int band = 0; band < kBandCount; ++band) {
            if (!(run.movingMask & (1u << band))) continue;
            prepareMovingBand(in, scale, movingSettings(bands, band),
                              normaliseFrequency(topFrequency, bands.frequency[band]),
                              bands.bandwidth[band], bands.boostCut[band], &run.designs[band]);
        }
    }
    CoefficientRows steady{};
    for (int band = 0; band < kBandCount; ++band) steady.row[band] = &run.steadyRows[band];

    for (int64_t n = start; n < end;) {
        const int64_t report = n + ((-n) & kProgressMask);
        const int64_t blockEnd = report + 1 < end ? report + 1 : end;
        if (anyMoving)
            filterMovingSpan(run, n, blockEnd);
        else
            filterSpan(run, n, blockEnd, steady);
        stepOtherSettings(bands, run.movingMask, run.designs, blockEnd - n);
        n = blockEnd;
        if (blockEnd == report + 1) {
            resetNonFiniteStates(state);
            const int32_t answer =
                in->interact.reportProgress(in->effectRef, int32_t(report - start), in->durationSamples);
            if (answer != ErrNone) return answer;
        }
    }
    return ErrNone;
}

}  // namespace tonvane
