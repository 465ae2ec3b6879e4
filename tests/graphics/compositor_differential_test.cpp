// The packed span routines against the per-pixel reference over random sprites, and the rule
// that nothing outside the clip (and, but for the rule routines, the dirty rectangle) changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "scenegraph/camera_record.h"
#include "scenegraph/transition_channel.h"
#include "tests/graphics/compositor_support.h"

namespace q2 {
namespace {

using test::Canvas;
using test::TestMask;

// The picture drawn into and the sizes of what is drawn.
struct Field {
    int width;
    int height;
    int imageSide; // largest image width and height
    // Each configuration is drawn by four families times three kinds, so 8400 of them make 100,800
    // cases.
    int configurations;
};

// A small fixed-seed generator: the distribution library is slow in unoptimised builds.
struct Rng {
    // The state must not become zero, since shifts and exclusive-ors would keep it there for ever.
    // ComparePaths mixes its seed into this value, so a new seed must not equal it.
    uint64_t state = 0x2026121800000001ull;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    // Both ends are included: Int(0, 5) takes the remainder by 6 and gives 0 to 5. Callers keep
    // low at or below high, because high equal to low - 1 would divide by zero.
    int Int(int low, int high) {
        return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1));
    }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    uint8_t Byte() { return static_cast<uint8_t>(Int(0, 255)); }
    // Bytes that hit the blend rules' special values often.
    uint8_t EdgyByte() {
        // One value in six is forced to 0 and one in six to 255; the other four draw a plain byte,
        // which may still be either.
        switch (Int(0, 5)) {
        case 0:
            return 0;
        case 1:
            return 255;
        default:
            return Byte();
        }
    }
    uint32_t Pixel() { return test::Bgra(Byte(), Byte(), Byte(), EdgyByte()); }
    uint32_t MaskPixel() {
        // Half of the mask pixels are black or white in B, G and R with a free fourth byte, so a
        // routine that let that byte decide whether a pixel counts as black or white would differ
        // from the reference.
        switch (Int(0, 3)) {
        case 0:
            return test::Bgra(0, 0, 0, Byte());
        case 1:
            return test::Bgra(255, 255, 255, Byte());
        default:
            return test::Bgra(EdgyByte(), EdgyByte(), EdgyByte(), EdgyByte());
        }
    }
};

// One number picks the kind of picture: below 15 a single colour, 15 to 39 runs of equal alpha,
// and otherwise a fresh random pixel at each call.
Image* RandomImage(Rng& rng, const Field& f) {
    static const ImageFormat formats[] = {ImageFormatBlank, ImageFormatPng, ImageFormatColour,
                                          ImageFormatBlankAlpha, ImageFormatJpeg};
    const ImageFormat format = formats[rng.Int(0, 4)];
    const int kind = rng.Int(0, 99);
    const bool uniform = kind < 15;
    // Sprite-like pictures: runs of opaque and of clear pixels, a few partly covered between.
    const bool runs = kind >= 15 && kind < 40;
    const uint32_t colour = rng.Pixel();
    // left and alpha live outside the callback so that a run carries on from one call to the next.
    int left = 0;
    uint32_t alpha = 0;
    return test::MakeImage(rng.Int(1, f.imageSide), rng.Int(1, f.imageSide), format, [&](int, int) {
        if (uniform)
            return colour;
        const uint32_t pixel = rng.Pixel();
        if (!runs)
            return pixel;
        // A run is one pixel longer than the number drawn. With left set to 3, this pixel and the
        // calls that find 3, 2 and 1 share an alpha, and the call that finds 0 starts a new run;
        // lengths are 1 to 41.
        if (left-- <= 0) {
            left = rng.Int(0, 40);
            alpha = rng.Chance(10) ? rng.Byte() : rng.Chance(50) ? 255 : 0;
        }
        // Only the alpha is replaced, so clear pixels keep a random colour that would show if it
        // leaked into the canvas.
        return (pixel & 0x00FFFFFFu) | (alpha << 24);
    });
}

