// The blend kernels built for SSE2, the baseline of every x86-64 processor: four pixels per
// register.
#include <emmintrin.h>

#include <cstring>

#define Q2_SPAN_TARGET __attribute__((target("sse2")))
#if defined(__clang__)
#define Q2_SPAN_ENTRY Q2_SPAN_TARGET
#else
// Optimised even in debug builds: the sanitizer builds run every frame through these.
#define Q2_SPAN_ENTRY __attribute__((target("sse2"), optimize("O2")))
#endif

#include "graphics/compositor_kernels_simd.h"

namespace q2 {
namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int N = 4;

    Q2_SPAN_KERNEL static V Load(const void* p) {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    Q2_SPAN_KERNEL static void Store(void* p, V v) {
        _mm_storeu_si128(static_cast<__m128i*>(p), v);
    }
    // The first count (below N) pixels at p, zero after them; nothing past them is touched.
    Q2_SPAN_KERNEL static V LoadFirst(const void* p, int count) {
        alignas(16) uint32_t words[N] = {};
        std::memcpy(words, p, static_cast<size_t>(count) * 4);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    }
    Q2_SPAN_KERNEL static void StoreFirst(void* p, V v, int count) {
        alignas(16) uint32_t words[N];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
        std::memcpy(p, words, static_cast<size_t>(count) * 4);
    }
    Q2_SPAN_KERNEL static V Zero() { return _mm_setzero_si128(); }
    Q2_SPAN_KERNEL static V Set32(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    Q2_SPAN_KERNEL static V And(V a, V b) { return _mm_and_si128(a, b); }
    Q2_SPAN_KERNEL static V Or(V a, V b) { return _mm_or_si128(a, b); }
    // ~a & b
    Q2_SPAN_KERNEL static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    Q2_SPAN_KERNEL static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    Q2_SPAN_KERNEL static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    Q2_SPAN_KERNEL static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    Q2_SPAN_KERNEL static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    // (a * b) >> 16, unsigned
    Q2_SPAN_KERNEL static V MulHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    template <int S> Q2_SPAN_KERNEL static V Srl16(V a) { return _mm_srli_epi16(a, S); }
    template <int S> Q2_SPAN_KERNEL static V Sll16(V a) { return _mm_slli_epi16(a, S); }
    Q2_SPAN_KERNEL static V AddSatU8(V a, V b) { return _mm_adds_epu8(a, b); }
    Q2_SPAN_KERNEL static V SubSatU8(V a, V b) { return _mm_subs_epu8(a, b); }
    Q2_SPAN_KERNEL static V SubSatU16(V a, V b) { return _mm_subs_epu16(a, b); }
    Q2_SPAN_KERNEL static V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    Q2_SPAN_KERNEL static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    // Whether v has none of the bits; all of them; some but not all of them.
    Q2_SPAN_KERNEL static bool NoneSet(V v, V bits) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, bits), _mm_setzero_si128())) ==
               0xFFFF;
    }
    Q2_SPAN_KERNEL static bool AllSet(V v, V bits) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, bits), bits)) == 0xFFFF;
    }
    Q2_SPAN_KERNEL static bool Mixed(V v, V bits) {
        const V set = _mm_and_si128(v, bits);
        return _mm_movemask_epi8(_mm_cmpeq_epi8(set, bits)) != 0xFFFF &&
               _mm_movemask_epi8(_mm_cmpeq_epi8(set, _mm_setzero_si128())) != 0xFFFF;
    }
    // The even bytes of even (values in the low bytes) and the odd bytes of odd (in place).
    Q2_SPAN_KERNEL static V MergeOdd(V even, V odd, V high) {
        return _mm_or_si128(even, _mm_and_si128(odd, high));
    }
    // Each pixel's A byte in both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V AlphaPairs(V s) {
        const V a = _mm_srli_epi32(s, 24);
        return _mm_or_si128(a, _mm_slli_epi32(a, 16));
    }
    // Each pixel's A byte in the high byte of both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V AlphaHighPairs(V s) {
        const V a = _mm_and_si128(s, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
        return _mm_or_si128(a, _mm_srli_epi32(a, 16));
    }
    // Each pixel's first (B) byte in the high byte of both 16-bit halves of its word.
    Q2_SPAN_KERNEL static V FirstByteHighPairs(V m) {
        const V b = _mm_slli_epi32(m, 24);
        return _mm_or_si128(b, _mm_srli_epi32(b, 16));
    }
    Q2_SPAN_KERNEL static V RuleWeights(const uint32_t* table, const uint8_t* bytes) {
        return _mm_setr_epi32(static_cast<int>(table[bytes[0]]), static_cast<int>(table[bytes[1]]),
                              static_cast<int>(table[bytes[2]]), static_cast<int>(table[bytes[3]]));
    }
};

} // namespace

Q2_SPAN_ENTRY void BlendRunSse2(const BlendRun& run) {
    Kernel<Sse2>::Blend(run);
}

} // namespace q2
