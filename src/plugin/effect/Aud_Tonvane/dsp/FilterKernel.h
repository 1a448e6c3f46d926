// The filter kernel: a run of frames of a group of channels through the
// enabled bands in series, one channel in each lane of a SIMD register. One
// band on one channel, all in double precision, in this order:
//   w  = (x - a1*w1) - a2*w2
//   y  = (b1*w1 + b0*w) + b2*w2
//   w2 = w1, w1 = w
// Every lane performs exactly these operations, in this order, with the
// conversions of SampleFormats.h, so each channel comes out as a plain loop
// over frames, channels and bands would give it, to the bit.
//
// The kernel is written once over an instruction-set policy `Isa` that
// says what a register is: Sse2Lanes (Sse2Kernel.h, the baseline every
// x86-64 processor runs) and the policy of Avx2Kernel.cpp. A policy has
//   V, kWidth, kFewest              the register type, its lanes, and the
//                                   fewest channels it takes in a group
//   zero(), add, sub, mul           arithmetic on all lanes
//   coefficient(const double (&)[4])   a CoefficientRow entry in every lane
//   loadState<Lanes>(s, index), storeState<Lanes>(s, w1, w2)
//                                   the values of Lanes channels whose
//                                   three doubles follow each other at s
//   read<Format, Lanes>(p), write<Format, Lanes>(p, x)
//                                   Lanes interleaved samples
// Everything the kernel runs is a template over the policy, so a unit
// built for another instruction set shares no code with the baseline.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "dsp/FilterState.h"
#include "host/HostInterface.h"
#include "params/ParamLayout.h"

// A lambda the compiler must inline.
#define TONVANE_INLINE __attribute__((always_inline))