Sprite* RandomSprite(Rng& rng, Image* image, const Field& f) {
    const int w = image->width, h = image->height;
    // Source corners may lie up to two texels outside the image, so the routines also meet texel
    // positions that the picture does not hold.
    auto point = [&]() { return SourcePoint{rng.Int(-2, w + 2), rng.Int(-2, h + 2), 0}; };
    // One sprite in six is a quad and one in six a triangle, both with a drawn size unrelated to
    // the image, so their texels are stretched or skipped. The rest show the image as it is.
    switch (rng.Int(0, 5)) {
    case 0:
        return CreateQuadSprite(image, point(), point(), point(), point(),
                                rng.Int(2, f.imageSide + 4), rng.Int(2, f.imageSide + 4));
    case 1:
        return CreateTriangleSprite(image, rng.Int(2, f.imageSide + 4), rng.Int(2, f.imageSide + 4),
                                    point(), point(), point());
    default:
        return CreateSpriteForImage(image);
    }
}

// Fills in the transform, position and opacity, and projects last: ProjectSprite derives the
// screen corners and span tables from these fields, so a field changed after it would not reach
// the spans.
void RandomGeometry(Rng& rng, Sprite* sprite, std::optional<CameraRecord>& camera, const Field& f) {
    SpriteTransform& t = *sprite->Transform;
    // A scale of 1000 is natural size. It is listed twice to come up more often, since unscaled
    // pictures step by whole texels.
    static const int scales[] = {1000, 1000, 500, 2000, 1500, 333};
    for (int i = 0; i < 2; ++i)
        t.Scales[i] = rng.Chance(70) ? scales[rng.Int(0, 5)] : rng.Int(250, 4000);
    static const int turns[] = {0, 0, 0, 90, 180, 270, -90, 45};
    t.Angles[2] = rng.Chance(70) ? turns[rng.Int(0, 7)] : rng.Int(-720, 720);
    // The tilts stop at 80 degrees, short of the 90 at which a picture folds onto a single row and
    // draws nothing.
    if (rng.Chance(20)) {
        t.Angles[0] = rng.Int(-80, 80);
        t.Angles[1] = rng.Int(-80, 80);
    }
    if (rng.Chance(10))
        SetSpriteAnchor(rng.Chance(50) ? "left" : "right", rng.Chance(50) ? "top" : "middle",
                        t.Width, t.Height, &t);
    if (rng.Chance(8)) {
        camera = CameraRecord{nullptr,
                              0,
                              0,
                              0,
                              1000,
                              rng.Int(-50, 50),
                              rng.Int(-50, 50),
                              rng.Int(200, 2000),
                              0,
                              0,
                              rng.Int(-30, 30)};
        // The depth is changed only along with a camera. Without one the sprite keeps the depth
        // its constructor gave it.
        t.Depth = rng.Int(-500, 900);
    }
    // A few sprites go far outside the signed 16-bit range, to which screen corners are limited.
    // The usual range runs from partly off the left edge to f.width, the first column past the
    // picture.
    sprite->X = rng.Chance(3) ? rng.Int(-40000, 40000) : rng.Int(-12, f.width);
    sprite->Y = rng.Chance(3) ? rng.Int(-40000, 40000) : rng.Int(-12, f.height);
    // A quarter of the sprites are fully opaque, about 4 in 100 are invisible (5 of the remaining
    // 75 in 100), and the others take any byte.
    sprite->Opacity = rng.Chance(25) ? 255 : rng.Chance(5) ? 0 : rng.Byte();
    // Either row count covers the whole canvas, which is at most 600 rows high, so the drawn
    // result must not depend on which one is passed.
    ProjectSprite(&t, camera ? &*camera : nullptr, rng.Chance(50) ? f.height : 600, sprite->X,
                  sprite->Y);
}

