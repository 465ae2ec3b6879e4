#include "graphics/compositor.h"

#include <algorithm>
#include <cstring>

#include "graphics/compositor_kernels.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/transition_channel.h"

// The packed kernels use GCC vector types wider than the baseline registers inside functions
// built for wider targets; their by-value helpers are always inlined, so no ABI is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace q2 {

uint8_t ProductTable[256][256];

namespace {

// Weight meaning "copy" (normal), "add all" or "subtract all": 256 makes every combination
// formula below give exactly the full result, so full weight needs no case of its own.
constexpr int FullWeight = 256;
// Pixels fetched or weighted per batch; rows longer than this are done in pieces.
constexpr int BatchPixels = 256;

uint32_t load_word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Everything one call of a span routine needs, worked out once.
struct SpanCall {
    uint8_t* dst;
    int32_t pitch;
    int32_t targetWidth;
    int x0, x1, y0, y1; // inclusive bounds, inside the target
    const SpanTable* spans;
    uint8_t* const* imageRows;
    int32_t imageWidth;
    int32_t imageHeight;
    bool alpha;
    bool fill;   // a colour image drawn without a mask: its first pixel everywhere
    bool smooth; // bilinear on rows that are not 1:1
    SpanFamily family;
    SpanKind kind;
    uint8_t opacity;
    uint8_t* const* maskRows;
    const uint8_t* ruleBuffer;
    const uint8_t* ruleRamp;
    int32_t ruleLeft;
    int32_t ruleTop;
    int32_t ruleStride;
    uint32_t ruleWeight[256]; // rule kind: P[opacity][ramp[q]] in both 16-bit halves
};

using RowSpan = SpanCursor;

bool prepare_call(const CompositeTarget& target, SpanFamily family, SpanKind kind,
                  const Sprite* sprite, const MaskBuffer* mask, const TransitionChannel* rule,
                  SpanCall& c) {
    if (sprite == nullptr || sprite->Clip32 == nullptr || sprite->Transform == nullptr ||
        sprite->Picture == nullptr || target.Pixels == nullptr)
        return false;
    const Image* image = sprite->Picture;
    if (image->rows == nullptr || image->width <= 0 || image->height <= 0)
        return false;
    if (kind == SpanKind::Rule &&
        (sprite->Opacity == 0 || rule == nullptr || rule->RuleBuffer == nullptr))
        return false;
    if (mask != nullptr && mask->Rows == nullptr)
        return false;
    const ByteClipRect& clip = *sprite->Clip32;
    const int64_t cx = clip.Left / 4;
    const int64_t cy = clip.Top;
    const int64_t cw = std::max(clip.Width, 0) / 4;
    const int64_t ch = std::max(clip.Height, 0);
    int64_t x0 = cx, x1 = cx + cw - 1, y0 = cy, y1 = cy + ch - 1;
    if (kind != SpanKind::Rule) {
        const DirtyRect* dirty = target.Dirty;
        if (dirty == nullptr || dirty->empty)
            return false;
        x0 = std::max<int64_t>(x0, dirty->left);
        x1 = std::min<int64_t>(cx + cw, int64_t{dirty->right} + 1) - 1;
        y0 = std::max<int64_t>(y0, dirty->top);
        y1 = std::min<int64_t>(cy + ch, int64_t{dirty->bottom} + 1) - 1;
    }
    // Whatever the clip and dirty rectangles say, nothing is written outside the target or read
    // outside the span table.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, target.Width - 1);
    y1 = std::min<int64_t>({y1, int64_t{target.Height} - 1, SpanTableRows - 1});
    if (x0 > x1 || y0 > y1)
        return false;
    c.dst = target.Pixels;
    c.pitch = target.Pitch;
    c.targetWidth = target.Width;
    c.x0 = static_cast<int>(x0);
    c.x1 = static_cast<int>(x1);
    c.y0 = static_cast<int>(y0);
    c.y1 = static_cast<int>(y1);
    c.spans = &sprite->Transform->Spans;
    c.imageRows = image->rows;
    c.imageWidth = image->width;
    c.imageHeight = image->height;
    c.alpha = (image->format & ImageAlphaFlag) != 0;
    c.fill = family == SpanFamily::Normal && kind != SpanKind::Rule && mask == nullptr &&
             image->format == ImageFormatColour;
    c.smooth = family == SpanFamily::Smooth;
    c.family = family;
    c.kind = kind;
    c.opacity = sprite->Opacity;
    c.maskRows = mask != nullptr ? mask->Rows : nullptr;
    c.ruleBuffer = kind == SpanKind::Rule ? rule->RuleBuffer : nullptr;
    c.ruleRamp = kind == SpanKind::Rule ? rule->RuleRamp : nullptr;
    c.ruleLeft = static_cast<int32_t>(cx);
    c.ruleTop = static_cast<int32_t>(cy);
    c.ruleStride = static_cast<int32_t>(cw);
    if (kind == SpanKind::Rule)
        for (int q = 0; q < 256; ++q)
            c.ruleWeight[q] = ProductTable[c.opacity][c.ruleRamp[q]] * 0x00010001u;
    return true;
}

// The clip bounds lie inside the target, so a row starting right of them is skipped too.
bool prepare_row(const SpanCall& c, int r, RowSpan& s) {
    return ClipSpanRow(*c.spans, r, c.x0, c.x1 + 1, &s) != 0;
}

bool row_is_one_to_one(const RowSpan& s) {
    return s.dv == 0 && s.du == 0x10000;
}

// Texel coordinates are kept inside the image: a broken span can never read past it.
int texel_column(const SpanCall& c, uint32_t u) {
    return static_cast<int>(std::min<uint32_t>(u >> 16, static_cast<uint32_t>(c.imageWidth - 1)));
}
int texel_row(const SpanCall& c, uint32_t v) {
    return static_cast<int>(std::min<uint32_t>(v >> 16, static_cast<uint32_t>(c.imageHeight - 1)));
}

const uint8_t* mask_row(const SpanCall& c, int y) {
    return c.maskRows != nullptr ? c.maskRows[y] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reference: one pixel at a time, written the way the blend rules read.

uint32_t reference_nearest(const SpanCall& c, uint32_t u, uint32_t v) {
    return load_word(c.imageRows[texel_row(c, v)] + texel_column(c, u) * 4);
}

uint32_t reference_bilinear(const SpanCall& c, uint32_t u, uint32_t v) {
    const int x = texel_column(c, u);
    const int y = texel_row(c, v);
    // The right-hand neighbour of the last column is that column itself, not the next row's
    // first pixel.
    const int xr = std::min(x + 1, c.imageWidth - 1);
    const int fx = (u >> 8) & 0xFF;
    const int fy = (v >> 8) & 0xFF;
    // The row below may be the first spare row; the row table covers it.
    const uint8_t* top = c.imageRows[y];
    const uint8_t* bottom = c.imageRows[y + 1];
    uint8_t out[4];
    for (int b = 0; b < 4; ++b) {
        const int upper = (top[x * 4 + b] * (255 - fx) >> 8) + (top[xr * 4 + b] * fx >> 8);
        const int lower = (bottom[x * 4 + b] * (255 - fx) >> 8) + (bottom[xr * 4 + b] * fx >> 8);
        out[b] = static_cast<uint8_t>((upper * (255 - fy) >> 8) + (lower * fy >> 8));
    }
    return load_word(out);
}

uint8_t reference_combine(SpanFamily family, int s, int d, int w, bool full) {
    switch (family) {
    case SpanFamily::Add:
        return static_cast<uint8_t>(std::min(255, d + (full ? s : (s * w) >> 8)));
    case SpanFamily::Sub:
        return static_cast<uint8_t>(std::max(0, d - (full ? s : (s * w) >> 8)));
    default:
        return static_cast<uint8_t>(full ? s : d + (((s - d) * w) >> 8));
    }
}

void reference_pixel(const SpanCall& c, uint8_t* d, uint32_t texel, const uint8_t* m,
                     const uint8_t* ruleByte, bool raise) {
    uint8_t s[4];
    std::memcpy(s, &texel, 4);
    int a = s[3];
    const int o = c.opacity;
    const uint8_t(*P)[256] = ProductTable;
    if (c.kind == SpanKind::Rule) {
        int k = P[o][c.ruleRamp[*ruleByte]];
        if (m != nullptr)
            k = P[m[0]][k];
        const int w = c.alpha ? P[a][k] : P[255][k];
        if ((c.alpha && a == 0) || w == 0)
            return;
        for (int b = 0; b < 4; ++b)
            d[b] = reference_combine(c.family, s[b], d[b], w, false);
        return;
    }
    if (m != nullptr && m[0] == 0 && m[1] == 0 && m[2] == 0)
        return;
    if (c.alpha && a == 0)
        return;
    if (raise) {
        a = std::min(255, a + 4);
        s[3] = static_cast<uint8_t>(a);
    }
    bool full = false;
    int w[4];
    if (c.kind == SpanKind::Opaque) {
        if (m == nullptr) {
            full = !c.alpha || a == 255;
            std::fill(w, w + 4, a);
        } else if (!c.alpha) {
            full = m[0] == 255 && m[1] == 255 && m[2] == 255;
            for (int b = 0; b < 4; ++b)
                w[b] = m[b];
        } else {
            for (int b = 0; b < 4; ++b)
                w[b] = (a * m[b]) >> 8;
        }
    } else {
        for (int b = 0; b < 4; ++b) {
            int weight = c.alpha ? a : FullWeight;
            if (m != nullptr)
                weight = weight == FullWeight ? m[b] : (weight * m[b]) >> 8;
            w[b] = weight == FullWeight ? o : (weight * o) >> 8;
        }
    }
    for (int b = 0; b < 4; ++b)
        d[b] = reference_combine(c.family, s[b], d[b], w[b], full);
}

void reference_row(const SpanCall& c, int y, const RowSpan& s) {
    uint8_t* d = c.dst + static_cast<ptrdiff_t>(y) * c.pitch;
    const uint8_t* m = mask_row(c, y);
    const uint8_t* rule = c.ruleBuffer != nullptr
                              ? c.ruleBuffer + static_cast<ptrdiff_t>(y - c.ruleTop) * c.ruleStride
                              : nullptr;
    const bool bilinear = c.smooth && !row_is_one_to_one(s);
    const bool raise = bilinear && c.kind == SpanKind::Opaque && c.alpha && c.maskRows == nullptr;
    uint32_t u = s.u, v = s.v;
    for (int x = s.start; x < s.end; ++x, u += s.du, v += s.dv) {
        uint32_t texel;
        if (c.fill)
            texel = load_word(c.imageRows[0]);
        else if (bilinear)
            texel = reference_bilinear(c, u, v);
        else
            texel = reference_nearest(c, u, v);
        reference_pixel(c, d + x * 4, texel, m != nullptr ? m + x * 4 : nullptr,
                        rule != nullptr ? rule + (x - c.ruleLeft) : nullptr, raise);
    }
}

// ---------------------------------------------------------------------------------------------
// Packed rows: texels fetched or sampled in batches, then blended by the kernels of one
// instruction set (compositor_kernels_*.cpp). The bilinear sampler is written once over GCC vector
// types of N pixels, always inlined into one entry per instruction set, so the same source
// becomes SSE2 (N = 2) and AVX2 (N = 4) code.

#define Q2_KERNEL inline __attribute__((always_inline))

// N pixels per group, sized so that the 16-bit working vector is one register: two pixels in an
// SSE2 register, four in an AVX2 one. Wider generic vectors would have GCC split comparisons
// into scalar code.
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint32_t u32x2 __attribute__((vector_size(8)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));

template <int N> struct Lanes;
template <> struct Lanes<2> {
    using Bytes = u8x8;
    using Words = u16x8;
    using Pixels = u32x2;
};
template <> struct Lanes<4> {
    using Bytes = u8x16;
    using Words = u16x16;
    using Pixels = u32x4;
};

template <int N> Q2_KERNEL typename Lanes<N>::Words widen(const typename Lanes<N>::Pixels& p) {
    return __builtin_convertvector((typename Lanes<N>::Bytes)p, typename Lanes<N>::Words);
}

// Samples count pixels (all N of a group when Full) from u, v on, advancing them.
template <int N, bool Full>
Q2_KERNEL void bilinear_group(const SpanCall& c, uint32_t& u, uint32_t& v, int32_t du, int32_t dv,
                              int count, uint8_t* out) {
    using P = typename Lanes<N>::Pixels;
    using W = typename Lanes<N>::Words;
    if constexpr (Full)
        count = N;
    // The gathered words go straight into vector lanes: building them in memory first would
    // stall every wide load on the narrow stores before it.
    P p00{}, p01{}, p10{}, p11{}, pfx{}, pfy{};
    const uint32_t lastColumn = static_cast<uint32_t>(c.imageWidth - 1);
    const uint32_t lastRow = static_cast<uint32_t>(c.imageHeight - 1);
#pragma GCC unroll 4
    for (int j = 0; j < count; ++j, u += du, v += dv) {
        const uint32_t x = std::min(u >> 16, lastColumn);
        const uint32_t y = std::min(v >> 16, lastRow);
        const uint32_t xr = std::min(x + 1, lastColumn); // clamped as in the reference
        const uint8_t* top = c.imageRows[y];
        const uint8_t* bottom = c.imageRows[y + 1];
        p00[j] = load_word(top + x * 4);
        p01[j] = load_word(top + xr * 4);
        p10[j] = load_word(bottom + x * 4);
        p11[j] = load_word(bottom + xr * 4);
        pfx[j] = ((u >> 8) & 0xFF) * 0x01010101u;
        pfy[j] = ((v >> 8) & 0xFF) * 0x01010101u;
    }
    const W fx = widen<N>(pfx), fy = widen<N>(pfy);
    const W ifx = 255 - fx, ify = 255 - fy;
    const W top = ((widen<N>(p00) * ifx) >> 8) + ((widen<N>(p01) * fx) >> 8);
    const W bottom = ((widen<N>(p10) * ifx) >> 8) + ((widen<N>(p11) * fx) >> 8);
    const W sample = ((top * ify) >> 8) + ((bottom * fy) >> 8);
    const P packed = (P) __builtin_convertvector(sample, typename Lanes<N>::Bytes);
    std::memcpy(out, &packed, static_cast<size_t>(count) * 4);
}

template <int N>
Q2_KERNEL void bilinear_batch(const SpanCall& c, uint32_t u, uint32_t v, int32_t du, int32_t dv,
                              int n, uint8_t* out) {
    int i = 0;
    for (; i + N <= n; i += N)
        bilinear_group<N, true>(c, u, v, du, dv, N, out + i * 4);
    if (i < n)
        bilinear_group<N, false>(c, u, v, du, dv, n - i, out + i * 4);
}

// Rows from y on (span s) that the packed routines blend as one run: 1:1 rows across the whole
// width of a target without gaps between its rows, drawn from an image of that width, so that
// each row's destination and texels follow straight on from the row before. Leaves out the
// start-up of a run on each row of a full-screen layer. 1 when the row stands alone.
int rows_in_one_run(const SpanCall& c, int y, const RowSpan& s) {
    const int width = s.end - s.start;
    if (c.fill || c.maskRows != nullptr || c.ruleBuffer != nullptr || !row_is_one_to_one(s) ||
        s.start != 0 || width != c.targetWidth || c.pitch != width * 4 || c.imageWidth != width ||
        (s.u >> 16) != 0)
        return 1;
    const int row = static_cast<int>(s.v >> 16);
    const size_t pitch = static_cast<size_t>(width) * 4;
    int rows = 1;
    for (RowSpan next; y + rows <= c.y1 && row + rows < c.imageHeight; ++rows)
        if (!prepare_row(c, y + rows, next) || next.start != s.start || next.end != s.end ||
            !row_is_one_to_one(next) || (next.u >> 16) != 0 ||
            static_cast<int>(next.v >> 16) != row + rows ||
            c.imageRows[row + rows] != c.imageRows[row] + rows * pitch)
            break;
    return rows;
}

// Draws rows rows from y on: more than one only as rows_in_one_run allows.
template <int N, void (*Blend)(const BlendRun&)>
Q2_KERNEL void packed_row(const SpanCall& c, int y, const RowSpan& s, int rows) {
    alignas(32) uint8_t texels[BatchPixels * 4];
    uint8_t* drow = c.dst + static_cast<ptrdiff_t>(y) * c.pitch;
    const uint8_t* mrow = mask_row(c, y);
    const uint8_t* rule =
        c.ruleBuffer != nullptr
            ? c.ruleBuffer + static_cast<ptrdiff_t>(y - c.ruleTop) * c.ruleStride - c.ruleLeft
            : nullptr;
    const bool oneToOne = row_is_one_to_one(s);
    const bool bilinear = c.smooth && !oneToOne;
    BlendRun b{};
    b.ruleWeight = c.ruleWeight;
    b.family = c.family == SpanFamily::Smooth ? SpanFamily::Normal : c.family;
    b.kind = c.kind;
    b.alpha = c.alpha;
    b.raise = bilinear && c.kind == SpanKind::Opaque && c.alpha && mrow == nullptr;
    b.opacity = c.opacity;
    const int row = texel_row(c, s.v);
    const uint32_t firstColumn = s.u >> 16;
    // A 1:1 row lying inside the image is blended straight from the image row in one run.
    if (!c.fill && oneToOne &&
        firstColumn + static_cast<uint32_t>(s.end - s.start) <=
            static_cast<uint32_t>(c.imageWidth)) {
        b.dst = drow + s.start * 4;
        b.src = c.imageRows[row] + firstColumn * 4;
        b.mask = mrow != nullptr ? mrow + s.start * 4 : nullptr;
        b.rule = rule != nullptr ? rule + s.start : nullptr;
        b.n = (s.end - s.start) * rows;
        Blend(b);
        return;
    }
    if (c.fill) {
        const uint32_t colour = load_word(c.imageRows[0]);
        for (int i = 0; i < std::min(BatchPixels, s.end - s.start); ++i)
            std::memcpy(texels + i * 4, &colour, 4);
    }
    uint32_t u = s.u, v = s.v;
    for (int x = s.start; x < s.end; x += BatchPixels) {
        const int n = std::min(BatchPixels, s.end - x);
        if (bilinear) {
            bilinear_batch<N>(c, u, v, s.du, s.dv, n, texels);
        } else if (!c.fill) {
            uint32_t uu = u, vv = v;
            for (int i = 0; i < n; ++i, uu += s.du, vv += s.dv)
                std::memcpy(texels + i * 4, c.imageRows[texel_row(c, vv)] + texel_column(c, uu) * 4,
                            4);
        }
        b.dst = drow + x * 4;
        b.src = texels;
        b.mask = mrow != nullptr ? mrow + x * 4 : nullptr;
        b.rule = rule != nullptr ? rule + x : nullptr;
        b.n = n;
        Blend(b);
        u += static_cast<uint32_t>(s.du) * static_cast<uint32_t>(n);
        v += static_cast<uint32_t>(s.dv) * static_cast<uint32_t>(n);
    }
}

// The kernels are optimised even in debug builds: unoptimised vector code is slower than the
// reference by far, and the sanitizer builds run every frame through it.
#if defined(__clang__)
#define Q2_OPTIMISED
#else
#define Q2_OPTIMISED optimize("O2")
#endif

__attribute__((target("sse2"), Q2_OPTIMISED)) void PackedRowSse2(const SpanCall& c, int y,
                                                                 const RowSpan& s, int rows) {
    packed_row<2, BlendRunSse2>(c, y, s, rows);
}

__attribute__((target("avx2"), Q2_OPTIMISED)) void PackedRowAvx2(const SpanCall& c, int y,
                                                                 const RowSpan& s, int rows) {
    packed_row<4, BlendRunAvx2>(c, y, s, rows);
}

// The reference is handed one row at a time.
void reference_rows(const SpanCall& c, int y, const RowSpan& s, int) {
    reference_row(c, y, s);
}

using RowRoutine = void (*)(const SpanCall& c, int y, const RowSpan& s, int rows);

RowRoutine row_routine_for(CompositorPath path) {
    switch (path) {
    case CompositorPath::Avx2:
        return PackedRowAvx2;
    case CompositorPath::Sse2:
        return PackedRowSse2;
    default:
        return reference_rows;
    }
}

CompositorPath best_path() {
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports("avx2") ? CompositorPath::Avx2 : CompositorPath::Sse2;
}

const CompositorPath g_path = best_path();

// ---------------------------------------------------------------------------------------------
// Draw slots over the back buffer.

int draw_on_back_buffer(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule,
                        SpanFamily family, SpanKind kind) {
    if (sprite == nullptr)
        return 1;
    if (kind == SpanKind::Rule && sprite->Opacity == 0)
        return 1;
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &pixels, &dirty);
    const CompositeTarget target{reinterpret_cast<uint8_t*>(pixels), width, height, width * 4,
                                 dirty};
    ComposeSprite(target, family, kind, sprite, mask, rule, g_path);
    UnlockBackBuffer();
    return 1;
}

struct SlotRow {
    SpriteDrawSlot opaque;
    SpriteDrawSlot translucent;
    SpriteRuleDrawSlot rule;
};

constexpr SlotRow NormalSlots{DrawNormalOpaque, DrawNormalTranslucent, DrawNormalRule};
constexpr SlotRow SmoothSlots{DrawSmoothOpaque, DrawSmoothTranslucent, DrawSmoothRule};
constexpr SlotRow AddSlots{DrawAddOpaque, DrawAddTranslucent, DrawAddRule};
constexpr SlotRow SubSlots{DrawSubOpaque, DrawSubTranslucent, DrawSubRule};

} // namespace