namespace tonvane {

// The kernels a FilterState's `kernel` may name (KernelChoice.h).
enum FilterKernel : uint8_t {
    kKernelSse2 = 0,
    kKernelAvx2 = 1,
};

// The fewest channels the AVX2 kernel takes in a group: one or two left
// over run faster in SSE2 registers, on that kernel's machines too.
inline constexpr int32_t kAvx2FewestChannels = 3;

// One band's coefficients, each four times, so that a register of two or
// four lanes loads it as it stands (and the load joins the multiplication).
// b1 always holds a1's value (BandDesign.h), so b1*w1 is a1*w1: the kernel
// forms that product once.
struct CoefficientRow {
    alignas(32) double b0[4];
    double a1[4];
    double a2[4];
    double b2[4];
};

// The row of k in the first `lanes` places of each entry (2 or 4): a
// kernel of two-lane registers reads no more, and the rows of moving bands
// are written at every frame.
inline void broadcastCoefficients(const BandCoefficients& k, int lanes, CoefficientRow* row)
{
    for (int lane = 0; lane < lanes; ++lane) {
        row->b0[lane] = k.b0;
        row->a1[lane] = k.a1;
        row->a2[lane] = k.a2;
        row->b2[lane] = k.b2;
    }
}

// Where a run finds each band's coefficients: row[band][f * step[band]] for
// its frame f; step 0 gives a steady band the same row at every frame.
struct CoefficientRows {
    const CoefficientRow* row[kBandCount];
    int32_t step[kBandCount];
};

// The bands in mask (bit b: band b), counted and listed in band order.
constexpr int bandsIn(unsigned mask)
{
    return int(mask & 1u) + int((mask >> 1) & 1u) + int((mask >> 2) & 1u);
}
struct BandList {
    int band[kBandCount];
};
constexpr BandList bandListOf(unsigned mask)
{
    BandList list{{0, 0, 0}};
    int n = 0;
    for (int band = 0; band < kBandCount; ++band) {
        if (mask & (1u << band)) list.band[n++] = band;
    }
    return list;
}

// Filters `frames` frames of the Lanes channels whose first samples are at
// input and (when Write) output, frames `stride` samples apart. state[band]
// points at the first channel's values in the band's buffer, the others'
// follow. Only the bands in Mask run.
//
// The bands are staggered: pass t reads frame t into the first band, runs
// the second band on frame t - 1, the third on frame t - 2 and writes frame
// t - (bands in Mask), each from what the pass before left. The work of one
// pass is then independent, and the processor overlaps the bands' own
// recurrences instead of waiting for one frame to travel through all of
// them. Each band still sees its frames in order, each sample the same
// operations.
template <typename Isa, typename Format, unsigned Mask, bool Write, int Lanes>
void filterChannels(const typename Format::Sample* input, typename Format::Sample* output,
                    int32_t frames, int32_t stride, double* const state[kBandCount],
                    const CoefficientRows& rows)
{
    using V = typename Isa::V;
    constexpr int kStages = bandsIn(Mask);
    constexpr BandList kBands = bandListOf(Mask);
    if (frames <= 0) return;
    // The per-frame pieces are lambdas the compiler must inline: each pass
    // then works on registers, not on the arrays below.
    auto read = [&]() TONVANE_INLINE {
        const V x = Isa::template read<Format, Lanes>(input);
        input += stride;
        return x;
    };
    auto write = [&](V x) TONVANE_INLINE {
        if constexpr (Write) {
            Isa::template write<Format, Lanes>(output, x);
            output += stride;
        }
    };
    if constexpr (kStages == 0) {
        for (int32_t f = 0; f < frames; ++f) write(read());
        return;
    } else {
        // Per stage s (the s-th band in Mask): its state, its coefficients
        // and y[s], its output waiting for the next stage.
        V w1[kStages];
        V w2[kStages];
        V y[kStages];
        const CoefficientRow* k[kStages];
        int32_t step[kStages];
        for (int s = 0; s < kStages; ++s) {
            const int band = kBands.band[s];
            w1[s] = Isa::template loadState<Lanes>(state[band], 1);
            w2[s] = Isa::template loadState<Lanes>(state[band], 2);
            y[s] = Isa::zero();
            k[s] = rows.row[band];
            step[s] = rows.step[band];
        }
        // The recurrence above, for stage s on input x.
        auto stage = [&](int s, V x) TONVANE_INLINE {
            const CoefficientRow& c = *k[s];
            const V a1w1 = Isa::mul(Isa::coefficient(c.a1), w1[s]);  // also b1*w1
            const V w = Isa::sub(Isa::sub(x, a1w1), Isa::mul(Isa::coefficient(c.a2), w2[s]));
            y[s] = Isa::add(Isa::add(a1w1, Isa::mul(Isa::coefficient(c.b0), w)),
                            Isa::mul(Isa::coefficient(c.b2), w2[s]));
            w2[s] = w1[s];
            w1[s] = w;
            k[s] += step[s];
        };
        // Pass t; Checked passes (the first and last kStages) skip the
        // stages whose frame lies outside 0 .. frames - 1.
        auto pass = [&](int32_t t, auto checked) TONVANE_INLINE {
            constexpr bool kChecked = decltype(checked)::value;
            auto has = [&](int32_t f) TONVANE_INLINE { return !kChecked || (f >= 0 && f < frames); };
            const V done = y[kStages - 1];
            const V x = has(t) ? read() : Isa::zero();
            if constexpr (kStages > 2) {
                if (has(t - 2)) stage(2, y[1]);
            }
            if constexpr (kStages > 1) {
                if (has(t - 1)) stage(1, y[0]);
            }
            if (has(t)) stage(0, x);
            if (has(t - kStages)) write(done);
        };
        int32_t t = 0;
        for (; t < kStages; ++t) pass(t, std::true_type{});
        for (; t < frames; ++t) pass(t, std::false_type{});
        for (; t < frames + kStages; ++t) pass(t, std::true_type{});
        for (int s = 0; s < kStages; ++s) Isa::template storeState<Lanes>(state[kBands.band[s]], w1[s], w2[s]);
    }
}

// Frames [0, frames) of channels [first, end), in groups of Isa::kWidth
// (the last group may be smaller, down to Isa::kFewest), through the bands in mask, read at input
// and written at output (frame 0, channel 0) when write. The channels do
// not meet, so each group runs through all its frames before the next.
template <typename Isa, typename Format>
void filterChannelGroups(unsigned mask, bool write, const typename Format::Sample* input,
                         typename Format::Sample* output, int32_t frames, FilterState* state,
                         const CoefficientRows& rows, int32_t first, int32_t end)
{
    const int32_t channels = state->channelCount;
    for (int32_t c = first; c < end; c += Isa::kWidth) {
        double* const buffers[kBandCount] = {state->stateBuffers[0] + c * kStateValuesPerChannel,
                                             state->stateBuffers[1] + c * kStateValuesPerChannel,
                                             state->stateBuffers[2] + c * kStateValuesPerChannel};
        const typename Format::Sample* in = input + c;
        typename Format::Sample* out = write ? output + c : nullptr;
        const int lanes = end - c < Isa::kWidth ? int(end - c) : Isa::kWidth;
        // The group's kernel, its bands, writing and lanes chosen once.
        auto run = [&]<int Lanes, bool Write>() {
            switch (mask & 7u) {
            case 0: filterChannels<Isa, Format, 0, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 1: filterChannels<Isa, Format, 1, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 2: filterChannels<Isa, Format, 2, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 3: filterChannels<Isa, Format, 3, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 4: filterChannels<Isa, Format, 4, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 5: filterChannels<Isa, Format, 5, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            case 6: filterChannels<Isa, Format, 6, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            default: filterChannels<Isa, Format, 7, Write, Lanes>(in, out, frames, channels, buffers, rows); break;
            }
        };
        [&]<int... L>(std::integer_sequence<int, L...>) {
            constexpr int kFewest = Isa::kFewest;
            ((lanes == L + kFewest ? (write ? run.template operator()<L + kFewest, true>()
                                            : run.template operator()<L + kFewest, false>())
                                   : void()),
             ...);
        }(std::make_integer_sequence<int, Isa::kWidth - Isa::kFewest + 1>{});
    }
}

}  // namespace tonvane