ByteClipRect RandomClip(Rng& rng, const Field& f) {
    if (rng.Chance(75))
        return ByteClipRect{0, 0, f.width * 4, f.height};
    // Left and Width count bytes while Top and Height count rows. These ranges give clips that
    // start inside a pixel, overhang the canvas on each side, or have a negative width or height.
    return ByteClipRect{rng.Int(-40, f.width * 4 + 8), rng.Int(-6, f.height + 2),
                        rng.Int(-8, f.width * 4 + 40), rng.Int(-4, f.height + 6)};
}

DirtyRect RandomDirty(Rng& rng, const Field& f) {
    if (rng.Chance(5))
        return test::EmptyDirty();
    if (rng.Chance(65))
        return test::MakeDirty(0, 0, f.width - 1, f.height - 1);
    const int l = rng.Int(0, f.width - 1), t = rng.Int(0, f.height - 1);
    // Right and bottom are inclusive, so the last column is f.width - 1. A value of f.width makes
    // the rectangle overhang the picture by one.
    return test::MakeDirty(l, t, rng.Int(l, f.width), rng.Int(t, f.height));
}

// States the bounds rule apart from the drawing code: a pixel may change only inside the canvas
// and the clip and, except for the rule kind, inside a dirty rectangle that is not empty.
bool MayChange(const Field& f, const ByteClipRect& clip, const DirtyRect& dirty, SpanKind kind,
               int x, int y) {
    if (x < 0 || y < 0 || x >= f.width || y >= f.height)
        return false;
    // Byte offsets become whole pixels by division toward zero: Left 7 and Width 10 allow columns
    // 1 and 2, and Left -3 starts at column 0. Negative sizes count as empty.
    const int cx = clip.Left / 4, cy = clip.Top;
    const int cw = std::max(clip.Width, 0) / 4, ch = std::max(clip.Height, 0);
    if (x < cx || x >= cx + cw || y < cy || y >= cy + ch)
        return false;
    if (kind == SpanKind::Rule)
        return true;
    return !dirty.empty && x >= dirty.left && x <= dirty.right && y >= dirty.top &&
           y <= dirty.bottom;
}

