// Blend kernels written once over a set of vector operations (Ops) and built once per instruction
// set: the file including this defines Q2_SPAN_TARGET (the target attribute of its functions)
// and its Ops before including it, and everything here stays local to that file.
//
// Layout: a vector holds Ops::N pixels. Each blend splits it into its even bytes (B, R) and odd
// bytes (G, A), each byte in a 16-bit lane: s & 0x00FF00FF and (s >> 8) & 0x00FF00FF. One
// multiply per lane then serves a channel pair, and the results go back into bytes with a shift
// and one byte merge, without any widening or narrowing shuffle.
//
// Normal: d + ((s - d) * w >> 8) rounded down equals ((d << 8) + (s - d) * w) >> 8, whose value
// lies in 0..65280 for w in 0..256, so 16-bit lanes that wrap give it exactly with one multiply.
// A weight of 256 stands for "full": it copies (normal) or adds or subtracts the whole texel.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/compositor_kernels.h"

#ifndef Q2_SPAN_TARGET
#error "Q2_SPAN_TARGET must name the instruction set"
#endif

#define Q2_SPAN_KERNEL inline __attribute__((always_inline)) Q2_SPAN_TARGET

namespace q2 {
namespace {

// Bytes ahead of the current pixel that long runs prefetch, in the source and the destination.
constexpr int PrefetchAhead = 256;

template <class Ops> struct Kernel {
    using V = typename Ops::V;
    static constexpr int N = Ops::N;
    // Sixteen pixels (one cache line of each) per step of a long run, with the prefetch ahead.
    static constexpr int Step = 16;

    struct Constants {
        V low;     // 0x00FF in each 16-bit lane
        V high;    // 0xFF00 in each 16-bit lane
        V alphas;  // 0xFF000000 in each pixel
        V colours; // 0x00FFFFFF in each pixel
        V opacity; // the opacity in each 16-bit lane
        const uint32_t* ruleWeight;
    };

    Q2_SPAN_KERNEL static Constants MakeConstants(const BlendRun& b) {
        return Constants{Ops::Set32(0x00FF00FFu),
                         Ops::Set32(0xFF00FF00u),
                         Ops::Set32(0xFF000000u),
                         Ops::Set32(0x00FFFFFFu),
                         Ops::Set32(b.opacity * 0x00010001u),
                         b.ruleWeight};
    }

    // (x * y) >> 8 in each lane; x * y stays below 65536.
    Q2_SPAN_KERNEL static V Product(V x, V y) { return Ops::template Srl16<8>(Ops::Mul16(x, y)); }

    template <SpanFamily F>
    Q2_SPAN_KERNEL static V Combine(V d, V s, V we, V wo, const Constants& k) {
        const V so = Ops::template Srl16<8>(s);
        if constexpr (F == SpanFamily::Add || F == SpanFamily::Sub) {
            // The weighted texel: the even bytes' (s * w) >> 8 as the high half of
            // (s << 8) * w, the odd bytes' in place in the high byte of s * w.
            const V te = Ops::MulHigh16(Ops::template Sll16<8>(s), we);
            const V t = Ops::MergeOdd(te, Ops::Mul16(so, wo), k.high);
            return F == SpanFamily::Add ? Ops::AddSatU8(d, t) : Ops::SubSatU8(d, t);
        } else {
            const V se = Ops::And(s, k.low);
            const V de = Ops::And(d, k.low);
            const V dod = Ops::template Srl16<8>(d);
            const V re = Ops::Add16(Ops::Mul16(Ops::Sub16(se, de), we), Ops::template Sll16<8>(d));
            const V ro = Ops::Add16(Ops::Mul16(Ops::Sub16(so, dod), wo), Ops::And(d, k.high));
            return Ops::MergeOdd(Ops::template Srl16<8>(re), ro, k.high);
        }
    }

    // One group of N pixels. Groups that the formulas leave unchanged are not stored; groups
    // they copy or add whole skip the multiplies.
    template <SpanFamily F, SpanKind K, bool Alpha, bool Masked, bool Raise>
    Q2_SPAN_KERNEL static void Group(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                     const uint8_t* rule, const Constants& k) {
        V s = Ops::Load(src);
        if constexpr (K == SpanKind::Opaque && !Alpha && !Masked) {
            // Full weight throughout: a saturating byte add or subtract (normal rows copy).
            static_assert(F != SpanFamily::Normal);
            const V d = Ops::Load(dst);
            Ops::Store(dst, F == SpanFamily::Sub ? Ops::SubSatU8(d, s) : Ops::AddSatU8(d, s));
            return;
        } else if constexpr (K == SpanKind::Rule) {
            V w = Ops::RuleWeights(k.ruleWeight, rule);
            if constexpr (Masked)
                w = Product(w, Ops::FirstBytePairs(Ops::Load(mask)));
            // P[255][w] is w - 1 for any w but 0.
            w = Alpha ? Product(w, Ops::AlphaPairs(s)) : Ops::SubSatU16(w, Ops::Set32(0x00010001u));
            if (Ops::NoneSet(w, Ops::Set32(0xFFFFFFFFu)))
                return;
            const V d = Ops::Load(dst);
            Ops::Store(dst, Combine<F>(d, s, w, w, k));
            return;
        } else {
            if constexpr (Raise) {
                // Smoothed edges lose a little alpha to the 255-sum weights; raising it keeps
                // opaque areas opaque. A clear sample stays clear.
                const V clear = Ops::CmpEq32(Ops::And(s, k.alphas), Ops::Zero());
                s = Ops::AddSatU8(s, Ops::AndNot(clear, Ops::Set32(0x04000000u)));
            }
            if constexpr (Alpha && K == SpanKind::Opaque && !Masked) {
                // One test tells groups of mixed alpha from wholly clear or wholly opaque ones.
                if (!Ops::Mixed(s, k.alphas)) {
                    if (Ops::NoneSet(s, k.alphas))
                        return;
                    if constexpr (F == SpanFamily::Normal)
                        Ops::Store(dst, s);
                    else if constexpr (F == SpanFamily::Add)
                        Ops::Store(dst, Ops::AddSatU8(Ops::Load(dst), s));
                    else
                        Ops::Store(dst, Ops::SubSatU8(Ops::Load(dst), s));
                    return;
                }
            } else if constexpr (Alpha) {
                if (Ops::NoneSet(s, k.alphas))
                    return;
            }
            V we, wo;
            if constexpr (Masked) {
                const V m = Ops::Load(mask);
                const V colour = Ops::And(m, k.colours);
                if (Ops::NoneSet(colour, k.colours))
                    return;
                // A black mask pixel leaves its pixel alone, A byte included.
                const V black = Ops::CmpEq32(colour, Ops::Zero());
                we = Ops::AndNot(black, Ops::And(m, k.low));
                wo = Ops::AndNot(black, Ops::template Srl16<8>(m));
                if constexpr (Alpha) {
                    const V a = Ops::AlphaPairs(s);
                    we = Product(we, a);
                    wo = Product(wo, a);
                } else if constexpr (K == SpanKind::Opaque) {
                    // A white mask pixel copies the whole texel.
                    const V white = Ops::CmpEq32(colour, k.colours);
                    const V full = Ops::And(white, Ops::Set32(0x01000100u));
                    we = Ops::Or(Ops::AndNot(white, we), full);
                    wo = Ops::Or(Ops::AndNot(white, wo), full);
                }
                if constexpr (K == SpanKind::Translucent) {
                    we = Product(we, k.opacity);
                    wo = Product(wo, k.opacity);
                }
            } else if constexpr (Alpha) {
                const V a = Ops::AlphaPairs(s);
                if constexpr (K == SpanKind::Opaque)
                    we = Ops::Sub16(a, Ops::CmpEq16(a, k.low)); // 255 copies
                else
                    we = Product(a, k.opacity);
                wo = we;
            } else {
                we = wo = k.opacity;
            }
            const V d = Ops::Load(dst);
            Ops::Store(dst, Combine<F>(d, s, we, wo, k));
        }
    }

    // Fewer than N pixels from i on, through the same group on copies, so they are blended
    // exactly alike.
    template <SpanFamily F, SpanKind K, bool Alpha, bool Masked, bool Raise>
    Q2_SPAN_KERNEL static void Partial(const BlendRun& b, int i, int count, const Constants& k) {
        alignas(32) uint8_t dst[N * 4], src[N * 4], mask[N * 4];
        uint8_t rule[N] = {};
        Ops::Store(dst, Ops::LoadFirst(b.dst + i * 4, count));
        Ops::Store(src, Ops::LoadFirst(b.src + i * 4, count));
        if constexpr (Masked)
            Ops::Store(mask, Ops::LoadFirst(b.mask + i * 4, count));
        if constexpr (K == SpanKind::Rule)
            for (int j = 0; j < count; ++j)
                rule[j] = b.rule[i + j];
        Group<F, K, Alpha, Masked, Raise>(dst, src, mask, rule, k);
        Ops::StoreFirst(b.dst + i * 4, Ops::Load(dst), count);
    }

    template <SpanFamily F, SpanKind K, bool Alpha, bool Masked, bool Raise>
    Q2_SPAN_KERNEL static void Run(const BlendRun& b) {
        const Constants k = MakeConstants(b);
        // Locals, so that the stores need not be assumed to change the run's fields.
        uint8_t* const dst = b.dst;
        const uint8_t* const src = b.src;
        const uint8_t* const mask = b.mask;
        const uint8_t* const rule = b.rule;
        const int n = b.n;
        const bool prefetch = b.prefetch;
        constexpr bool HasRule = K == SpanKind::Rule;
        int i = 0;
        for (; i + Step <= n; i += Step) {
            if (prefetch) {
                Ops::Prefetch(src + i * 4 + PrefetchAhead);
                Ops::Prefetch(dst + i * 4 + PrefetchAhead);
            }
#pragma GCC unroll 4
            for (int j = i; j < i + Step; j += N)
                Group<F, K, Alpha, Masked, Raise>(dst + j * 4, src + j * 4,
                                                  Masked ? mask + j * 4 : nullptr,
                                                  HasRule ? rule + j : nullptr, k);
        }
        for (; i + N <= n; i += N)
            Group<F, K, Alpha, Masked, Raise>(dst + i * 4, src + i * 4,
                                              Masked ? mask + i * 4 : nullptr,
                                              HasRule ? rule + i : nullptr, k);
        if (i < n)
            Partial<F, K, Alpha, Masked, Raise>(b, i, n - i, k);
    }

    template <SpanFamily F, SpanKind K, bool Alpha>
    Q2_SPAN_KERNEL static void ByMask(const BlendRun& b) {
        if (b.mask != nullptr)
            Run<F, K, Alpha, true, false>(b);
        else if constexpr (K == SpanKind::Opaque && !Alpha && F == SpanFamily::Normal)
            std::memcpy(b.dst, b.src, static_cast<size_t>(b.n) * 4);
        else if constexpr (K == SpanKind::Opaque && Alpha && F == SpanFamily::Normal)
            b.raise ? Run<F, K, Alpha, false, true>(b) : Run<F, K, Alpha, false, false>(b);
        else
            Run<F, K, Alpha, false, false>(b);
    }

    template <SpanFamily F, SpanKind K> Q2_SPAN_KERNEL static void ByAlpha(const BlendRun& b) {
        if (b.alpha)
            ByMask<F, K, true>(b);
        else
            ByMask<F, K, false>(b);
    }

    template <SpanFamily F> Q2_SPAN_KERNEL static void ByKind(const BlendRun& b) {
        switch (b.kind) {
        case SpanKind::Opaque:
            ByAlpha<F, SpanKind::Opaque>(b);
            break;
        case SpanKind::Translucent:
            ByAlpha<F, SpanKind::Translucent>(b);
            break;
        case SpanKind::Rule:
            ByAlpha<F, SpanKind::Rule>(b);
            break;
        }
    }

    Q2_SPAN_KERNEL static void Blend(const BlendRun& b) {
        switch (b.family) {
        case SpanFamily::Add:
            ByKind<SpanFamily::Add>(b);
            break;
        case SpanFamily::Sub:
            ByKind<SpanFamily::Sub>(b);
            break;
        default:
            ByKind<SpanFamily::Normal>(b);
            break;
        }
    }
};

} // namespace
} // namespace q2