int BuildRenderTables() {
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            ProductTable[i][j] = static_cast<uint8_t>((i * j) >> 8);
    BuildEffectTables();
    return 1;
}

int SetBlendMode(Sprite* sprite, uint32_t mode) {
    if (sprite == nullptr)
        return 0;
    const SlotRow* slots = &NormalSlots;
    uint32_t word = BlendNormal;
    switch (mode & 0xFFF) {
    case BlendAdd:
        slots = &AddSlots;
        word = BlendAdd;
        break;
    case BlendSub:
        slots = &SubSlots;
        word = BlendSub;
        break;
    case BlendNormal:
        if (sprite->BlendMode & BlendSmooth) {
            slots = &SmoothSlots;
            word = BlendNormal | BlendSmooth;
        }
        break;
    default:
        break;
    }
    sprite->BlendMode = word;
    sprite->DrawOpaque = slots->opaque;
    sprite->DrawTranslucent = slots->translucent;
    sprite->DrawThroughRule = slots->rule;
    return 1;
}

int DrawSpriteByOpacity(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void*) {
    if (sprite == nullptr || sprite->Opacity == 0)
        return 0;
    if (sprite->Opacity == 255)
        return sprite->DrawOpaque(sprite, mask);
    return sprite->DrawTranslucent(sprite, mask);
}

int DrawSpriteThroughRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void*) {
    if (sprite == nullptr || sprite->Opacity == 0)
        return 0;
    return sprite->DrawThroughRule(sprite, mask, rule);
}

int DrawPieceSprites(const Sprite* nodeSprite, MaskBuffer* mask, Sprite* const* pieces, int count) {
    if (nodeSprite == nullptr || pieces == nullptr)
        return 1;
    for (int i = 0; i < count; ++i) {
        Sprite* piece = pieces[i];
        if (piece == nullptr)
            continue;
        piece->Opacity = nodeSprite->Opacity;
        if (piece->Opacity == 0)
            continue;
        if (piece->Opacity == 255)
            piece->DrawOpaque(piece, mask);
        else
            piece->DrawTranslucent(piece, mask);
    }
    return 1;
}

int DrawNormalOpaque(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Normal, SpanKind::Opaque);
}
int DrawNormalTranslucent(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Normal, SpanKind::Translucent);
}
int DrawNormalRule(Sprite* s, MaskBuffer* m, TransitionChannel* r) {
    return draw_on_back_buffer(s, m, r, SpanFamily::Normal, SpanKind::Rule);
}
int DrawSmoothOpaque(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Smooth, SpanKind::Opaque);
}
int DrawSmoothTranslucent(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Smooth, SpanKind::Translucent);
}
int DrawSmoothRule(Sprite* s, MaskBuffer* m, TransitionChannel* r) {
    return draw_on_back_buffer(s, m, r, SpanFamily::Smooth, SpanKind::Rule);
}
int DrawAddOpaque(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Add, SpanKind::Opaque);
}
int DrawAddTranslucent(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Add, SpanKind::Translucent);
}
int DrawAddRule(Sprite* s, MaskBuffer* m, TransitionChannel* r) {
    return draw_on_back_buffer(s, m, r, SpanFamily::Add, SpanKind::Rule);
}
int DrawSubOpaque(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Sub, SpanKind::Opaque);
}
int DrawSubTranslucent(Sprite* s, MaskBuffer* m) {
    return draw_on_back_buffer(s, m, nullptr, SpanFamily::Sub, SpanKind::Translucent);
}
int DrawSubRule(Sprite* s, MaskBuffer* m, TransitionChannel* r) {
    return draw_on_back_buffer(s, m, r, SpanFamily::Sub, SpanKind::Rule);
}

