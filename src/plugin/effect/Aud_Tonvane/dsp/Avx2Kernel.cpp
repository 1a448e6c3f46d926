// Built with -mavx2 -mno-fma. Every function here but the three entry
// points has internal linkage (the policy lives in an unnamed namespace, so
// each kernel instantiated over it does too): an inline function shared
// with the baseline units could otherwise be kept in its AVX2 form for all
// of them and run on a processor without AVX2. A test checks the object
// defines nothing else.
#include "dsp/Avx2Kernel.h"

#include <immintrin.h>

#include <cstring>

namespace tonvane {

namespace {

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int kWidth = 4;

    static V zero() { return _mm256_setzero_pd(); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V coefficient(const double (&c)[2]) { return _mm256_broadcast_sd(&c[0]); }

    template <int Lanes>
    static V loadState(const double* s, int index)
    {
        double lanes[4] = {0.0, 0.0, 0.0, 0.0};
        for (int lane = 0; lane < Lanes; ++lane) lanes[lane] = s[lane * kStateValuesPerChannel + index];
        return _mm256_loadu_pd(lanes);
    }
    template <int Lanes>
    static void storeState(double* s, V w1, V w2)
    {
        double newest[4];
        double older[4];
        _mm256_storeu_pd(newest, w1);
        _mm256_storeu_pd(older, w2);
        for (int lane = 0; lane < Lanes; ++lane) {
            double* at = s + lane * kStateValuesPerChannel;
            at[0] = newest[lane];
            at[1] = newest[lane];
            at[2] = older[lane];
        }
    }

    // x clamped to -1 ... 1 (a NaN to 0), times scale, rounded half up as
    // floor(v + 0.5), as four int32. The rounding to minus infinity is
    // exact, whatever the caller's rounding mode.
    static __m128i toScaledIntegers(V x, V scale)
    {
        const V ordered = _mm256_cmp_pd(x, x, _CMP_ORD_Q);
        V v = _mm256_min_pd(x, _mm256_set1_pd(1.0));
        v = _mm256_max_pd(v, _mm256_set1_pd(-1.0));
        v = _mm256_and_pd(v, ordered);
        const V u = _mm256_add_pd(_mm256_mul_pd(v, scale), _mm256_set1_pd(0.5));
        return _mm256_cvttpd_epi32(_mm256_round_pd(u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    }

    template <typename Format, int Lanes>
    static V read(const typename Format::Sample* p)
    {
        constexpr std::size_t kBytes = Lanes * sizeof(typename Format::Sample);
        if constexpr (!Format::kInteger) {
            if constexpr (Lanes == 4) {
                return _mm256_cvtps_pd(_mm_loadu_ps(p));
            } else {
                float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                std::memcpy(lanes, p, kBytes);
                return _mm256_cvtps_pd(_mm_loadu_ps(lanes));
            }
        } else {
            long long bits = 0;
            std::memcpy(&bits, p, kBytes);
            const __m128i packed = _mm_cvtsi64_si128(bits);
            const __m128i wide = sizeof(*p) == 2 ? _mm_cvtepi16_epi32(packed) : _mm_cvtepi8_epi32(packed);
            return _mm256_mul_pd(_mm256_cvtepi32_pd(wide), _mm256_set1_pd(Format::kReadScale));
        }
    }

    template <typename Format, int Lanes>
    static void write(typename Format::Sample* p, V x)
    {
        constexpr std::size_t kBytes = Lanes * sizeof(typename Format::Sample);
        if constexpr (!Format::kInteger) {
            const __m128 f = _mm256_cvtpd_ps(x);
            if constexpr (Lanes == 4) {
                _mm_storeu_ps(p, f);
            } else {
                float lanes[4];
                _mm_storeu_ps(lanes, f);
                std::memcpy(p, lanes, kBytes);
            }
        } else {
            const __m128i t = toScaledIntegers(x, _mm256_set1_pd(Format::kWriteScale));
            __m128i packed = _mm_packs_epi32(t, t);
            if constexpr (sizeof(*p) == 1) packed = _mm_packs_epi16(packed, packed);
            const long long bits = _mm_cvtsi128_si64(packed);
            std::memcpy(p, &bits, kBytes);
        }
    }
};

}  // namespace

template <typename Format>
void filterChannelGroupsAvx2(unsigned mask, bool write, const typename Format::Sample* input,
                             typename Format::Sample* output, int32_t frames, FilterState* state,
                             const CoefficientRows& rows)
{
    filterChannelGroups<Avx2Lanes, Format>(mask, write, input, output, frames, state, rows);
}

template void filterChannelGroupsAvx2<Float32Samples>(unsigned, bool, const float*, float*, int32_t,
                                                      FilterState*, const CoefficientRows&);
template void filterChannelGroupsAvx2<Int16Samples>(unsigned, bool, const int16_t*, int16_t*, int32_t,
                                                    FilterState*, const CoefficientRows&);
template void filterChannelGroupsAvx2<Int8Samples>(unsigned, bool, const int8_t*, int8_t*, int32_t,
                                                   FilterState*, const CoefficientRows&);

}  // namespace tonvane