// Draws random scenes by the reference and by each packed path the processor supports, and
// requires equal pixels. The reference result is then held against MayChange, and the cases that
// altered the canvas are counted.
void ComparePaths(const Field& f, uint64_t seed) {
    BuildRenderTables();
    std::vector<CompositorPath> packed;
    for (CompositorPath p : {CompositorPath::Sse2, CompositorPath::Avx2})
        if (CompositorPathSupported(p))
            packed.push_back(p);
    // With no packed path the loops below would compare nothing and still pass, so this stops the
    // test instead.
    ASSERT_FALSE(packed.empty());
    Rng rng;
    rng.state ^= seed;
    long cases = 0, changed = 0;
    for (int n = 0; n < f.configurations; ++n) {
        Image* image = RandomImage(rng, f);
        ASSERT_NE(image, nullptr);
        Sprite* sprite = RandomSprite(rng, image, f);
        ASSERT_NE(sprite, nullptr);
        ByteClipRect clip = RandomClip(rng, f);
        // The sprite keeps a pointer to the local clip, so the clip has to stay alive until the
        // last draw of this configuration.
        sprite->Clip32 = &clip;
        std::optional<CameraRecord> camera;
        RandomGeometry(rng, sprite, camera, f);

        Canvas original(f.width, f.height, 0);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                original.Set(x, y, rng.Pixel());
        original.dirty = RandomDirty(rng, f);
        std::optional<TestMask> mask;
        if (rng.Chance(35))
            mask.emplace(f.width, f.height, [&](int, int) { return rng.MaskPixel(); });
        const int cw = std::max(clip.Width, 0) / 4, ch = std::max(clip.Height, 0);
        // One rule byte for each whole pixel of the clip. The extra byte keeps the vector from
        // being empty, and so its data pointer usable, when the clip has no area.
        std::vector<uint8_t> ruleBytes(static_cast<size_t>(cw) * ch + 1);
        for (uint8_t& b : ruleBytes)
            b = rng.Byte();
        TransitionChannel rule{};
        rule.RuleBuffer = ruleBytes.data();
        for (uint8_t& r : rule.RuleRamp)
            r = rng.EdgyByte();

        // Worked out once for each configuration, as the bounds depend on the kind but not on the
        // family. The kind's numeric value is the index, so the three kinds must number 0 to 2.
        std::vector<uint8_t> mayChange[3];
        for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent, SpanKind::Rule}) {
            std::vector<uint8_t>& allowed = mayChange[static_cast<int>(kind)];
            allowed.resize(f.width * f.height);
            for (int i = 0; i < f.width * f.height; ++i)
                allowed[i] = MayChange(f, clip, original.dirty, kind, i % f.width, i / f.width);
        }
        for (SpanFamily family :
             {SpanFamily::Normal, SpanFamily::Smooth, SpanFamily::Add, SpanFamily::Sub})
            for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent, SpanKind::Rule}) {
                ++cases;
                // Each drawing starts from a fresh copy of the same canvas, so no result builds on
                // an earlier blend.
                Canvas reference = original;
                ComposeSprite(reference.Target(), family, kind, sprite,
                              mask ? &mask->record : nullptr, &rule, CompositorPath::Reference);
                for (CompositorPath path : packed) {
                    Canvas fast = original;
                    ComposeSprite(fast.Target(), family, kind, sprite,
                                  mask ? &mask->record : nullptr, &rule, path);
                    // Whole buffers are compared first, and pixels are walked only after a
                    // mismatch, to name the first one that differs. The assertion there leaves the
                    // function at once.
                    if (fast.pixels != reference.pixels) {
                        for (int y = 0; y < f.height; ++y)
                            for (int x = 0; x < f.width; ++x)
                                ASSERT_EQ(fast.At(x, y), reference.At(x, y))
                                    << "configuration " << n << " family " << int(family)
                                    << " kind " << int(kind) << " path " << int(path) << " at " << x
                                    << "," << y << " format " << std::hex << image->format
                                    << " opacity " << std::dec << int(sprite->Opacity);
                    }
                }
                // Checking the reference is enough: a packed result that differed from it has
                // already ended the test.
                const std::vector<uint8_t>& allowed = mayChange[static_cast<int>(kind)];
                const uint32_t* after = reinterpret_cast<const uint32_t*>(reference.pixels.data());
                const uint32_t* before = reinterpret_cast<const uint32_t*>(original.pixels.data());
                for (int i = 0; i < f.width * f.height; ++i) {
                    if (!allowed[i] && after[i] != before[i]) {
                        FAIL() << "outside the bounds at " << i % f.width << "," << i / f.width
                               << " configuration " << n;
                    }
                }
                changed += reference.pixels != original.pixels;
            }
        // The sprites made here do not own their image, so it is released separately, after the
        // sprite that refers to it.
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
    EXPECT_GE(cases, 12L * f.configurations);
    // The random cases must really draw, not just miss the canvas.
    EXPECT_GT(changed, cases / 4);
}

TEST(CompositorDifferential, PackedRoutinesMatchTheReference) {
    // Twelve routines for each configuration: over 100,000 cases on a small picture.
    ComparePaths(Field{24, 16, 16, 8400}, 0);
}

TEST(CompositorDifferential, LongRowsAcrossBatchesMatchTheReference) {
    // Rows of several hundred pixels, so the packed routines' batches join up mid-row.
    ComparePaths(Field{700, 3, 200, 120}, 0x5eed);
}

