// The blend kernels built for AVX2: eight pixels per register.
#include <immintrin.h>

#define Q2_SPAN_TARGET __attribute__((target("avx2")))
#if defined(__clang__)
#define Q2_SPAN_ENTRY Q2_SPAN_TARGET
#else
// Optimised even in debug builds: the sanitizer builds run every frame through these.
#define Q2_SPAN_ENTRY __attribute__((target("avx2"), optimize("O2")))
#endif

#include "graphics/compositor_kernels_simd.h"

namespace q2 {
namespace {

struct Avx2 {
    using V = __m256i;
    static constexpr int N = 8;

    Q2_SPAN_KERNEL static V Load(const void* p) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    Q2_SPAN_KERNEL static void Store(void* p, V v) {
        _mm256_storeu_si256(static_cast<__m256i*>(p), v);
    }
    // The first count (below N) pixels at p, zero after them; nothing past them is touched.
    Q2_SPAN_KERNEL static V LoadFirst(const void* p, int count) {
        return _mm256_maskload_epi32(static_cast<const int*>(p), FirstLanes(count));
    }
    Q2_SPAN_KERNEL static void StoreFirst(void* p, V v, int count) {
        _mm256_maskstore_epi32(static_cast<int*>(p), FirstLanes(count), v);
    }
    Q2_SPAN_KERNEL static V FirstLanes(int count) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(count),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    Q2_SPAN_KERNEL static V Zero() { return _mm256_setzero_si256(); }
    Q2_SPAN_KERNEL static V Set32(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    Q2_SPAN_KERNEL static V And(V a, V b) { return _mm256_and_si256(a, b); }
    Q2_SPAN_KERNEL static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    // ~a & b
    Q2_SPAN_KERNEL static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    Q2_SPAN_KERNEL static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    Q2_SPAN_KERNEL static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    Q2_SPAN_KERNEL static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    Q2_SPAN_KERNEL static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // (a * b) >> 16, unsigned
    Q2_SPAN_KERNEL static V MulHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    template <int S> Q2_SPAN_KERNEL static V Srl16(V a) { return _mm256_srli_epi16(a, S); }
    template <int S> Q2_SPAN_KERNEL static V Sll16(V a) { return _mm256_slli_epi16(a, S); }
    Q2_SPAN_KERNEL static V AddSatU8(V a, V b) { return _mm256_adds_epu8(a, b); }
    Q2_SPAN_KERNEL static V SubSatU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    Q2_SPAN_KERNEL static V SubSatU16(V a, V b) { return _mm256_subs_epu16(a, b); }
    Q2_SPAN_KERNEL static V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    Q2_SPAN_KERNEL static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    // Whether v has none of the bits; all of them; some but not all of them.
    Q2_SPAN_KERNEL static bool NoneSet(V v, V bits) { return _mm256_testz_si256(v, bits) != 0; }
    Q2_SPAN_KERNEL static bool AllSet(V v, V bits) { return _mm256_testc_si256(v, bits) != 0; }
    Q2_SPAN_KERNEL static bool Mixed(V v, V bits) { return _mm256_testnzc_si256(v, bits) != 0; }
    // The even bytes of even (values in the low bytes) and the odd bytes of odd (in place).
    Q2_SPAN_KERNEL static V MergeOdd(V even, V odd, V high) {
        return _mm256_blendv_epi8(even, odd, high);
    }
    // Each pixel's A byte in both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V AlphaPairs(V s) {
        const V pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                        3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
        return _mm256_shuffle_epi8(s, pick);
    }
    // Each pixel's A byte in the high byte of both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V AlphaHighPairs(V s) {
        const V pick = _mm256_setr_epi8(-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15,
                                        -1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15);
        return _mm256_shuffle_epi8(s, pick);
    }
    // Each pixel's first (B) byte in the high byte of both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V FirstByteHighPairs(V m) {
        const V pick = _mm256_setr_epi8(-1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12,
                                        -1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12);
        return _mm256_shuffle_epi8(m, pick);
    }
    // Eight rule bytes' weights, read with plain loads into the register's lanes: a gather
    // instruction measured slower than these on the processors at hand.
    Q2_SPAN_KERNEL static V RuleWeights(const uint32_t* table, const uint8_t* bytes) {
        uint64_t q;
        std::memcpy(&q, bytes, 8);
        const __m128i low = _mm_setr_epi32(
            static_cast<int>(table[q & 0xFF]), static_cast<int>(table[(q >> 8) & 0xFF]),
            static_cast<int>(table[(q >> 16) & 0xFF]), static_cast<int>(table[(q >> 24) & 0xFF]));
        const __m128i high = _mm_setr_epi32(
            static_cast<int>(table[(q >> 32) & 0xFF]), static_cast<int>(table[(q >> 40) & 0xFF]),
            static_cast<int>(table[(q >> 48) & 0xFF]), static_cast<int>(table[q >> 56]));
        return _mm256_set_m128i(high, low);
    }
};

} // namespace

Q2_SPAN_ENTRY void BlendRunAvx2(const BlendRun& run) {
    Kernel<Avx2>::Blend(run);
}

} // namespace q2
