// The baseline kernel: FilterKernel.h over SSE2 registers, which every
// x86-64 processor has. Two channels share an __m128d; a last odd channel
// runs alone in lane 0, lane 1 holding zeros.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "dsp/FilterKernel.h"
#include "dsp/SampleFormats.h"

namespace tonvane {

struct Sse2Lanes {
    using V = __m128d;
    static constexpr int kWidth = 2;
    static constexpr int kFewest = 1;

    static V zero() { return _mm_setzero_pd(); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V coefficient(const double (&c)[4]) { return _mm_load_pd(c); }

    template <int Lanes>
    static V loadState(const double* s, int index)
    {
        return Lanes == 2 ? _mm_set_pd(s[kStateValuesPerChannel + index], s[index]) : _mm_set_sd(s[index]);
    }
    template <int Lanes>
    static void storeState(double* s, V w1, V w2)
    {
        double newest[2];
        double older[2];
        _mm_storeu_pd(newest, w1);
        _mm_storeu_pd(older, w2);
        for (int lane = 0; lane < Lanes; ++lane) {
            double* at = s + lane * kStateValuesPerChannel;
            at[0] = newest[lane];
            at[1] = newest[lane];
            at[2] = older[lane];
        }
    }

    // x clamped to -1 ... 1 (a NaN to 0), times scale, rounded half up as
    // floor(v + 0.5): two int32 in the low lanes. SSE2 has no floor, so
    // adding 1.5 * 2^52 rounds v + 0.5 to an integer (in the caller's
    // rounding mode) whose two's complement fills the low 32 bits of the
    // sum; where that integer lies above v + 0.5, one less is the floor.
    // Each step is exact, whatever the rounding mode.
    static __m128i toScaledIntegers(V x, V scale)
    {
        const V ordered = _mm_cmpord_pd(x, x);
        V v = _mm_min_pd(x, _mm_set1_pd(1.0));
        v = _mm_max_pd(v, _mm_set1_pd(-1.0));
        v = _mm_and_pd(v, ordered);
        const V u = _mm_add_pd(_mm_mul_pd(v, scale), _mm_set1_pd(0.5));
        const V shift = _mm_set1_pd(6755399441055744.0);
        const V s = _mm_add_pd(u, shift);
        const V wentUp = _mm_cmpgt_pd(_mm_sub_pd(s, shift), u);
        const __m128i t = _mm_add_epi64(_mm_castpd_si128(s), _mm_castpd_si128(wentUp));
        return _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 2, 0));
    }

    template <typename Format, int Lanes>
    static V read(const typename Format::Sample* p)
    {
        if constexpr (!Format::kInteger) {
            if constexpr (Lanes == 2)
                return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
            else
                return _mm_cvtps_pd(_mm_load_ss(p));
        } else {
            __m128i v;
            if constexpr (Lanes == 1) {
                v = _mm_cvtsi32_si128(*p);
            } else if constexpr (sizeof(*p) == 2) {
                int32_t pair;
                std::memcpy(&pair, p, sizeof pair);
                v = _mm_cvtsi32_si128(pair);
                v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            } else {
                uint16_t pair;
                std::memcpy(&pair, p, sizeof pair);
                v = _mm_cvtsi32_si128(pair);
                v = _mm_unpacklo_epi8(v, v);
                v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24);
            }
            return _mm_mul_pd(_mm_cvtepi32_pd(v), _mm_set1_pd(Format::kReadScale));
        }
    }

    template <typename Format, int Lanes>
    static void write(typename Format::Sample* p, V x)
    {
        if constexpr (!Format::kInteger) {
            if constexpr (Lanes == 2)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(x)));
            else
                _mm_store_ss(p, _mm_cvtpd_ps(x));
        } else {
            const __m128i t = toScaledIntegers(x, _mm_set1_pd(Format::kWriteScale));
            if constexpr (Lanes == 1) {
                *p = typename Format::Sample(_mm_cvtsi128_si32(t));
            } else if constexpr (sizeof(*p) == 2) {
                const int32_t pair = _mm_cvtsi128_si32(_mm_packs_epi32(t, t));
                std::memcpy(p, &pair, sizeof pair);
            } else {
                const __m128i h = _mm_packs_epi32(t, _mm_setzero_si128());
                const uint16_t pair = uint16_t(_mm_cvtsi128_si32(_mm_packs_epi16(h, h)));
                std::memcpy(p, &pair, sizeof pair);
            }
        }
    }
};

}  // namespace tonvane