// Long runs are tested a step of 32 pixels at a time: each step's eight-pixel groups below take
// every combination of these kinds, so that each way of telling a step's groups apart is met.
TEST(CompositorDifferential, StepsOfEveryMixOfClearOpaqueAndPartialGroupsMatchTheReference) {
    // The enumerators serve as base-6 digits in the callback below, so they must count up from 0
    // without gaps and agree with Kinds.
    enum GroupKind {
        Clear,
        Opaque,
        Partial,
        OpaqueButOneClear,
        ClearButOnePartial,
        ClearAndOpaque
    };
    constexpr int Kinds = 6, GroupPixels = 8, StepGroups = 4;
    // Four groups of six kinds give 1296 steps, laid out 81 to a row. That makes the picture 2592
    // pixels wide and exactly 16 rows high, with no step left over.
    constexpr int Steps = Kinds * Kinds * Kinds * Kinds;
    constexpr int Width = 81 * StepGroups * GroupPixels, Height = Steps / 81;
    BuildRenderTables();
    Rng rng;
    Image* image = test::MakeImage(Width, Height, ImageFormatPng, [&](int x, int y) {
        const uint32_t colour = rng.Pixel() & 0x00FFFFFFu;
        if (y >= Height)
            return colour;
        int step = y * (Width / (StepGroups * GroupPixels)) + x / (StepGroups * GroupPixels);
        // Each group reads its own base-6 digit of the step number, the lowest digit first. At x =
        // 40, y = 1 the step is 81 + 1 = 82 and the group is 1; 82 / 6 = 13, and 13 % 6 = 1 means
        // Opaque.
        for (int g = x / GroupPixels % StepGroups; g > 0; --g)
            step /= Kinds;
        const int at = x % GroupPixels;
        uint32_t alpha = 0;
        switch (static_cast<GroupKind>(step % Kinds)) {
        case Clear:
            break;
        case Opaque:
            alpha = 255;
            break;
        case Partial:
            alpha = static_cast<uint32_t>(rng.Int(1, 254));
            break;
        case OpaqueButOneClear:
            // One odd pixel within the eight breaks a test that looks at only part of a group
            // before calling it opaque.
            alpha = at == 5 ? 0 : 255;
            break;
        case ClearButOnePartial:
            alpha = at == 2 ? static_cast<uint32_t>(rng.Int(1, 254)) : 0;
            break;
        case ClearAndOpaque:
            alpha = rng.Chance(50) ? 255 : 0;
            break;
        }
        return colour | alpha << 24;
    });
    ASSERT_NE(image, nullptr);
    ByteClipRect clip{0, 0, Width * 4, Height};
    Sprite* sprite = test::MakeSprite(image, &clip, 0, 0);
    ASSERT_NE(sprite, nullptr);
    Canvas original(Width, Height, 0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            original.Set(x, y, rng.Pixel());
    for (uint8_t opacity : {255, 160})
        for (SpanFamily family : {SpanFamily::Normal, SpanFamily::Add, SpanFamily::Sub}) {
            sprite->Opacity = opacity;
            const SpanKind kind = opacity == 255 ? SpanKind::Opaque : SpanKind::Translucent;
            Canvas reference = original;
            ComposeSprite(reference.Target(), family, kind, sprite, nullptr, nullptr,
                          CompositorPath::Reference);
            EXPECT_NE(reference.pixels, original.pixels);
            for (CompositorPath path : {CompositorPath::Sse2, CompositorPath::Avx2}) {
                if (!CompositorPathSupported(path))
                    continue;
                Canvas fast = original;
                ComposeSprite(fast.Target(), family, kind, sprite, nullptr, nullptr, path);
                // The buffers hold bytes, four to a pixel, so the offset is divided by 4 for the
                // message. Divide the reported pixel by Width to get its row.
                const auto differ =
                    std::mismatch(fast.pixels.begin(), fast.pixels.end(), reference.pixels.begin());
                EXPECT_EQ(differ.first, fast.pixels.end())
                    << "family " << int(family) << " kind " << int(kind) << " path " << int(path)
                    << ": first at pixel " << (differ.first - fast.pixels.begin()) / 4;
            }
        }
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// Full-width 1:1 layers, which the packed routines blend many rows at a time where the rows lie
// one after another in memory, and the layouts close to them where they must not.
TEST(CompositorDifferential, FullWidthLayersMatchTheReference) {
    struct Layout {
        const char* name;
        int imageWidth, imageHeight;
        int x, y;        // where the image is drawn
        int targetPitch; // pixels between target rows; the target is 64 x 20
        DirtyRect dirty; // inside the target
        bool swapRows;   // the image's row table has rows 5 and 6 swapped
    };
    constexpr int TargetWidth = 64, TargetHeight = 20;
    const DirtyRect all = test::MakeDirty(0, 0, TargetWidth - 1, TargetHeight - 1);
    const Layout layouts[] = {
        {"image the size of the target", 64, 20, 0, 0, 64, all, false},
        {"image taller than the target", 64, 30, 0, 0, 64, all, false},
        {"image lower down", 64, 10, 0, 5, 64, all, false},
        {"image raised above the top", 64, 20, 0, -4, 64, all, false},
        {"image wider than the target", 72, 20, -4, 0, 64, all, false},
        {"target rows apart in memory", 64, 20, 0, 0, 72, all, false},
        {"dirty rectangle short of the right edge", 64, 20, 0, 0, 64,
         test::MakeDirty(0, 0, TargetWidth - 2, TargetHeight - 1), false},
        {"dirty rectangle of a few rows", 64, 20, 0, 0, 64, test::MakeDirty(0, 3, 63, 12), false},
        {"image rows out of order", 64, 20, 0, 0, 64, all, true},
    };
    BuildRenderTables();
    Rng rng;
    for (const Layout& l : layouts) {
        Image* image = test::MakeImage(l.imageWidth, l.imageHeight, ImageFormatPng,
                                       [&](int, int) { return rng.Pixel(); });
        ASSERT_NE(image, nullptr);
        // Only the row pointers change places, not the pixels. A routine that ran from row 5
        // straight on in memory, instead of asking the table, would draw the two rows in the wrong
        // order.
        if (l.swapRows)
            std::swap(image->rows[5], image->rows[6]);
        ByteClipRect clip{0, 0, TargetWidth * 4, TargetHeight};
        Sprite* sprite = test::MakeSprite(image, &clip, l.x, l.y);
        ASSERT_NE(sprite, nullptr);
        // The canvas is as wide as the pitch, so any gap between target rows also holds random
        // pixels.
        Canvas original(l.targetPitch, TargetHeight, 0);
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < l.targetPitch; ++x)
                original.Set(x, y, rng.Pixel());
        for (SpanFamily family : {SpanFamily::Normal, SpanFamily::Smooth, SpanFamily::Add})
            for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent}) {
                sprite->Opacity = kind == SpanKind::Opaque ? 255 : 100;
                // Builds the target by hand to give it a pitch and dirty rectangle of its own. It
                // returns the whole buffer, gap columns included, so a packed path that wrote past
                // column 63 would fail the comparison.
                const auto draw = [&](CompositorPath path) {
                    Canvas canvas = original;
                    const CompositeTarget target{canvas.pixels.data(), TargetWidth, TargetHeight,
                                                 l.targetPitch * 4, &l.dirty};
                    ComposeSprite(target, family, kind, sprite, nullptr, nullptr, path);
                    return canvas.pixels;
                };
                const std::vector<uint8_t> reference = draw(CompositorPath::Reference);
                EXPECT_NE(reference, original.pixels) << l.name;
                for (CompositorPath path : {CompositorPath::Sse2, CompositorPath::Avx2}) {
                    if (CompositorPathSupported(path)) {
                        EXPECT_TRUE(draw(path) == reference)
                            << l.name << ": family " << int(family) << " kind " << int(kind)
                            << " path " << int(path);
                    }
                }
            }
        // The row table is put back as MakeImage built it before the image is destroyed.
        if (l.swapRows)
            std::swap(image->rows[5], image->rows[6]);
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
}

} // namespace
} // namespace q2
