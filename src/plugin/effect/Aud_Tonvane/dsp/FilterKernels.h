// The inner loops of the render: a run of frames of one or two channels
// through the enabled bands in series, in SSE2 registers, two channels in the
// two lanes of an __m128d (one channel: lane 0, lane 1 holds zeros). Each
// lane performs exactly the scalar operations of SampleLoop.h, in the same
// order, with the same sample conversions:
//   w  = (x - a1*w1) - a2*w2
//   y  = (b1*w1 + b0*w) + b2*w2
//   w2 = w1, w1 = w
// The enabled bands are a template argument, so a frame runs without a
// branch; the channels' states stay in registers for the whole run.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/FilterState.h"
#include "dsp/SampleLoop.h"

namespace tonvane {

// One band's coefficients, each in both lanes, in BandCoefficients order.
struct CoefficientRow {
    __m128d b0, a1, a2, b1, b2;
};

inline CoefficientRow broadcastCoefficients(const BandCoefficients& k)
{
    return CoefficientRow{_mm_set1_pd(k.b0), _mm_set1_pd(k.a1), _mm_set1_pd(k.a2),
                          _mm_set1_pd(k.b1), _mm_set1_pd(k.b2)};
}

// Where a run finds each band's coefficients: row[band][f * step[band]] for
// its frame f; step 0 gives a steady band the same row at every frame.
struct CoefficientRows {
    const CoefficientRow* row[kBandCount];
    int32_t step[kBandCount];
};

// x clamped to -1 ... 1 (a NaN to 0), times scale, rounded half up as
// floor(v + 0.5): two int32 in the low lanes. Lane by lane what
// toScaledInteger does; SSE2 has no floor, so the truncation is corrected
// where it went up.
inline __m128i toScaledIntegers(__m128d x, __m128d scale)
{
    const __m128d ordered = _mm_cmpord_pd(x, x);
    __m128d v = _mm_min_pd(x, _mm_set1_pd(1.0));
    v = _mm_max_pd(v, _mm_set1_pd(-1.0));
    v = _mm_and_pd(v, ordered);
    const __m128d u = _mm_add_pd(_mm_mul_pd(v, scale), _mm_set1_pd(0.5));
    const __m128i t = _mm_cvttpd_epi32(u);
    const __m128d wentUp = _mm_cmpgt_pd(_mm_cvtepi32_pd(t), u);
    return _mm_add_epi32(t, _mm_shuffle_epi32(_mm_castpd_si128(wentUp), _MM_SHUFFLE(3, 3, 2, 0)));
}

// Reading and writing one or two interleaved samples as the lanes of an
// __m128d, with the conversions of the format.
template <typename Format>
struct SampleLanes;

template <>
struct SampleLanes<Float32Samples> {
    static __m128d readTwo(const float* p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static __m128d readOne(const float* p) { return _mm_cvtps_pd(_mm_load_ss(p)); }
    static void writeTwo(float* p, __m128d x)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(x)));
    }
    static void writeOne(float* p, __m128d x) { _mm_store_ss(p, _mm_cvtpd_ps(x)); }
};

template <>
struct SampleLanes<Int16Samples> {
    static __m128d scaled(__m128i v) { return _mm_mul_pd(_mm_cvtepi32_pd(v), _mm_set1_pd(3.0517578125e-05)); }
    static __m128d readTwo(const int16_t* p)
    {
        int32_t pair;
        std::memcpy(&pair, p, sizeof pair);
        const __m128i v = _mm_cvtsi32_si128(pair);
        return scaled(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
    static __m128d readOne(const int16_t* p) { return scaled(_mm_cvtsi32_si128(*p)); }
    static void writeTwo(int16_t* p, __m128d x)
    {
        const __m128i t = toScaledIntegers(x, _mm_set1_pd(32767.0));
        const int32_t pair = _mm_cvtsi128_si32(_mm_packs_epi32(t, t));
        std::memcpy(p, &pair, sizeof pair);
    }
    static void writeOne(int16_t* p, __m128d x)
    {
        *p = int16_t(_mm_cvtsi128_si32(toScaledIntegers(x, _mm_set1_pd(32767.0))));
    }
};

template <>
struct SampleLanes<Int8Samples> {
    static __m128d scaled(__m128i v) { return _mm_mul_pd(_mm_cvtepi32_pd(v), _mm_set1_pd(0.0078125)); }
    static __m128d readTwo(const int8_t* p)
    {
        uint16_t pair;
        std::memcpy(&pair, p, sizeof pair);
        __m128i v = _mm_cvtsi32_si128(pair);
        v = _mm_unpacklo_epi8(v, v);
        return scaled(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24));
    }
    static __m128d readOne(const int8_t* p) { return scaled(_mm_cvtsi32_si128(*p)); }
    static void writeTwo(int8_t* p, __m128d x)
    {
        const __m128i t = _mm_packs_epi32(toScaledIntegers(x, _mm_set1_pd(127.0)), _mm_setzero_si128());
        const uint16_t pair = uint16_t(_mm_cvtsi128_si32(_mm_packs_epi16(t, t)));
        std::memcpy(p, &pair, sizeof pair);
    }
    static void writeOne(int8_t* p, __m128d x)
    {
        *p = int8_t(_mm_cvtsi128_si32(toScaledIntegers(x, _mm_set1_pd(127.0))));
    }
};

// One band on one frame of both lanes; returns y and moves the state on.
inline __m128d filterBand(__m128d x, const CoefficientRow& k, __m128d& w1, __m128d& w2)
{
    const __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k.a1, w1)), _mm_mul_pd(k.a2, w2));
    const __m128d y =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(k.b1, w1), _mm_mul_pd(k.b0, w)), _mm_mul_pd(k.b2, w2));
    w2 = w1;
    w1 = w;
    return y;
}