int CompositorPathSupported(CompositorPath path) {
    switch (path) {
    case CompositorPath::Reference:
        return 1;
    case CompositorPath::Sse2:
        return __builtin_cpu_supports("sse2") ? 1 : 0;
    case CompositorPath::Avx2:
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }
    return 0;
}

CompositorPath CurrentCompositorPath() {
    return g_path;
}

int ComposeSprite(const CompositeTarget& target, SpanFamily family, SpanKind kind,
                  const Sprite* sprite, const MaskBuffer* mask, const TransitionChannel* rule,
                  CompositorPath path) {
    SpanCall call;
    if (!prepare_call(target, family, kind, sprite, mask, rule, call))
        return 1;
    if (!CompositorPathSupported(path))
        path = CompositorPath::Reference;
    const RowRoutine routine = row_routine_for(path);
    const bool packed = path != CompositorPath::Reference;
    for (int y = call.y0; y <= call.y1;) {
        RowSpan span;
        if ((call.maskRows != nullptr && call.maskRows[y] == nullptr) ||
            !prepare_row(call, y, span)) {
            ++y;
            continue;
        }
        const int rows = packed ? rows_in_one_run(call, y, span) : 1;
        routine(call, y, span, rows);
        y += rows;
    }
    return 1;
}

} // namespace q2
