// Every byte triple through the blend formulas, on every implementation the processor has:
// every (alpha, source, destination) of an image with alpha drawn at full opacity, and every
// (mask weight, source, destination) of an image without alpha under a mask. Each picture is one
// 16384-pixel-wide sprite drawn 1:1, so the packed routines take their long-run path.
#include <gtest/gtest.h>

#include "tests/graphics/compositor_support.h"

// The fills and checks run over millions of pixels; unoptimised they would take minutes under
// the sanitizers.
#if defined(__clang__)
#define Q2_TEST_OPTIMISED
#else
#define Q2_TEST_OPTIMISED __attribute__((optimize("O2")))
#endif

namespace q2 {
namespace {

constexpr int Width = 16384;
// Alpha triples: three (source, destination) pairs per pixel in B, G and R for one alpha, so
// 21846 pixels hold all 65536 pairs of one alpha; 342 rows hold all 256 alphas.
constexpr int PairsPixels = 21846;
constexpr int AlphaRows = 342;
// Mask triples: four (weight, source, destination) triples per pixel, one per byte.
constexpr int MaskRows = (1 << 24) / 4 / Width;

struct Picture {
    Image* image = nullptr;
    test::Canvas canvas;
    test::TestMask* mask = nullptr;
    Picture(int rows) : canvas(Width, rows, 0) {}
    ~Picture() {
        DestroyImage(&image);
        delete mask;
    }
};

// One byte of the formula: weight w of 0..255, or 256 for full weight.
Q2_TEST_OPTIMISED int Expected(SpanFamily family, int w, int s, int d) {
    switch (family) {
    case SpanFamily::Add: {
        const int sum = d + (w == 256 ? s : (s * w) >> 8);
        return sum > 255 ? 255 : sum;
    }
    case SpanFamily::Sub: {
        const int difference = d - (w == 256 ? s : (s * w) >> 8);
        return difference < 0 ? 0 : difference;
    }
    default:
        // The shift of a negative product rounds toward minus infinity.
        return w == 256 ? s : d + (((s - d) * w) >> 8);
    }
}

Q2_TEST_OPTIMISED uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Runs: each alpha over a run of 21846 pixels, so every group of pixels but a few is wholly
// clear, wholly opaque or of one partial alpha. Otherwise the alpha changes at every pixel (run
// k holds alpha (k + j) mod 256 at its pixel j), so every group mixes clear, opaque and partial
// texels and each triple goes through the blend arithmetic, not a short cut.
Q2_TEST_OPTIMISED void FillAlphaTriples(Picture& p, bool runs) {
    p.image = CreateImage(Width, AlphaRows, 0, 255);
    p.image->format = ImageFormatPng;
    uint8_t* texels = p.image->rows[0];
    uint8_t* canvas = p.canvas.pixels.data();
    for (int i = 0; i < Width * AlphaRows; ++i) {
        const int run = i / PairsPixels;
        const int j = i % PairsPixels;
        const int alpha = runs ? (run < 255 ? run : 255) : (run + j) & 255;
        uint8_t texel[4], destination[4];
        for (int c = 0; c < 3; ++c) {
            const int pair = (3 * j + c) & 0xFFFF;
            texel[c] = static_cast<uint8_t>(pair & 0xFF);
            destination[c] = static_cast<uint8_t>(pair >> 8);
        }
        texel[3] = static_cast<uint8_t>(alpha);
        destination[3] = static_cast<uint8_t>(j);
        std::memcpy(texels + static_cast<size_t>(i) * 4, texel, 4);
        std::memcpy(canvas + static_cast<size_t>(i) * 4, destination, 4);
    }
}

Q2_TEST_OPTIMISED void FillMaskTriples(Picture& p) {
    p.image = CreateImage(Width, MaskRows, 0, 255);
    p.image->format = ImageFormatBlank;
    p.mask = new test::TestMask(Width, MaskRows, [](int, int) { return 0u; });
    uint8_t* texels = p.image->rows[0];
    uint8_t* canvas = p.canvas.pixels.data();
    uint8_t* mask = p.mask->pixels.data();
    for (int i = 0; i < Width * MaskRows; ++i) {
        uint8_t weight[4], texel[4], destination[4];
        for (int c = 0; c < 4; ++c) {
            const uint32_t triple = static_cast<uint32_t>(4 * i + c);
            weight[c] = static_cast<uint8_t>(triple >> 16);
            texel[c] = static_cast<uint8_t>(triple >> 8);
            destination[c] = static_cast<uint8_t>(triple);
        }
        std::memcpy(texels + static_cast<size_t>(i) * 4, texel, 4);
        std::memcpy(canvas + static_cast<size_t>(i) * 4, destination, 4);
        std::memcpy(mask + static_cast<size_t>(i) * 4, weight, 4);
    }
}

struct Mismatch {
    long count = 0;
    int pixel = -1;
    uint32_t got = 0;
    uint32_t expected = 0;
};

// Alpha picture at full opacity: weight a, full when a is 255.
struct AlphaRule {
    static constexpr int Rows = AlphaRows;
    Q2_TEST_OPTIMISED static void Expect(SpanFamily family, const uint8_t* s, const uint8_t* d,
                                         const uint8_t*, uint8_t* out) {
        const int w = s[3] == 255 ? 256 : s[3];
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<uint8_t>(Expected(family, w, s[c], d[c]));
    }
};

// Picture without alpha under a mask at full opacity: each byte weighted by its mask byte; a
// black mask pixel (B, G and R 0) leaves the pixel, a white one (B, G and R 255) is full weight.
struct MaskRule {
    static constexpr int Rows = MaskRows;
    Q2_TEST_OPTIMISED static void Expect(SpanFamily family, const uint8_t* s, const uint8_t* d,
                                         const uint8_t* w, uint8_t* out) {
        const bool black = w[0] == 0 && w[1] == 0 && w[2] == 0;
        const bool white = w[0] == 255 && w[1] == 255 && w[2] == 255;
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<uint8_t>(black ? d[c]
                                                : Expected(family, white ? 256 : w[c], s[c], d[c]));
    }
};

template <typename Rule>
Q2_TEST_OPTIMISED Mismatch CheckEveryPixel(const Picture& p, const test::Canvas& before,
                                           SpanFamily family) {
    Mismatch m;
    const uint8_t* texels = p.image->rows[0];
    const uint8_t* original = before.pixels.data();
    const uint8_t* drawn = p.canvas.pixels.data();
    const uint8_t* weights = p.mask != nullptr ? p.mask->pixels.data() : nullptr;
    for (int i = 0; i < Width * Rule::Rows; ++i) {
        const size_t at = static_cast<size_t>(i) * 4;
        uint8_t out[4];
        Rule::Expect(family, texels + at, original + at,
                     weights != nullptr ? weights + at : nullptr, out);
        const uint32_t got = Word(drawn + at);
        if (got != Word(out) && m.count++ == 0) {
            m.pixel = i;
            m.got = got;
            m.expected = Word(out);
        }
    }
    return m;
}

// The packed paths; the per-pixel reference meets them in the differential test.
std::vector<CompositorPath> Paths() {
    std::vector<CompositorPath> paths;
    for (CompositorPath p : {CompositorPath::Sse2, CompositorPath::Avx2})
        if (CompositorPathSupported(p))
            paths.push_back(p);
    return paths;
}

template <typename Rule, typename Fill> void DrawEveryTriple(Fill fill) {
    const int rows = Rule::Rows;
    BuildRenderTables();
    Picture p(rows);
    fill(p);
    ASSERT_NE(p.image, nullptr);
    ByteClipRect clip{0, 0, Width * 4, rows};
    Sprite* sprite = test::MakeSprite(p.image, &clip, 0, 0);
    ASSERT_NE(sprite, nullptr);
    const test::Canvas before = p.canvas;
    for (CompositorPath path : Paths())
        for (SpanFamily family : {SpanFamily::Normal, SpanFamily::Add, SpanFamily::Sub}) {
            p.canvas = before;
            ComposeSprite(p.canvas.Target(), family, SpanKind::Opaque, sprite,
                          p.mask != nullptr ? &p.mask->record : nullptr, nullptr, path);
            const Mismatch m = CheckEveryPixel<Rule>(p, before, family);
            EXPECT_EQ(m.count, 0)
                << "path " << int(path) << " family " << int(family) << ": first at pixel "
                << m.pixel << " got " << std::hex << m.got << " expected " << m.expected << " over "
                << Word(&before.pixels[static_cast<size_t>(std::max(m.pixel, 0)) * 4]);
        }
    DestroySprite(&sprite);
}

TEST(CompositorExhaustive, EveryAlphaSourceAndDestinationByte) {
    DrawEveryTriple<AlphaRule>([](Picture& p) { FillAlphaTriples(p, true); });
}

TEST(CompositorExhaustive, EveryAlphaSourceAndDestinationByteWithAlphaChangingEveryPixel) {
    DrawEveryTriple<AlphaRule>([](Picture& p) { FillAlphaTriples(p, false); });
}

TEST(CompositorExhaustive, EveryMaskWeightSourceAndDestinationByte) {
    DrawEveryTriple<MaskRule>(FillMaskTriples);
}

} // namespace
} // namespace q2
