// Blend kernels written once over a set of vector operations (Ops) and built once per instruction
// set: the file including this defines Q2_SPAN_TARGET (the target attribute of its functions)
// and its Ops before including it, and everything here stays local to that file.
//
// Layout: a vector holds Ops::N pixels. Each blend splits it into its even bytes (B, R) and odd
// bytes (G, A), each byte in a 16-bit lane: s & 0x00FF00FF and (s >> 8) & 0x00FF00FF. One
// multiply per lane then serves a channel pair, and the results go back into bytes with a shift
// and one byte merge, without any widening or narrowing shuffle.
//
// Normal: d + ((s - d) * w >> 8), rounded down, lies in 0..255 for w in 0..256, so it is exact in
// byte lanes that wrap: d plus the low byte of the rounded-down quotient. That byte is bits 8..15
// of the product (s - d) * w in two's complement, which a 16-bit lane that wraps holds exactly:
// one multiply per channel pair, and one byte add puts the four channels back together.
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

template <class Ops> struct Kernel {
    using V = typename Ops::V;
    static constexpr int N = Ops::N;
    // Thirty-two pixels (two cache lines of each) per step of a long run. Runs are not
    // prefetched in software: the processor's own prefetchers follow the source and the
    // destination, and prefetch instructions 256 to 1024 bytes ahead measured slower.
    static constexpr int Step = 32;

    struct Constants {
        V low;         // 0x00FF in each 16-bit lane
        V high;        // 0xFF00 in each 16-bit lane
        V alphas;      // 0xFF000000 in each pixel
        V colours;     // 0x00FFFFFF in each pixel
        V opacity;     // the opacity in each 16-bit lane
        V opacityHigh; // the opacity in the high byte of each 16-bit lane
        const uint32_t* ruleWeight;
    };

    // A value the compiler must keep as it is: left to itself it rebuilds the broadcast
    // constants inside the loops, one instruction more per group.
    Q2_SPAN_KERNEL static V Kept(V v) {
        __asm__("" : "+x"(v));
        return v;
    }

    Q2_SPAN_KERNEL static Constants MakeConstants(const BlendRun& b) {
        return Constants{Kept(Ops::Set32(0x00FF00FFu)),
                         Kept(Ops::Set32(0xFF00FF00u)),
                         Kept(Ops::Set32(0xFF000000u)),
                         Kept(Ops::Set32(0x00FFFFFFu)),
                         Kept(Ops::Set32(b.opacity * 0x00010001u)),
                         Kept(Ops::Set32(b.opacity * 0x01000100u)),
                         b.ruleWeight};
    }

    // (x * y) >> 8 in each lane, given x and y << 8 (y a byte): the high half of their product,
    // one multiply and no shift.
    Q2_SPAN_KERNEL static V Product(V x, V yHigh) { return Ops::MulHigh16(x, yHigh); }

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
            // (s - d) * w per channel: the even bytes' quotient byte shifted down into place, the
            // odd bytes' already in the high byte.
            const V xe = Ops::Sub16(Ops::And(s, k.low), Ops::And(d, k.low));
            const V xo = Ops::Sub16(so, Ops::template Srl16<8>(d));
            const V qe = Ops::template Srl16<8>(Ops::Mul16(xe, we));
            const V qo = Ops::Mul16(xo, wo);
            return Ops::Add8(d, Ops::MergeOdd(qe, qo, k.high));
        }
    }

    // A group of opaque texels at full weight: copied, added or subtracted whole.
    template <SpanFamily F> Q2_SPAN_KERNEL static void Whole(uint8_t* dst, V s) {
        if constexpr (F == SpanFamily::Normal)
            Ops::Store(dst, s);
        else if constexpr (F == SpanFamily::Add)
            Ops::Store(dst, Ops::AddSatU8(Ops::Load(dst), s));
        else
            Ops::Store(dst, Ops::SubSatU8(Ops::Load(dst), s));
    }

    // One group of N pixels, texels s. Groups that the formulas leave unchanged are not stored;
    // groups they copy or add whole skip the multiplies. Mixed: the caller has found the texels'
    // alpha neither wholly clear nor wholly opaque (KnownMixed), so it is blended without a test.
    template <SpanFamily F, SpanKind K, bool Alpha, bool Masked, bool Raise,
              bool KnownMixed = false>
    Q2_SPAN_KERNEL static void Group(uint8_t* dst, V s, const uint8_t* mask, const uint8_t* rule,
                                     const Constants& k) {
        if constexpr (K == SpanKind::Opaque && !Alpha && !Masked) {
            // Full weight throughout: a saturating byte add or subtract (normal rows copy).
            static_assert(F != SpanFamily::Normal);
            const V d = Ops::Load(dst);
            Ops::Store(dst, F == SpanFamily::Sub ? Ops::SubSatU8(d, s) : Ops::AddSatU8(d, s));
            return;
        } else if constexpr (K == SpanKind::Rule) {
            V w = Ops::RuleWeights(k.ruleWeight, rule);
            if constexpr (Masked)
                w = Product(w, Ops::FirstByteHighPairs(Ops::Load(mask)));
            // P[255][w] is w - 1 for any w but 0.
            w = Alpha ? Product(w, Ops::AlphaHighPairs(s))
                      : Ops::SubSatU16(w, Ops::Set32(0x00010001u));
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
            if constexpr (KnownMixed) {
            } else if constexpr (Alpha && K == SpanKind::Opaque && !Masked) {
                // One test tells groups of mixed alpha from wholly clear or wholly opaque ones.
                if (!Ops::Mixed(s, k.alphas)) {
                    if (!Ops::NoneSet(s, k.alphas))
                        Whole<F>(dst, s);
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
                    const V a = Ops::AlphaHighPairs(s);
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
                    we = Product(we, k.opacityHigh);
                    wo = Product(wo, k.opacityHigh);
                }
            } else if constexpr (Alpha) {
                const V a = Ops::AlphaPairs(s);
                if constexpr (K == SpanKind::Opaque)
                    we = Ops::Sub16(a, Ops::CmpEq16(a, k.low)); // 255 copies
                else
                    we = Product(a, k.opacityHigh);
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
        Group<F, K, Alpha, Masked, Raise>(dst, Ops::Load(src), mask, rule, k);
        Ops::StoreFirst(b.dst + i * 4, Ops::Load(dst), count);
    }

    // One step of a long run, Step / N groups. A picture with alpha drawn without a mask is
    // tested once for the step, on the A bytes of its first and last texels read as plain bytes
    // (the vector units stay with the blending): one of them partly covered (the usual case
    // inside a picture with alpha; for the translucent kind, one not clear) blends every group
    // without further tests, as the formulas give the right bytes for clear and opaque texels
    // too. Otherwise a step wholly clear is left alone, a step wholly opaque (opaque kind) is
    // copied or added whole, and any other step is blended whole as well: a test per group would
    // guess wrong about as often as right where a picture's clear and opaque runs meet.
    template <SpanFamily F, SpanKind K, bool Alpha, bool Masked, bool Raise>
    Q2_SPAN_KERNEL static void Steps(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                     const uint8_t* rule, const Constants& k) {
        constexpr int Groups = Step / N;
        constexpr int Bytes = N * 4;
        V s[Groups];
#pragma GCC unroll 8
        for (int g = 0; g < Groups; ++g)
            s[g] = Ops::Load(src + g * Bytes);
        if constexpr (Alpha && !Masked && !Raise && K != SpanKind::Rule) {
            const uint8_t first = src[3], last = src[Step * 4 - 1];
            // a + 1 wraps to 0 for 255: at most 1 for clear and opaque texels only.
            const bool tested = K == SpanKind::Opaque ? static_cast<uint8_t>(first + 1) <= 1 &&
                                                            static_cast<uint8_t>(last + 1) <= 1
                                                      : (first | last) == 0;
            if (tested) {
                V all = s[0], any = s[0];
#pragma GCC unroll 8
                for (int g = 1; g < Groups; ++g) {
                    all = Ops::And(all, s[g]);
                    any = Ops::Or(any, s[g]);
                }
                if (Ops::NoneSet(any, k.alphas))
                    return;
                if constexpr (K == SpanKind::Opaque) {
                    if (Ops::AllSet(all, k.alphas)) {
#pragma GCC unroll 8
                        for (int g = 0; g < Groups; ++g)
                            Whole<F>(dst + g * Bytes, s[g]);
                        return;
                    }
                }
            }
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g)
                Group<F, K, Alpha, Masked, Raise, true>(dst + g * Bytes, s[g], nullptr, nullptr, k);
        } else {
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g)
                Group<F, K, Alpha, Masked, Raise>(dst + g * Bytes, s[g],
                                                  Masked ? mask + g * Bytes : nullptr,
                                                  K == SpanKind::Rule ? rule + g * N : nullptr, k);
        }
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
        constexpr bool HasRule = K == SpanKind::Rule;
        int i = 0;
        for (; i + Step <= n; i += Step) {
            Steps<F, K, Alpha, Masked, Raise>(dst + i * 4, src + i * 4,
                                              Masked ? mask + i * 4 : nullptr,
                                              HasRule ? rule + i : nullptr, k);
        }
        for (; i + N <= n; i += N)
            Group<F, K, Alpha, Masked, Raise>(dst + i * 4, Ops::Load(src + i * 4),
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
