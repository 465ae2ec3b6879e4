// Blend results, weights, sampling and the clip and dirty-rectangle rules of the span routines,
// on every implementation the processor has.
#include <gtest/gtest.h>

#include <optional>

#include "graphics/mask_composer.h"
#include "scenegraph/transition_channel.h"
#include "tests/graphics/compositor_support.h"

namespace q2 {
namespace {

using test::Bgra;
using test::Canvas;
using test::MakeDirty;
using test::MakeImage;
using test::MakeSolidImage;
using test::MakeSprite;
using test::TestMask;

// Runs each worked value below against every compositor path with the same expected bytes, so a
// path that rounds differently by even one step fails. The test parameter is the path itself.
class Compositor : public testing::TestWithParam<CompositorPath> {
  protected:
    // The product table has to exist before a blend is computed, so it is built first. On a
    // processor without the path, GTEST_SKIP in SetUp keeps the test body from running, and the
    // test counts as skipped, not failed.
    void SetUp() override {
        BuildRenderTables();
        if (!CompositorPathSupported(GetParam()))
            GTEST_SKIP() << "processor lacks this path";
    }
    // Sends one sprite through the path under test. A null mask means no mask, and a rule channel
    // is passed only by the tests that draw with SpanKind::Rule.
    void Draw(Canvas& canvas, SpanFamily family, SpanKind kind, const Sprite* sprite,
              const MaskBuffer* mask = nullptr, const TransitionChannel* rule = nullptr) {
        ComposeSprite(canvas.Target(), family, kind, sprite, mask, rule, GetParam());
    }
};

// Gives each instance a readable suffix, as in Paths/Compositor.WorkedBlendValues/Sse2. gtest
// needs these names to be unique, but the default branch answers Avx2 for whatever is not listed,
// so a new path needs its own case here.
std::string PathName(const testing::TestParamInfo<CompositorPath>& info) {
    switch (info.param) {
    case CompositorPath::Reference:
        return "Reference";
    case CompositorPath::Sse2:
        return "Sse2";
    default:
        return "Avx2";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Compositor,
                         testing::Values(CompositorPath::Reference, CompositorPath::Sse2,
                                         CompositorPath::Avx2),
                         PathName);

// The horizontal members of a ByteClipRect count bytes, four to a pixel, while the vertical ones
// count rows. The third and fourth members are a width and a height, not a right and bottom edge:
// FullClip(8, 8) gives {0, 0, 32, 8}.
ByteClipRect FullClip(int width, int height) {
    return ByteClipRect{0, 0, width * 4, height};
}

// One texel colour over one destination colour: the pixel at (1, 1) after drawing.
struct BlendCase {
    const char* name;
    SpanFamily family;
    SpanKind kind;
    ImageFormat format;
    // Bgra order with B in the lowest byte. A is blended like the colour bytes, so it matters in
    // the expected value even for formats whose alpha is not used as a weight.
    uint32_t texel;
    uint32_t destination;
    uint8_t opacity;
    // Empty means the sprite is drawn with no mask at all, which is not the same as a white mask:
    // a white mask takes part in the weight in the translucent and alpha cases.
    std::optional<uint32_t> mask;
    uint32_t expected;
};

// Pins the rounding of the weighted blend, d + ((s - d) * w >> 8), byte by byte. The shift rounds
// down for negative differences too: s 0 over d 255 at w 1 gives 255 + (-255 >> 8) = 255 - 1 =
// 254. Rounding toward zero would leave 255.
TEST_P(Compositor, WorkedBlendValues) {
    const uint32_t grey100 = Bgra(100, 100, 100, 100);
    // Weights multiply through the product table and lose a little each time. Alpha 255 at opacity
    // 128 weighs 255 * 128 >> 8 = 127, so 200 over 100 gives 100 + (100 * 127 >> 8) = 149, where
    // opacity 128 alone gives 150. A mask pixel with B, G and R all 255 copies exactly in the
    // opaque case whatever its A, but a lone 255 byte is an ordinary weight: 100 + (100 * 255 >>
    // 8) = 199. Add and Sub clamp each byte at 255 and 0.
    const BlendCase cases[] = {
        {"normal s200 d100 w128",
         SpanFamily::Normal,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(200, 200, 200, 200),
         grey100,
         128,
         {},
         Bgra(150, 150, 150, 150)},
        {"normal s0 d255 w1",
         SpanFamily::Normal,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(0, 0, 0, 0),
         Bgra(255, 255, 255, 255),
         1,
         {},
         Bgra(254, 254, 254, 254)},
        {"normal s255 d0 w255",
         SpanFamily::Normal,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(255, 255, 255, 255),
         0,
         255,
         {},
         Bgra(254, 254, 254, 254)},
        {"additive full saturates",
         SpanFamily::Add,
         SpanKind::Opaque,
         ImageFormatBlank,
         Bgra(200, 200, 200, 200),
         grey100,
         255,
         {},
         Bgra(255, 255, 255, 255)},
        {"additive white",
         SpanFamily::Add,
         SpanKind::Opaque,
         ImageFormatBlank,
         0xFFFFFFFF,
         Bgra(3, 90, 200, 0),
         255,
         {},
         0xFFFFFFFF},
        {"subtractive white",
         SpanFamily::Sub,
         SpanKind::Opaque,
         ImageFormatBlank,
         0xFFFFFFFF,
         Bgra(3, 90, 200, 0),
         255,
         {},
         0},
        {"additive weighted",
         SpanFamily::Add,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(200, 10, 0, 255),
         grey100,
         128,
         {},
         Bgra(200, 105, 100, 227)},
        {"subtractive weighted",
         SpanFamily::Sub,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(200, 10, 0, 255),
         grey100,
         128,
         {},
         Bgra(0, 95, 100, 0)},
        {"opaque copies A too",
         SpanFamily::Normal,
         SpanKind::Opaque,
         ImageFormatBlank,
         Bgra(1, 2, 3, 4),
         grey100,
         255,
         {},
         Bgra(1, 2, 3, 4)},
        {"alpha 255 copies",
         SpanFamily::Normal,
         SpanKind::Opaque,
         ImageFormatPng,
         Bgra(1, 2, 3, 255),
         grey100,
         255,
         {},
         Bgra(1, 2, 3, 255)},
        {"alpha 0 leaves",
         SpanFamily::Normal,
         SpanKind::Opaque,
         ImageFormatPng,
         Bgra(1, 2, 3, 0),
         grey100,
         255,
         {},
         grey100},
        {"alpha 128 halves",
         SpanFamily::Normal,
         SpanKind::Opaque,
         ImageFormatPng,
         Bgra(200, 0, 101, 128),
         Bgra(101, 100, 100, 100),
         255,
         {},
         Bgra(150, 50, 100, 114)},
        {"translucent no alpha o128",
         SpanFamily::Normal,
         SpanKind::Translucent,
         ImageFormatBlank,
         Bgra(0, 255, 200, 100),
         Bgra(255, 0, 100, 100),
         128,
         {},
         Bgra(127, 127, 150, 100)},
        {"alpha and opacity",
         SpanFamily::Normal,
         SpanKind::Translucent,
         ImageFormatPng,
         Bgra(200, 200, 200, 255),
         grey100,
         128,
         {},
         Bgra(149, 149, 149, 176)},
        {"black mask hides", SpanFamily::Normal, SpanKind::Opaque, ImageFormatBlank,
         Bgra(9, 9, 9, 9), grey100, 255, Bgra(0, 0, 0, 255), grey100},
        {"white mask copies", SpanFamily::Normal, SpanKind::Opaque, ImageFormatBlank,
         Bgra(9, 8, 7, 6), grey100, 255, Bgra(255, 255, 255, 0), Bgra(9, 8, 7, 6)},
        {"grey mask halves", SpanFamily::Normal, SpanKind::Opaque, ImageFormatBlank,
         Bgra(200, 200, 0, 50), grey100, 255, Bgra(128, 128, 128, 128), Bgra(150, 150, 50, 75)},
        {"mask weights per byte", SpanFamily::Normal, SpanKind::Opaque, ImageFormatBlank,
         Bgra(200, 200, 200, 200), grey100, 255, Bgra(255, 0, 64, 128), Bgra(199, 100, 125, 150)},
        {"white mask translucent", SpanFamily::Normal, SpanKind::Translucent, ImageFormatBlank,
         Bgra(200, 200, 200, 200), grey100, 128, Bgra(255, 255, 255, 255),
         Bgra(149, 149, 149, 149)},
        {"alpha under white mask", SpanFamily::Normal, SpanKind::Opaque, ImageFormatPng,
         Bgra(200, 200, 200, 255), grey100, 255, Bgra(255, 255, 255, 255),
         Bgra(199, 199, 199, 253)},
        {"fill of a colour image",
         SpanFamily::Normal,
         SpanKind::Opaque,
         ImageFormatColour,
         Bgra(5, 6, 7, 255),
         grey100,
         255,
         {},
         Bgra(5, 6, 7, 255)},
    };
    for (const BlendCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The picture covers pixels 0..3 in both directions, so the pixel checked at (1, 1) lies
        // inside it.
        Image* image = MakeSolidImage(4, 4, k.format, k.texel);
        ByteClipRect clip = FullClip(8, 8);
        Sprite* sprite = MakeSprite(image, &clip, 0, 0);
        sprite->Opacity = k.opacity;
        Canvas canvas(8, 8, k.destination);
        std::optional<TestMask> mask;
        // The TestMask is built only when the case has one. It lives in the optional until the end
        // of the iteration, so the record handed to Draw stays valid during the call.
        if (k.mask)
            mask.emplace(8, 8, [&](int, int) { return *k.mask; });
        Draw(canvas, k.family, k.kind, sprite, mask ? &mask->record : nullptr);
        EXPECT_EQ(canvas.At(1, 1), k.expected) << std::hex << canvas.At(1, 1);
        // The sprite was made from the image, so it is destroyed before the image is.
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
}

// A picture of ImageFormatColour counts as one flat colour: without a mask its pixel (0, 0) fills
// the whole area of the spans. Only that texel is given a different colour here, so sampling
// anywhere else would show 200.
TEST_P(Compositor, ColourImageFillsWithItsFirstPixelWhereverTheSpansPoint) {
    Image* image = MakeImage(8, 8, ImageFormatColour, [](int x, int y) {
        return x == 0 && y == 0 ? Bgra(1, 2, 3, 255) : Bgra(200, 200, 200, 255);
    });
    ByteClipRect clip = FullClip(16, 16);
    Sprite* sprite = MakeSprite(image, &clip, 2, 2);
    for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent}) {
        Canvas canvas(16, 16, 0);
        sprite->Opacity = kind == SpanKind::Opaque ? 255 : 128;
        Draw(canvas, SpanFamily::Normal, kind, sprite);
        // At opacity 128 over zero each byte is s * 128 >> 8: 1 gives 0, 2 and 3 give 1, and 255
        // gives 127.
        const uint32_t expected =
            kind == SpanKind::Opaque ? Bgra(1, 2, 3, 255) : Bgra(0, 1, 1, 127);
        // The 8 by 8 picture is placed at (2, 2), so it covers 2..9 both ways.
        for (int y = 2; y < 10; ++y)
            for (int x = 2; x < 10; ++x)
                ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
    }
    // Through a mask the picture is sampled as usual.
    Canvas canvas(16, 16, 0);
    sprite->Opacity = 255;
    TestMask white(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    Draw(canvas, SpanFamily::Normal, SpanKind::Opaque, sprite, &white.record);
    // Canvas pixel (5, 5) shows texel (3, 3), one of the 200s. A fill with the first pixel would
    // give 1, 2, 3 here.
    EXPECT_EQ(canvas.At(5, 5), Bgra(200, 200, 200, 255));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Checks the order in which the rule routines multiply their weights, since each product is
// rounded down and another order or a skipped step can change the last digit. Ramp and opacity at
// 255 still weigh only 253: 255 * 255 >> 8 = 254, then 255 * 254 >> 8 = 253, and 200 * 253 >> 8 =
// 197.
TEST_P(Compositor, RuleWeightsCombineOpacityRampMaskAndAlpha) {
    struct RuleCase {
        const char* name;
        ImageFormat format;
        uint32_t texel;
        uint8_t opacity;
        // The reveal level the rule byte is mapped to through RuleRamp, 0 for hidden and 255 for
        // fully revealed.
        uint8_t ramp;
        // Only the B byte of the mask weighs here, unlike the plain routines where each byte has
        // its own weight. B 128 gives k = 128 * 254 >> 8 = 127, w = 255 * 127 >> 8 = 126, and 200
        // * 126 >> 8 = 98 in all four bytes.
        std::optional<uint32_t> mask;
        uint32_t expected; // over black
    };
    // k = P[o][ramp]; with a mask k = P[mB][k]; w = P[a][k] or P[255][k].
    const RuleCase cases[] = {
        {"fully revealed opaque gives 253",
         ImageFormatBlank,
         Bgra(200, 200, 200, 200),
         255,
         255,
         {},
         Bgra(197, 197, 197, 197)},
        {"opacity and ramp",
         ImageFormatBlank,
         Bgra(200, 200, 200, 200),
         128,
         128,
         {},
         Bgra(49, 49, 49, 49)},
        {"mask's first byte only", ImageFormatBlank, Bgra(200, 200, 200, 200), 255, 255,
         Bgra(128, 0, 0, 0), Bgra(98, 98, 98, 98)},
        {"black mask weighs 0", ImageFormatBlank, Bgra(200, 200, 200, 200), 255, 255,
         Bgra(0, 255, 255, 255), 0},
        {"alpha weighs",
         ImageFormatPng,
         Bgra(200, 200, 200, 128),
         255,
         255,
         {},
         Bgra(99, 99, 99, 63)},
        {"alpha 0 leaves", ImageFormatPng, Bgra(200, 200, 200, 0), 255, 255, {}, 0},
        {"hidden ramp leaves", ImageFormatBlank, Bgra(200, 200, 200, 200), 255, 0, {}, 0},
    };
    for (const RuleCase& k : cases) {
        SCOPED_TRACE(k.name);
        Image* image = MakeSolidImage(4, 4, k.format, k.texel);
        // Narrower than the canvas, so that column 0 is covered by the picture but not by the
        // clip.
        ByteClipRect clip{4, 1, 6 * 4, 5}; // x 1..6, y 1..5
        Sprite* sprite = MakeSprite(image, &clip, 0, 0);
        sprite->Opacity = k.opacity;
        TransitionChannel rule{};
        // One rule byte for each pixel of the clip, 6 by 5. The channel only points at the vector,
        // which therefore has to outlive the draw.
        std::vector<uint8_t> bytes(6 * 5, 7);
        rule.RuleBuffer = bytes.data();
        // Every ramp entry except the one for byte 7 is 0, so a lookup with a wrong byte weighs
        // nothing and the pixel stays black.
        std::fill(std::begin(rule.RuleRamp), std::end(rule.RuleRamp), 0);
        rule.RuleRamp[7] = k.ramp;
        Canvas canvas(8, 8, 0);
        canvas.dirty = test::EmptyDirty(); // the rule routines ignore it
        std::optional<TestMask> mask;
        if (k.mask)
            mask.emplace(8, 8, [&](int, int) { return *k.mask; });
        Draw(canvas, SpanFamily::Normal, SpanKind::Rule, sprite, mask ? &mask->record : nullptr,
             &rule);
        EXPECT_EQ(canvas.At(2, 2), k.expected) << std::hex << canvas.At(2, 2);
        EXPECT_EQ(canvas.At(0, 2), 0u); // outside the clip
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
}

// The rule buffer has the clip's size, not the screen's: its first byte belongs to the clip's top
// left pixel and a row is as long as the clip is wide. Indexing by canvas position would pick
// other bytes, or run past the eight given here.
TEST_P(Compositor, RuleBytesAreReadRelativeToTheClip) {
    Image* image = MakeSolidImage(16, 16, ImageFormatBlank, 0xFFFFFFFF);
    ByteClipRect clip{2 * 4, 3, 4 * 4, 2}; // x 2..5, y 3..4
    Sprite* sprite = MakeSprite(image, &clip, 0, 0);
    TransitionChannel rule{};
    std::vector<uint8_t> bytes = {0, 1, 2, 3, 4, 5, 6, 7};
    rule.RuleBuffer = bytes.data();
    // Spreads bytes 0..7 over 0, 32, ... 224 so that each pixel of the clip gets a weight of its
    // own. Higher entries wrap around, but no byte in the buffer reaches them.
    for (int i = 0; i < 256; ++i)
        rule.RuleRamp[i] = static_cast<uint8_t>(i * 32);
    Canvas canvas(8, 8, 0);
    Draw(canvas, SpanFamily::Add, SpanKind::Rule, sprite, nullptr, &rule);
    for (int y = 3; y <= 4; ++y)
        for (int x = 2; x <= 5; ++x) {
            const int q = (y - 3) * 4 + (x - 2);
            // The same two products as for an unmasked rule draw at opacity 255. At (5, 4) q is 7
            // and the ramp 224: 255 * 224 >> 8 = 223, 255 * 223 >> 8 = 222, and white added over
            // black gives 255 * 222 >> 8 = 221.
            const int w = ProductTable[255][ProductTable[255][q * 32]];
            EXPECT_EQ(canvas.At(x, y) & 0xFF, static_cast<uint32_t>((255 * w) >> 8))
                << x << "," << y;
        }
    // One column right of the clip and one row below it. The 16 by 16 picture covers both, so only
    // the clip keeps them black.
    EXPECT_EQ(canvas.At(6, 3), 0u);
    EXPECT_EQ(canvas.At(2, 5), 0u);
    // Opacity 0 draws nothing at all.
    Canvas untouched(8, 8, 0);
    sprite->Opacity = 0;
    Draw(untouched, SpanFamily::Add, SpanKind::Rule, sprite, nullptr, &rule);
    EXPECT_EQ(untouched.pixels, std::vector<uint8_t>(8 * 8 * 4, 0));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Sampling between texels loses brightness even when both fractions are 0, because the nearest
// texel weighs 255 and not 256, once across and once down: 255 becomes 254, then 253. The opaque
// routine adds 4 to a sampled alpha to make up for it; the translucent one does not.
TEST_P(Compositor, SmoothedSamplingAndTheRaisedAlpha) {
    // Twice the size; the first pixel of the first row samples with both fractions 0.
    struct SmoothCase {
        const char* name;
        ImageFormat format;
        uint32_t texel;
        SpanKind kind;
        uint32_t expected; // at (0, 0) over black: fx = fy = 0
    };
    // For alpha 200 the sample is 200, then 199, then 198. Opaque, the raised 202 serves both as
    // weight and as source A: 198 * 202 >> 8 = 156 and 202 * 202 >> 8 = 159. Translucent, the
    // weight is 198 * 128 >> 8 = 99, so every byte becomes 198 * 99 >> 8 = 76.
    const SmoothCase cases[] = {
        // Weights that sum to 255 turn a uniform 255 into 253.
        {"uniform 255", ImageFormatBlank, 0xFFFFFFFF, SpanKind::Opaque, Bgra(253, 253, 253, 253)},
        // A 200 samples as 198, raised to 202 and used as the weight.
        {"alpha raised by 4", ImageFormatPng, Bgra(200, 200, 200, 200), SpanKind::Opaque,
         Bgra(156, 156, 156, 159)},
        {"no raise when translucent", ImageFormatPng, Bgra(200, 200, 200, 200),
         SpanKind::Translucent, Bgra(76, 76, 76, 76)},
    };
    for (const SmoothCase& k : cases) {
        SCOPED_TRACE(k.name);
        Image* image = MakeSolidImage(8, 8, k.format, k.texel);
        ByteClipRect clip = FullClip(32, 32);
        Sprite* sprite = CreateSpriteForImage(image);
        // The sprite keeps a pointer to the clip, so the local has to live until the drawing is
        // done.
        sprite->Clip32 = &clip;
        // Scales are in thousandths. They have to be set before ProjectSprite, which works out the
        // spans from them.
        sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = 2000;
        // Placed so that the doubled picture starts at (0, 0).
        ProjectSprite(sprite->Transform, nullptr, 600, 4, 4);
        sprite->Opacity = k.kind == SpanKind::Opaque ? 255 : 128;
        // Guards the set-up: if the projected row did not start at column 0 with a step other than
        // 1:1, the pixel checked below would not test the sampling described.
        ASSERT_EQ(sprite->Transform->Spans.Rows[0].LeftX, 0);
        ASSERT_NE(sprite->Transform->Spans.DU[0], 0x10000); // a bilinear row
        Canvas canvas(32, 32, 0);
        Draw(canvas, SpanFamily::Smooth, k.kind, sprite);
        EXPECT_EQ(canvas.At(0, 0), k.expected) << std::hex << canvas.At(0, 0);
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
}

// Each sample blends the two texels of a row with weights 255 - fx and fx, does the same for the
// row below, then blends both results with 255 - fy and fy. Every product is shifted down by 8 on
// its own before the sum, so up to two steps are lost on the way.
TEST_P(Compositor, BilinearWeightsOfTheFourNeighbours) {
    // p00 = 0, p01 = 255, p10 = 100, p11 = 200 in every byte; fx and fy are bits 8..15 of u, v.
    Image* image = MakeImage(4, 4, ImageFormatBlank, [](int x, int y) {
        const uint8_t level = y == 0 ? (x == 0 ? 0 : 255) : (x == 0 ? 100 : 200);
        return Bgra(level, level, level, level);
    });
    ByteClipRect clip = FullClip(4, 4);
    Sprite* sprite = MakeSprite(image, &clip, 0, 0);
    struct SampleCase {
        uint32_t u, v;
        uint8_t expected;
    };
    // The last case in full: fx = 64 and fy = 192. Top = 0 + (255 * 64 >> 8) = 63; bottom = (100 *
    // 191 >> 8) + (200 * 64 >> 8) = 74 + 50 = 124. The sample is (63 * 63 >> 8) + (124 * 192 >> 8)
    // = 15 + 93 = 108.
    const SampleCase cases[] = {
        {0x0000, 0x0000, 0},   {0x8000, 0x0000, 126}, {0x0000, 0x8000, 49},
        {0xFF00, 0xFF00, 198}, {0x40FF, 0xC000, 108}, // low bits of u play no part
    };
    // The projected spans are replaced by hand so that u and v take exact values no placement
    // would give easily. All rows and lengths are cleared first, which leaves row 0 as the only
    // one to draw.
    SpanTable& spans = sprite->Transform->Spans;
    ClearSpanRows(&spans, SpanTableRows);
    std::fill(std::begin(spans.Length), std::end(spans.Length), 0);
    for (const SampleCase& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.u << "," << k.v);
        // The start of the row is kept both in Rows and in UStart and VStart, so both are given
        // the same u and v.
        spans.Rows[0] = SpanRow{0, 1, static_cast<int32_t>(k.u), static_cast<int32_t>(k.v), 0, 0};
        spans.Length[0] = 1;
        spans.UStart[0] = static_cast<int32_t>(k.u);
        spans.VStart[0] = static_cast<int32_t>(k.v);
        spans.DU[0] = 0x100; // not 1:1, so sampled bilinearly
        spans.DV[0] = 0;
        Canvas canvas(4, 4, 0x55555555);
        Draw(canvas, SpanFamily::Smooth, SpanKind::Opaque, sprite);
        EXPECT_EQ(canvas.At(0, 0), Bgra(k.expected, k.expected, k.expected, k.expected));
        // The span is one pixel long, so its neighbour keeps the background.
        EXPECT_EQ(canvas.At(1, 0), 0x55555555u);
    }
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// At the last column the right-hand neighbour is the last column again, never the first pixel of
// the next row (where a plain reading of x + 1 in the pixel memory would land).
TEST_P(Compositor, BilinearRightNeighbourOfTheLastColumnIsThatColumn) {
    // Three distinct levels tell the possible neighbours apart: 200 in the last column, 10
    // elsewhere in the first row, 0 in the second.
    Image* image = MakeImage(4, 2, ImageFormatBlank, [](int x, int y) {
        const uint8_t level = y == 0 ? (x == 3 ? 200 : 10) : 0;
        return Bgra(level, level, level, level);
    });
    ByteClipRect clip = FullClip(4, 2);
    Sprite* sprite = MakeSprite(image, &clip, 0, 0);
    SpanTable& spans = sprite->Transform->Spans;
    ClearSpanRows(&spans, SpanTableRows);
    std::fill(std::begin(spans.Length), std::end(spans.Length), 0);
    // u is 16.16 fixed point: texel column 3 in the upper half, fraction 0x80 in bits 8..15.
    const int32_t u = (3 << 16) | 0x8000; // halfway from the last column to its right
    spans.Rows[0] = SpanRow{0, 1, u, 0, 0, 0};
    spans.Length[0] = 1;
    spans.UStart[0] = u;
    spans.VStart[0] = 0;
    spans.DU[0] = 0x100; // not 1:1, so sampled bilinearly
    spans.DV[0] = 0;
    Canvas canvas(4, 2, 0x55555555);
    Draw(canvas, SpanFamily::Smooth, SpanKind::Opaque, sprite);
    // top = (200 * 127 >> 8) + (200 * 128 >> 8) = 99 + 100; sample = 199 * 255 >> 8 = 198.
    // With the next row's first pixel (0) as neighbour it would be 99 * 255 >> 8 = 98.
    EXPECT_EQ(canvas.At(0, 0), Bgra(198, 198, 198, 198));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// A row with a step of exactly one texel per pixel takes the unsmoothed route. If it were sampled
// bilinearly, the weights of 255 would darken it and the raise of 4 would change its alpha.
TEST_P(Compositor, SmoothedAtOneToOneLooksUnsmoothed) {
    Image* image = MakeImage(16, 16, ImageFormatPng, [](int x, int y) {
        // All four bytes vary with the position, alpha included, so a shifted texel or a changed
        // weight shows up in the comparison.
        return Bgra(x * 16, y * 16, (x * y) & 0xFF, (x * 37 + y * 11) & 0xFF);
    });
    ByteClipRect clip = FullClip(24, 24);
    Sprite* sprite = MakeSprite(image, &clip, 3, 2);
    Canvas smooth(24, 24, 0x80808080), plain(24, 24, 0x80808080);
    Draw(smooth, SpanFamily::Smooth, SpanKind::Opaque, sprite);
    Draw(plain, SpanFamily::Normal, SpanKind::Opaque, sprite);
    // Compares the whole canvases, including the border the picture does not reach.
    EXPECT_EQ(smooth.pixels, plain.pixels);
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Right and bottom of a dirty rectangle are the last column and row drawn, not one past them:
// 10..30 is 21 columns. This differs from the clip rectangle, which holds a width and height.
TEST_P(Compositor, DirtyRectangleBoundsIncludeItsRightColumnAndBottomRow) {
    Image* image = MakeSolidImage(64, 64, ImageFormatBlank, 0xFF0000FF);
    ByteClipRect clip = FullClip(64, 64);
    Sprite* sprite = MakeSprite(image, &clip, 0, 0);
    Canvas canvas(64, 64, 0);
    canvas.dirty = MakeDirty(10, 20, 30, 40);
    Draw(canvas, SpanFamily::Normal, SpanKind::Opaque, sprite);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 40;
            ASSERT_EQ(canvas.At(x, y), inside ? 0xFF0000FFu : 0u) << x << "," << y;
        }
    Canvas empty(64, 64, 0);
    // An empty dirty rectangle has to stop both the opaque and the translucent walk, while the
    // rule routines draw regardless of it.
    empty.dirty = test::EmptyDirty();
    for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent})
        Draw(empty, SpanFamily::Add, kind, sprite);
    EXPECT_EQ(empty.pixels, std::vector<uint8_t>(64 * 64 * 4, 0));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Whatever cuts off the left end of a span must also move its texel start by the same number of
// pixels. Otherwise the picture would slide to the right instead of being cut.
TEST_P(Compositor, SpansAreClippedToTheClipRectangleAndTheTarget) {
    Image* image =
        MakeImage(16, 16, ImageFormatBlank, [](int x, int y) { return Bgra(x, y, 1, 255); });
    ByteClipRect clip{3 * 4, 2, 5 * 4, 4}; // x 3..7, y 2..5
    Sprite* sprite = MakeSprite(image, &clip, -5, 0);
    Canvas canvas(12, 12, 0);
    Draw(canvas, SpanFamily::Normal, SpanKind::Opaque, sprite);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The first visible column, 3, is eight pixels into the span and so shows texel 8.
            const bool inside = x >= 3 && x <= 7 && y >= 2 && y <= 5;
            // Starting at x = -5, column 0 shows texel column 5.
            ASSERT_EQ(canvas.At(x, y), inside ? Bgra(x + 5, y, 1, 255) : 0u) << x << "," << y;
        }
    // A span starting left of the target: column 0 takes texel 5.
    ByteClipRect wide{-400, -10, 4000, 1000};
    // The clip is applied when drawing, so it can be swapped without projecting the sprite again.
    // The new one reaches past the canvas on all sides, which leaves the target's own bounds to do
    // the cutting.
    sprite->Clip32 = &wide;
    Canvas whole(12, 12, 0);
    Draw(whole, SpanFamily::Normal, SpanKind::Opaque, sprite);
    EXPECT_EQ(whole.At(0, 0), Bgra(5, 0, 1, 255));
    // Column 10 is the picture's last one, texel 15, and row 11 the last row of the canvas.
    EXPECT_EQ(whole.At(10, 11), Bgra(15, 11, 1, 255));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// An entry is a * b >> 8, so 255 times 255 is 254 and a full weight never keeps a value whole. 16
// * 16 = 256 is the first product to reach 1, and 15 * 17 = 255 still gives 0.
TEST(CompositorTables, ProductTableCorners) {
    BuildRenderTables();
    EXPECT_EQ(ProductTable[0][0], 0);
    EXPECT_EQ(ProductTable[0][255], 0);
    EXPECT_EQ(ProductTable[255][0], 0);
    EXPECT_EQ(ProductTable[255][255], 254);
    EXPECT_EQ(ProductTable[128][255], 127);
    EXPECT_EQ(ProductTable[255][128], 127);
    EXPECT_EQ(ProductTable[16][16], 1);
    EXPECT_EQ(ProductTable[15][17], 0);
}

// The draw slots always have to match the blend word, or a sprite would blend in one mode when
// opaque and in another through a rule. The steps share one sprite, so each also checks that the
// row of the previous mode is fully replaced.
TEST(CompositorSlots, SetBlendModeInstallsWholeRows) {
    Sprite* sprite = CreateSprite();
    struct Step {
        uint32_t request;
        uint32_t word;
        SpriteDrawSlot opaque;
        SpriteRuleDrawSlot rule;
    };
    // Extra bits next to a known mode are dropped, and a word with no known mode, such as 0x77,
    // falls back to normal.
    const Step steps[] = {
        {0x1101, 0x101, DrawNormalOpaque, DrawNormalRule}, // the requested flag is ignored
        {BlendAdd, BlendAdd, DrawAddOpaque, DrawAddRule},
        {BlendNormal, BlendNormal, DrawNormalOpaque, DrawNormalRule},
        {BlendSub | 0x4000, BlendSub, DrawSubOpaque, DrawSubRule},
        {0x77, BlendNormal, DrawNormalOpaque, DrawNormalRule},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.request);
        EXPECT_EQ(SetBlendMode(sprite, s.request), 1);
        EXPECT_EQ(sprite->BlendMode, s.word);
        EXPECT_EQ(sprite->DrawOpaque, s.opaque);
        EXPECT_EQ(sprite->DrawThroughRule, s.rule);
    }
    // Smoothing, as the request words set it, stays on a normal sprite only while it is normal.
    sprite->BlendMode |= BlendSmooth;
    // The flag was just written straight into the word, which leaves the slots as they were.
    // Calling SetBlendMode with the sprite's own word brings them in line.
    SetBlendMode(sprite, sprite->BlendMode);
    EXPECT_EQ(sprite->BlendMode, 0x1101u);
    EXPECT_EQ(sprite->DrawOpaque, &DrawSmoothOpaque);
    EXPECT_EQ(sprite->DrawTranslucent, &DrawSmoothTranslucent);
    EXPECT_EQ(sprite->DrawThroughRule, &DrawSmoothRule);
    // A plain normal request does not clear smoothing on a sprite that is already normal. Going
    // through another mode does, so after Add the word comes back as 0x101.
    SetBlendMode(sprite, BlendNormal);
    EXPECT_EQ(sprite->BlendMode, 0x1101u);
    SetBlendMode(sprite, BlendAdd);
    SetBlendMode(sprite, BlendNormal);
    EXPECT_EQ(sprite->BlendMode, 0x101u);
    // A null sprite is refused with 0 instead of being written to.
    EXPECT_EQ(SetBlendMode(nullptr, BlendAdd), 0);
    DestroySprite(&sprite);
}

// Follows one sprite through the opacity choice and the rule and piece draws. The steps share one
// screen, so later expected values build on what earlier draws left there.
TEST(CompositorSlots, DrawSpriteByOpacityPicksTheSlot) {
    BuildRenderTables();
    test::BackBufferStandIn screen(Bgra(100, 100, 100, 100));
    Image* image = MakeSolidImage(8, 8, ImageFormatBlank, Bgra(200, 200, 200, 200));
    ByteClipRect clip = FullClip(ScreenWidth, ScreenHeight);
    Sprite* sprite = MakeSprite(image, &clip, 0, 0);

    sprite->Opacity = 0;
    EXPECT_EQ(DrawSpriteByOpacity(sprite, nullptr, nullptr, nullptr), 0);
    // At opacity 0 the back buffer is not even locked, so the first lock counted below belongs to
    // the draw at 128.
    EXPECT_EQ(screen.locks(), 0);
    EXPECT_EQ(screen.canvas().At(1, 1), Bgra(100, 100, 100, 100));

    sprite->Opacity = 128;
    EXPECT_EQ(DrawSpriteByOpacity(sprite, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(screen.canvas().At(1, 1), Bgra(150, 150, 150, 150));
    EXPECT_EQ(screen.locks(), 1);
    EXPECT_EQ(screen.unlocks(), 1);

    sprite->Opacity = 255;
    EXPECT_EQ(DrawSpriteByOpacity(sprite, nullptr, nullptr, nullptr), 1);
    // An exact 200 proves the opaque slot was used: the translucent one at weight 255 would give
    // 100 + (100 * 255 >> 8) = 199.
    EXPECT_EQ(screen.canvas().At(1, 1), Bgra(200, 200, 200, 200));
    EXPECT_EQ(screen.canvas().At(8, 8), Bgra(100, 100, 100, 100));

    TransitionChannel rule{};
    // The clip is the whole screen and rule bytes are read relative to it, so the buffer needs one
    // byte per screen pixel although the picture is only 8 by 8.
    std::vector<uint8_t> bytes(ScreenWidth * ScreenHeight, 0);
    rule.RuleBuffer = bytes.data();
    std::fill(std::begin(rule.RuleRamp), std::end(rule.RuleRamp), 255);
    SetBlendMode(sprite, BlendSub);
    EXPECT_EQ(DrawSpriteThroughRule(sprite, nullptr, &rule, nullptr), 1);
    EXPECT_EQ(screen.canvas().At(1, 1), Bgra(3, 3, 3, 3)); // 200 - (200 * 253 >> 8)
    sprite->Opacity = 0;
    EXPECT_EQ(DrawSpriteThroughRule(sprite, nullptr, &rule, nullptr), 0);

    // Effect pieces draw at the node sprite's opacity.
    Sprite* pieces[3] = {nullptr, sprite, nullptr};
    // The piece still has opacity 0 from the step above, so it can only appear if it takes over
    // the node's 255. The null entries around it have to be skipped.
    Sprite node{};
    node.Opacity = 255;
    SetBlendMode(sprite, BlendNormal);
    // Blanks one pixel inside the picture, so the value read back can only come from the piece
    // draw.
    screen.canvas().Set(2, 2, 0);
    EXPECT_EQ(DrawPieceSprites(&node, nullptr, pieces, 3), 1);
    EXPECT_EQ(sprite->Opacity, 255);
    EXPECT_EQ(screen.canvas().At(2, 2), Bgra(200, 200, 200, 200));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Feeds the span walk extreme positions, scales and angles in every blend mode, with neither clip
// nor dirty rectangle smaller than the screen to hide a wrong bound.
TEST(CompositorSlots, NoPlacementWritesOutsideTheBackBuffer) {
    BuildRenderTables();
    test::BackBufferStandIn screen(0x01020304);
    // Right and bottom are inclusive, hence the - 1.
    Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    Image* image = MakeSolidImage(96, 64, ImageFormatBlank, 0xFFFFFFFF);
    // A clip larger than the screen on every side: only the walk's own bounds keep it in.
    ByteClipRect clip{-4000, -1000, 40000, 5000};
    struct Placement {
        int32_t x, y, scale, angle;
    };
    // They cover a picture far off to the left, one with a single pixel left in the bottom right
    // corner, turned and enlarged ones across the edges, an x close to the int32_t limit where
    // adding a width could overflow, and a hundredfold enlargement.
    const Placement placements[] = {{-32768, 0, 1000, 0},     {799, 599, 1000, 0},
                                    {760, -40, 9000, 33},     {-90, 560, 4000, 270},
                                    {2000000000, 5, 1000, 0}, {300, 200, 100000, 45}};
    for (const Placement& p : placements) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        Sprite* sprite = CreateSpriteForImage(image);
        sprite->Clip32 = &clip;
        sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = p.scale;
        sprite->Transform->Angles[2] = p.angle;
        ProjectSprite(sprite->Transform, nullptr, 600, p.x, p.y);
        for (uint32_t mode : {BlendNormal, BlendNormal | BlendSmooth, BlendAdd, BlendSub}) {
            // SetBlendMode ignores the smoothing flag in its request and goes by the one in the
            // sprite's word, so the flag is put there first. For the other modes the same line
            // clears what the smoothed round left.
            sprite->BlendMode = mode & BlendSmooth;
            SetBlendMode(sprite, mode);
            sprite->Opacity = 255;
            // The slots are called directly, so both are exercised for every placement and mode
            // without going through the choice by opacity.
            sprite->DrawOpaque(sprite, nullptr);
            sprite->Opacity = 77;
            sprite->DrawTranslucent(sprite, nullptr);
        }
        // The image is shared by all placements, so only the sprite goes here.
        DestroySprite(&sprite);
    }
    // The placements reached both far corners of the screen, and nothing beyond them.
    EXPECT_NE(screen.canvas().At(799, 599), 0x01020304u);
    // Together with the check before it, rules out a pass in which nothing was drawn at all.
    EXPECT_NE(screen.canvas().At(0, 0), 0x01020304u);
    DestroyImage(&image);
}

// A mask is recomposed only when its Dirty flag is set. The walk-through goes from a clean mask to
// a dirty one without a parent, then to parents of black and white and of grey, setting the flag
// again each time because composing clears it.
TEST(MaskComposer, ComposesOnlyWhileDirty) {
    test::BackBufferStandIn screen(0);
    Screen().dirty = MakeDirty(100, 0, 199, 299);
    Image* picture = MakeImage(800, 600, ImageFormatBlank,
                               [](int x, int y) { return Bgra(x & 0xFF, y & 0xFF, 9, 255); });
    ByteClipRect clip = FullClip(ScreenWidth, ScreenHeight);
    TestMask mask(ScreenWidth, ScreenHeight, [](int, int) { return 0x12345678u; });
    mask.record.Sprite = MakeSprite(picture, &clip, 0, 0);

    mask.record.Dirty = 0;
    // A clean mask also reports 1, so the return value does not tell whether anything was
    // composed. The untouched fill does.
    EXPECT_EQ(ComposeMask(&mask.record, nullptr), 1);
    EXPECT_EQ(test::Bgra(0x78, 0x56, 0x34, 0x12), *reinterpret_cast<uint32_t*>(mask.rows[5]));

    mask.record.Dirty = 1;
    EXPECT_EQ(ComposeMask(&mask.record, nullptr), 1);
    EXPECT_EQ(mask.record.Dirty, 0);
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 3) {
            uint32_t word;
            std::memcpy(&word, mask.rows[y] + x * 4, 4);
            // Outside the screen's dirty rectangle the old fill 0x12345678 has become 0, so
            // without a parent the rows are cleared before the picture is drawn into them.
            const bool inside = x >= 100 && x <= 199 && y <= 299;
            ASSERT_EQ(word, inside ? Bgra(x & 0xFF, y & 0xFF, 9, 255) : 0u) << x << "," << y;
        }

    // Through a parent black on the left half and white on the right half.
    TestMask parent(ScreenWidth, ScreenHeight,
                    [](int x, int) { return x < 400 ? 0xFF000000u : 0xFFFFFFFFu; });
    Screen().dirty = MakeDirty(0, 0, 799, 599);
    mask.record.Dirty = 1;
    // With a parent the rows start from the parent's pixels instead of zero, and the child's
    // picture is drawn over them through the parent as mask. Black therefore stays 0xFF000000,
    // with the parent's own A, and white takes the child's pixel unchanged.
    ComposeMask(&mask.record, &parent.record);
    for (int y = 0; y < 600; y += 11)
        for (int x = 0; x < 800; x += 5) {
            uint32_t word;
            std::memcpy(&word, mask.rows[y] + x * 4, 4);
            ASSERT_EQ(word, x < 400 ? 0xFF000000u : Bgra(x & 0xFF, y & 0xFF, 9, 255))
                << x << "," << y;
        }
    // A grey parent pixel moves each byte toward the child's by the parent's own byte.
    TestMask grey(ScreenWidth, ScreenHeight, [](int, int) { return Bgra(128, 64, 0, 255); });
    mask.record.Dirty = 1;
    ComposeMask(&mask.record, &grey.record);
    uint32_t word;
    // Pixel (2, 1), where the child is 2, 1, 9, 255. B becomes 128 + (-126 * 128 >> 8) = 65 and G
    // 64 + (-63 * 64 >> 8) = 48, the last shift rounding -15.75 down to -16. R has weight 0 and
    // stays 0.
    std::memcpy(&word, mask.rows[1] + 2 * 4, 4);
    EXPECT_EQ(word, Bgra(128 + (((2 - 128) * 128) >> 8), 64 + (((1 - 64) * 64) >> 8), 0, 255));
    DestroySprite(&mask.record.Sprite);
    DestroyImage(&picture);
}

} // namespace
} // namespace q2
