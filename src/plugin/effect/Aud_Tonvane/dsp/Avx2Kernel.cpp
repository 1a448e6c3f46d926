// Built with -mavx2 -mno-fma. Every function here but the three entry
// points has internal linkage (the policy lives in an unnamed namespace, so
// each kernel instantiated over it does too): an inline function shared
// with the baseline units could otherwise be kept in its AVX2 form for all
// of them and run on a processor without AVX2. A test checks the object
// defines nothing else.
#include "dsp/Avx2Kernel.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tonvane {

namespace {

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int kWidth = 4;
    static constexpr int kFewest = kAvx2FewestChannels;

    static V zero() { return _mm256_setzero_pd(); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V coefficient(const double (&c)[4]) { return _mm256_load_pd(c); }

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

    // Bytes bytes at p as the low bytes of an integer, and back, by loads
    // and stores of the sizes at hand: a wide load of what narrow stores
    // just wrote would wait for them.
    template <std::size_t Bytes>
    static uint64_t loadBytes(const void* p)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        if constexpr (Bytes == 3) return loadBytes<2>(b) | loadBytes<1>(b + 2) << 16;
        if constexpr (Bytes == 6) return loadBytes<4>(b) | loadBytes<2>(b + 4) << 32;
        if constexpr (Bytes == 1 || Bytes == 2 || Bytes == 4 || Bytes == 8) {
            using Word = std::conditional_t<Bytes == 1, uint8_t,
                         std::conditional_t<Bytes == 2, uint16_t, std::conditional_t<Bytes == 4, uint32_t, uint64_t>>>;
            Word w;
            std::memcpy(&w, b, Bytes);
            return w;
        }
    }
    template <std::size_t Bytes>
    static void storeBytes(void* p, uint64_t v)
    {
        auto* b = static_cast<unsigned char*>(p);
        if constexpr (Bytes == 3) {
            storeBytes<2>(b, v);
            storeBytes<1>(b + 2, v >> 16);
        } else if constexpr (Bytes == 6) {
            storeBytes<4>(b, v);
            storeBytes<2>(b + 4, v >> 32);
        } else {
            using Word = std::conditional_t<Bytes == 1, uint8_t,
                         std::conditional_t<Bytes == 2, uint16_t, std::conditional_t<Bytes == 4, uint32_t, uint64_t>>>;
            const Word w = Word(v);
            std::memcpy(b, &w, Bytes);
        }
    }

    template <typename Format, int Lanes>
    static V read(const typename Format::Sample* p)
    {
        if constexpr (!Format::kInteger) {
            if constexpr (Lanes == 4) {
                return _mm256_cvtps_pd(_mm_loadu_ps(p));
            } else {
                const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
                return _mm256_cvtps_pd(_mm_movelh_ps(two, _mm_load_ss(p + 2)));
            }
        } else {
            const __m128i packed =
                _mm_cvtsi64_si128((long long)loadBytes<Lanes * sizeof(typename Format::Sample)>(p));
            // s * kReadScale without a conversion: s added to the bits of
            // 1.5 * 2^52 * kReadScale, whose last place is kReadScale, makes
            // that number plus s * kReadScale; the subtraction is exact.
            const __m256i wide = sizeof(*p) == 2 ? _mm256_cvtepi16_epi64(packed) : _mm256_cvtepi8_epi64(packed);
            const __m256d offset = _mm256_set1_pd(6755399441055744.0 * Format::kReadScale);
            return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(wide, _mm256_castpd_si256(offset))), offset);
        }
    }

    template <typename Format, int Lanes>
    static void write(typename Format::Sample* p, V x)
    {
        if constexpr (!Format::kInteger) {
            const __m128 f = _mm256_cvtpd_ps(x);
            if constexpr (Lanes == 4) {
                _mm_storeu_ps(p, f);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(f));
                _mm_store_ss(p + 2, _mm_movehl_ps(f, f));
            }
        } else {
            const __m128i t = toScaledIntegers(x, _mm256_set1_pd(Format::kWriteScale));
            __m128i packed = _mm_packs_epi32(t, t);
            if constexpr (sizeof(*p) == 1) packed = _mm_packs_epi16(packed, packed);
            storeBytes<Lanes * sizeof(typename Format::Sample)>(p, uint64_t(_mm_cvtsi128_si64(packed)));
        }
    }
};

}  // namespace

template <typename Format>
void filterChannelGroupsAvx2(unsigned mask, bool write, const typename Format::Sample* input,
                             typename Format::Sample* output, int32_t frames, FilterState* state,
                             const CoefficientRows& rows, int32_t first, int32_t end)
{
    filterChannelGroups<Avx2Lanes, Format>(mask, write, input, output, frames, state, rows, first, end);
}

template void filterChannelGroupsAvx2<Float32Samples>(unsigned, bool, const float*, float*, int32_t,
                                                      FilterState*, const CoefficientRows&, int32_t, int32_t);
template void filterChannelGroupsAvx2<Int16Samples>(unsigned, bool, const int16_t*, int16_t*, int32_t,
                                                    FilterState*, const CoefficientRows&, int32_t, int32_t);
template void filterChannelGroupsAvx2<Int8Samples>(unsigned, bool, const int8_t*, int8_t*, int32_t,
                                                   FilterState*, const CoefficientRows&, int32_t, int32_t);

}  // namespace tonvane