// A channel's three state values (w, w1, w2) in one band's buffer.
inline __m128d loadStateValue(const double* state, int lanes, int index)
{
    return lanes == 2 ? _mm_set_pd(state[kStateValuesPerChannel + index], state[index])
                      : _mm_set_sd(state[index]);
}

inline void storeState(double* state, int lanes, __m128d w1, __m128d w2)
{
    double newest[2];
    double older[2];
    _mm_storeu_pd(newest, w1);
    _mm_storeu_pd(older, w2);
    for (int lane = 0; lane < lanes; ++lane) {
        double* s = state + lane * kStateValuesPerChannel;
        s[0] = newest[lane];
        s[1] = newest[lane];
        s[2] = older[lane];
    }
}

// The bands in Mask (bit b: band b), in band order.
constexpr int bandsIn(unsigned mask) { return int(mask & 1u) + int((mask >> 1) & 1u) + int((mask >> 2) & 1u); }
constexpr int nthBandIn(unsigned mask, int n)
{
    for (int band = 0; band < kBandCount; ++band) {
        if ((mask & (1u << band)) && n-- == 0) return band;
    }
    return -1;
}

// Filters `frames` frames of the Lanes channels whose first samples are at
// input and (when Write) output, frames `stride` samples apart. state[band]
// points at the first channel's values in the band's buffer, the second
// channel's follow. Only the bands in Mask run.
//
// The bands are staggered: pass t reads frame t into the first band, runs
// the second band on frame t - 1, the third on frame t - 2 and writes frame
// t - (bands in Mask), each from what the pass before left. The work of one
// pass is then independent, and the processor overlaps the bands' own
// recurrences instead of waiting for one frame to travel through all of
// them. Each band still sees its frames in order, each sample the same
// operations.
template <typename Format, unsigned Mask, bool Write, int Lanes>
void filterChannels(const typename Format::Sample* input, typename Format::Sample* output,
                    int32_t frames, int32_t stride, double* const state[kBandCount],
                    const CoefficientRows& rows)
{
    using Io = SampleLanes<Format>;
    constexpr int kStages = bandsIn(Mask);
    if (frames <= 0) return;
    auto read = [&] {
        const __m128d x = Lanes == 2 ? Io::readTwo(input) : Io::readOne(input);
        input += stride;
        return x;
    };
    auto write = [&](__m128d x) {
        if constexpr (Write) {
            if (Lanes == 2)
                Io::writeTwo(output, x);
            else
                Io::writeOne(output, x);
            output += stride;
        }
    };
    if constexpr (kStages == 0) {
        for (int32_t f = 0; f < frames; ++f) write(read());
        return;
    } else {
        // Per stage s (the s-th band in Mask): its state, its coefficients
        // and y[s], its output waiting for the next stage.
        __m128d w1[kStages];
        __m128d w2[kStages];
        __m128d y[kStages];
        const CoefficientRow* k[kStages];
        int32_t step[kStages];
        for (int s = 0; s < kStages; ++s) {
            const int band = nthBandIn(Mask, s);
            w1[s] = loadStateValue(state[band], Lanes, 1);
            w2[s] = loadStateValue(state[band], Lanes, 2);
            y[s] = _mm_setzero_pd();
            k[s] = rows.row[band];
            step[s] = rows.step[band];
        }
        auto stage = [&](int s, __m128d x) {
            y[s] = filterBand(x, *k[s], w1[s], w2[s]);
            k[s] += step[s];
        };
        // Pass t; Checked passes (the first and last kStages) skip the
        // stages whose frame lies outside 0 .. frames - 1.
        auto pass = [&](int32_t t, auto checked) {
            constexpr bool kChecked = decltype(checked)::value;
            auto has = [&](int32_t f) { return !kChecked || (f >= 0 && f < frames); };
            if (has(t - kStages)) write(y[kStages - 1]);
            if constexpr (kStages > 2) {
                if (has(t - 2)) stage(2, y[1]);
            }
            if constexpr (kStages > 1) {
                if (has(t - 1)) stage(1, y[0]);
            }
            if (has(t)) stage(0, read());
        };
        const int32_t steadyEnd = frames;
        int32_t t = 0;
        for (; t < kStages; ++t) pass(t, std::true_type{});
        for (; t < steadyEnd; ++t) pass(t, std::false_type{});
        for (; t < frames + kStages; ++t) pass(t, std::true_type{});
        for (int s = 0; s < kStages; ++s) storeState(state[nthBandIn(Mask, s)], Lanes, w1[s], w2[s]);
    }
}

// filterChannels for the bands in mask, chosen once per run.
template <typename Format, bool Write, int Lanes>
void filterChannelsOf(unsigned mask, const typename Format::Sample* input,
                      typename Format::Sample* output, int32_t frames, int32_t stride,
                      double* const state[kBandCount], const CoefficientRows& rows)
{
    switch (mask & 7u) {
    case 0: filterChannels<Format, 0, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 1: filterChannels<Format, 1, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 2: filterChannels<Format, 2, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 3: filterChannels<Format, 3, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 4: filterChannels<Format, 4, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 5: filterChannels<Format, 5, Write, Lanes>(input, output, frames, stride, state, rows); break;
    case 6: filterChannels<Format, 6, Write, Lanes>(input, output, frames, stride, state, rows); break;
    default: filterChannels<Format, 7, Write, Lanes>(input, output, frames, stride, state, rows); break;
    }
}

}  // namespace tonvane
