// Sprite constructors, the transform and its span tables, path points, span copies and the blur.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "graphics/mask_composer.h"
#include "graphics/path_points.h"
#include "scenegraph/camera_record.h"
#include "tests/graphics/compositor_support.h"

namespace q2 {
namespace {

using test::MakeSolidImage;

// The record is value-initialised before InitSpriteTransform fills in its defaults, so a test
// starts from an empty span table. The caller owns the result and passes the raw pointer on.
std::unique_ptr<SpriteTransform> NewTransform(int32_t width, int32_t height) {
    auto t = std::make_unique<SpriteTransform>();
    InitSpriteTransform(width, height, t.get());
    return t;
}

struct Point16 {
    int x;
    int y;
};

// Only the first CornerCount entries are in use, so a triangle yields three points and a quad
// four.
std::vector<Point16> ScreenCorners(const SpriteTransform& t) {
    std::vector<Point16> corners;
    for (int i = 0; i < t.CornerCount; ++i)
        corners.push_back({t.ScreenX[i], t.ScreenY[i]});
    return corners;
}

MATCHER_P2(IsPoint, x, y, "") {
    return arg.x == x && arg.y == y;
}

// The non-empty rows of a span table as (row, left x, length, u start, v start, du, dv).
struct SpanLine {
    int row, left, length, u, v, du, dv;
    // All seven fields take part in the comparison, so one expected list checks the position,
    // length and texel steps of each row together.
    bool operator==(const SpanLine&) const = default;
};

// Lets the test library print a readable row when two span lists differ, in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const SpanLine& s) {
    return os << "{row " << s.row << " left " << s.left << " len " << s.length << " u " << s.u
              << " v " << s.v << " du " << s.du << " dv " << s.dv << "}";
}

// Walks the whole table and leaves out rows of length zero. The row number is stored with each
// entry, so a span that lands on the wrong row still makes the lists differ.
std::vector<SpanLine> SpanLines(const SpriteTransform& t) {
    std::vector<SpanLine> lines;
    for (int r = 0; r < SpanTableRows; ++r)
        if (t.Spans.Length[r] != 0)
            lines.push_back({r, t.Spans.Rows[r].LeftX, t.Spans.Length[r], t.Spans.UStart[r],
                             t.Spans.VStart[r], t.Spans.DU[r], t.Spans.DV[r]});
    return lines;
}

// Images whose destroy slot counts, to see which constructors destroy their image.
int g_destroyed = 0;
// Matches the image's destroy slot. It counts the call and then frees the image for real, so tests
// that install it leak nothing. Each test resets the counter just before the step it watches.
int CountingDestroy(Image** image) {
    ++g_destroyed;
    return DestroyImage(image);
}

TEST(SpriteRecord, CreateSpriteHasTheDefaults) {
    Sprite* sprite = CreateSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->Opacity, 255);
    EXPECT_EQ(sprite->BlendMode, BlendNormal);
    EXPECT_EQ(sprite->DrawOpaque, &DrawNormalOpaque);
    EXPECT_EQ(sprite->DrawTranslucent, &DrawNormalTranslucent);
    EXPECT_EQ(sprite->DrawThroughRule, &DrawNormalRule);
    EXPECT_EQ(sprite->SpriteDestroy, &DestroySprite);
    EXPECT_EQ(sprite->X, 0);
    EXPECT_EQ(sprite->Y, 0);
    // Ownership is on by default even though there is no picture yet; the constructors that take a
    // caller's image turn it off, as the next test checks.
    EXPECT_EQ(sprite->OwnsImage, 1);
    EXPECT_EQ(sprite->Picture, nullptr);
    EXPECT_EQ(sprite->Clip24, nullptr);
    EXPECT_EQ(sprite->Clip32, nullptr);
    ASSERT_NE(sprite->Transform, nullptr);
    EXPECT_EQ(sprite->Transform->CornerCount, 0);
    // Destroying clears the caller's pointer and returns 1. A second call therefore sees null and
    // returns 0 instead of freeing twice.
    EXPECT_EQ(DestroySprite(&sprite), 1);
    EXPECT_EQ(sprite, nullptr);
    EXPECT_EQ(DestroySprite(&sprite), 0);
}

TEST(SpriteRecord, OnlyOwningConstructorsDestroyTheirImage) {
    const SourcePoint a{0, 0, 0}, b{8, 0, 0}, c{8, 8, 0}, d{0, 8, 0};
    struct Case {
        const char* name;
        std::function<Sprite*(Image*)> make;
        int destroys;
    };
    const std::vector<Case> cases = {
        {"for image", [](Image* i) { return CreateSpriteForImage(i); }, 0},
        {"quad", [&](Image* i) { return CreateQuadSprite(i, a, b, c, d, 8, 8); }, 0},
        {"triangle", [&](Image* i) { return CreateTriangleSprite(i, 8, 8, a, b, d); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Image* image = MakeSolidImage(8, 8, ImageFormatBlank, 0xFF112233);
        image->destroy = CountingDestroy;
        g_destroyed = 0;
        Sprite* sprite = k.make(image);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->OwnsImage, 0);
        DestroySprite(&sprite);
        EXPECT_EQ(g_destroyed, k.destroys);
        // Reads the last pixel after the sprite is gone, to show that the caller's image is still
        // usable and is the caller's to destroy.
        EXPECT_EQ(ImagePixel(image, 7, 7), 0xFF112233u); // still there
        DestroyImage(&image);
    }
    // A blank sprite owns its image: destroying the sprite frees it (ASan reports a leak if not).
    Sprite* blank = CreateBlankSprite(10, 6, 0x123456, 255);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->OwnsImage, 1);
    // The colour argument carries no alpha; the separate opacity of 255 becomes the top byte of
    // the pixel.
    EXPECT_EQ(ImagePixel(blank->Picture, 0, 0), 0xFF123456u);
    EXPECT_EQ(blank->Transform->Width, blank->Picture->original_width);
    // The slot can be replaced only now, because CreateBlankSprite makes the image itself. The
    // single count that follows shows that the sprite goes through the image's own destroy slot.
    blank->Picture->destroy = CountingDestroy;
    g_destroyed = 0;
    DestroySprite(&blank);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(SpriteRecord, ConstructorsRefuseMissingImages) {
    EXPECT_EQ(CreateSpriteForImage(nullptr), nullptr);
    const SourcePoint p{0, 0, 0};
    EXPECT_EQ(CreateQuadSprite(nullptr, p, p, p, p, 4, 4), nullptr);
    EXPECT_EQ(CreateTriangleSprite(nullptr, 4, 4, p, p, p), nullptr);
    EXPECT_EQ(CreateBlankSprite(0, 10, 0, 255), nullptr);
    EXPECT_EQ(CreateSpriteFromFile(nullptr), nullptr);
    EXPECT_EQ(CreateSpriteFromFile("file:/nonexistent/q2-no-such-picture.png"), nullptr);
}

// The four source points select the top-right quarter of the image as U and V, while the drawn
// size alone sets the corners: 32 by 32 gives 16 either side of the centre. Corner y grows upward,
// so corner 2, at the bottom, is at -16.
TEST(SpriteRecord, QuadSpriteTakesTheSourceCorners) {
    Image* image = MakeSolidImage(64, 64, ImageFormatBlank, 0);
    Sprite* sprite =
        CreateQuadSprite(image, {32, 0, 9}, {63, 0, 9}, {63, 31, 9}, {32, 31, 9}, 32, 32);
    ASSERT_NE(sprite, nullptr);
    const SpriteTransform& t = *sprite->Transform;
    EXPECT_EQ(t.CornerCount, 4);
    EXPECT_EQ(std::vector<int>(t.U, t.U + 4), (std::vector<int>{32, 63, 63, 32}));
    EXPECT_EQ(std::vector<int>(t.V, t.V + 4), (std::vector<int>{0, 0, 31, 31}));
    EXPECT_EQ(t.Corners[0][0], -16);
    EXPECT_EQ(t.Corners[2][1], -16);
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// The corners are chosen by which source points share an x or a y. In case A, p0 shares y with p1
// and x with p2, so the right angle is at the top left. Points that fit none of the four patterns
// get the same corners as D. Half sizes use integer division, so 7 and 9 become 3 and 4.
TEST(SpriteRecord, TriangleCornersFollowTheRightAngle) {
    struct Case {
        const char* rule;
        SourcePoint p0, p1, p2;
        double corners[3][2];
    };
    // Width 7 and height 9: w = 3, h = 4.
    const Case cases[] = {
        {"A", {0, 0, 0}, {7, 0, 0}, {0, 9, 0}, {{-3, 4}, {3, 4}, {-3, -4}}},
        {"B", {7, 0, 0}, {7, 9, 0}, {0, 9, 0}, {{3, 4}, {3, -4}, {-3, -4}}},
        {"C", {0, 0, 0}, {7, 9, 0}, {0, 9, 0}, {{-3, 4}, {3, -4}, {-3, -4}}},
        {"D", {0, 0, 0}, {7, 0, 0}, {7, 9, 0}, {{-3, 4}, {3, 4}, {3, -4}}},
        {"none", {1, 2, 0}, {5, 3, 0}, {6, 8, 0}, {{-3, 4}, {3, 4}, {3, -4}}},
    };
    Image* image = MakeSolidImage(16, 16, ImageFormatBlank, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        Sprite* sprite = CreateTriangleSprite(image, 7, 9, k.p0, k.p1, k.p2);
        ASSERT_NE(sprite, nullptr);
        const SpriteTransform& t = *sprite->Transform;
        EXPECT_EQ(t.CornerCount, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.Corners[i][0], k.corners[i][0]) << "corner " << i;
            EXPECT_EQ(t.Corners[i][1], k.corners[i][1]) << "corner " << i;
        }
        // Whatever pattern was picked, the texel coordinates are the source points unchanged: in
        // the last case U[1] is 5 and V[2] is 8.
        EXPECT_EQ(t.U[1], k.p1.x);
        EXPECT_EQ(t.V[2], k.p2.y);
        DestroySprite(&sprite);
    }
    DestroyImage(&image);
}

// Halves are truncated, so a width of 65 puts the corners at -32 and 32, only 64 apart. U and V
// run to the last texel, width - 1 and height - 1, and not to the size itself.
TEST(SpriteTransformDefaults, InitGivesTheDefaultQuad) {
    auto t = NewTransform(65, 33);
    EXPECT_EQ(t->CornerCount, 4);
    EXPECT_EQ(t->Width, 65);
    EXPECT_EQ(t->Corners[0][0], -32);
    EXPECT_EQ(t->Corners[0][1], 16);
    EXPECT_EQ(t->Corners[2][0], 32);
    EXPECT_EQ(t->Corners[2][1], -16);
    EXPECT_EQ(std::vector<int>(t->U, t->U + 4), (std::vector<int>{0, 64, 64, 0}));
    EXPECT_EQ(std::vector<int>(t->V, t->V + 4), (std::vector<int>{0, 0, 32, 32}));
    EXPECT_EQ(t->Scales[0], 1000);
    EXPECT_EQ(t->Depth, 1000);
    EXPECT_EQ(t->AnchorX, 32);
    EXPECT_EQ(t->AnchorY, 16);
    EXPECT_EQ(t->Reserved1, 1000);
}

TEST(SpriteProjection, DefaultQuadOf64By32) {
    auto t = NewTransform(64, 32);
    ProjectSprite(t.get(), nullptr, 600, 100, 50);
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(100, 50), IsPoint(164, 50),
                                                        IsPoint(164, 82), IsPoint(100, 82)));
    std::vector<SpanLine> expected;
    // The bottom edge counts as a row of its own, so 32 texel rows cover 33 screen rows, 50 to 82.
    // v stops at 31, and rows 81 and 82 both show the last texel row. Texel values are 16.16 fixed
    // point, so 0x10000 is one texel for each pixel.
    for (int r = 50; r <= 82; ++r)
        expected.push_back({r, 100, 64, 0, std::min(r - 50, 31) << 16, 0x10000, 0});
    EXPECT_EQ(SpanLines(*t), expected);
    // The rows just above and below the picture must hold the empty markers, or old edges would be
    // taken for spans.
    EXPECT_EQ(t->Spans.Rows[49].LeftX, SpanRowEmptyLeft);
    EXPECT_EQ(t->Spans.Rows[83].RightX, SpanRowEmptyRight);
}

// The anchor (32, 16) lies at screen (132, 66) and stays there. The half sizes shrink from 32 and
// 16 to 16 and 8, which gives columns 116 to 148 and rows 58 to 74.
TEST(SpriteProjection, HalfScaleShrinksAroundTheAnchor) {
    auto t = NewTransform(64, 32);
    t->Scales[0] = t->Scales[1] = 500;
    ProjectSprite(t.get(), nullptr, 600, 100, 50);
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(116, 58), IsPoint(148, 58),
                                                        IsPoint(148, 74), IsPoint(116, 74)));
}

TEST(SpriteProjection, RowsAsLongAsThePictureStepByWholeTexels) {
    // 64 wide: u runs 0..63 over 64 pixels, 0xFC00 by division, then exactly 1.0.
    auto even = NewTransform(64, 8);
    ProjectSprite(even.get(), nullptr, 600, 0, 0);
    EXPECT_EQ(even->Spans.DU[3], 0x10000);
    EXPECT_EQ(even->Spans.Length[3], 64);
    // 65 wide: the quad spans 64 pixels, u 0..64 divides to exactly 1.0 and column 64 is never
    // reached.
    auto odd = NewTransform(65, 8);
    ProjectSprite(odd.get(), nullptr, 600, 100, 50);
    std::vector<SpanLine> expected;
    // Height 8 gives nine rows, 50 to 58, and v is held at 7 on the last two.
    for (int r = 50; r <= 58; ++r)
        expected.push_back({r, 100, 64, 0, std::min(r - 50, 7) << 16, 0x10000, 0});
    EXPECT_EQ(SpanLines(*odd), expected);
}

TEST(SpriteProjection, QuarterTurnExchangesWidthAndHeightClockwise) {
    auto t = NewTransform(64, 32);
    t->Angles[2] = 90;
    ProjectSprite(t.get(), nullptr, 600, 100, 50);
    // About the anchor (132, 66) the picture stands 64 rows tall and 32 pixels wide, its top-left
    // corner at the top-right. cos 90 is 6e-17, not 0: corner 0's x comes out as 16 - 2e-15 and
    // truncates to 15, so that corner and the top row lie one pixel left of the box's edge.
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(147, 34), IsPoint(148, 98),
                                                        IsPoint(117, 98), IsPoint(116, 34)));
    // Along a screen row v falls from 31 to 0; down the screen u grows by 63/64 a row (the
    // picture's left and right edges run over 64 rows); the bottom row is the picture's right
    // edge, from the horizontal screen edge.
    std::vector<SpanLine> expected;
    // Row 97 reaches only u = 63 * 63/64, about 62.02, which is why the bottom row, with exactly
    // 63, has to be listed apart.
    for (int r = 34; r <= 97; ++r)
        expected.push_back({r, 116, 31, (r - 34) * 0xFC00, 31 << 16, 0, -0x10000});
    expected.push_back({98, 117, 31, 63 << 16, 31 << 16, 0, -0x10000});
    EXPECT_EQ(SpanLines(*t), expected);
}

// Tilted by 90 degrees, the top and bottom edges fall on the same screen row. The scan must give
// no span there, not one with meaningless texel steps.
TEST(SpriteProjection, PictureCollapsedOntoOneRowDrawsNothing) {
    auto t = NewTransform(64, 32);
    t->Angles[0] = 90;
    ProjectSprite(t.get(), nullptr, 600, 100, 50);
    EXPECT_TRUE(SpanLines(*t).empty());
}

TEST(SpriteProjection, RowCountLimitsClearingAndScanning) {
    auto t = NewTransform(64, 64);
    ProjectSprite(t.get(), nullptr, 600, 0, 0);
    // This projection is limited to rows 0 to 29, so what the first one left further down is still
    // in the table. A caller has to pass a row count that covers the rows it will draw.
    ProjectSprite(t.get(), nullptr, 30, 200, 0);
    EXPECT_EQ(t->Spans.Rows[10].LeftX, 200);
    EXPECT_EQ(t->Spans.Rows[29].LeftX, 200);
    // Rows from 30 on keep the first projection.
    EXPECT_EQ(t->Spans.Rows[30].LeftX, 0);
    EXPECT_EQ(t->Spans.Rows[64].LeftX, 0);
}

// A table built again and again over one transform (rows cleared only where a span was or now
// is) equals a table built once from zeros, row for row, over a walk of moves, turns, zooms,
// tilts, flat pictures and places past every edge of the screen.
TEST(SpriteProjection, ATableBuiltAgainEqualsOneBuiltFresh) {
    auto reused = NewTransform(64, 48);
    uint32_t seed = 12345;
    const auto next = [&seed](int n) {
        // A linear congruential step that relies on unsigned wrap-around. The low eight bits are
        // dropped because they repeat with short periods, and n must be positive.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const int width = 1 + next(300), height = 1 + next(300);
        // x runs from -300 to 1099 and y from -400 to 999, so pictures up to 300 across before
        // scaling also land wholly above or below the 600 rows of the table.
        const int x = next(1400) - 300, y = next(1400) - 400;
        const int turn = next(4) == 0 ? 0 : next(360);
        // One step in eight lies flat at 90 degrees, which leaves no spans. Of the rest, a third
        // tilt by 0 to 59 degrees and the others do not tilt.
        const int tilt = next(8) == 0 ? 90 : next(3) == 0 ? next(60) : 0;
        const int scaleX = 200 + next(2000), scaleY = 200 + next(2000);
        auto fresh = NewTransform(width, height);
        for (SpriteTransform* t : {reused.get(), fresh.get()}) {
            // Both transforms get identical settings, so a difference can come only from what
            // earlier steps left behind in the reused one.
            InitSpriteTransform(width, height, t);
            t->Angles[2] = turn;
            t->Angles[0] = tilt;
            t->Scales[0] = scaleX;
            t->Scales[1] = scaleY;
        }
        ProjectSprite(reused.get(), nullptr, SpanTableRows, x, y);
        ProjectSprite(fresh.get(), nullptr, SpanTableRows, x, y);
        const SpanTable& a = reused->Spans;
        const SpanTable& b = fresh->Spans;
        int differing = 0;
        for (int r = 0; r < SpanTableRows; ++r) {
            // Emptiness is judged by the edges and not by Length, and it must agree between the
            // two tables before any other field counts.
            const bool emptyA = a.Rows[r].RightX <= a.Rows[r].LeftX;
            const bool emptyB = b.Rows[r].RightX <= b.Rows[r].LeftX;
            // An empty row draws nothing whatever its other fields hold.
            const bool same =
                emptyA == emptyB &&
                (emptyA ||
                 (a.Length[r] == b.Length[r] && a.UStart[r] == b.UStart[r] &&
                  a.VStart[r] == b.VStart[r] && a.DU[r] == b.DU[r] && a.DV[r] == b.DV[r] &&
                  a.Rows[r].LeftX == b.Rows[r].LeftX && a.Rows[r].RightX == b.Rows[r].RightX &&
                  a.Rows[r].LeftU == b.Rows[r].LeftU && a.Rows[r].LeftV == b.Rows[r].LeftV));
            // Rows are tallied and asserted once for each step, which spares 1.8 million separate
            // assertions over the 3000 steps.
            differing += same ? 0 : 1;
        }
        ASSERT_EQ(differing, 0) << width << "x" << height << " at " << x << "," << y;
    }
}

TEST(SpriteProjection, RowCountsBeyondTheTableAreClamped) {
    // ASan reports any write past the transform; the table has 600 rows whatever is asked.
    auto t = NewTransform(64, 2000);
    // The picture is 2000 rows high and starts 100 rows above the screen, so it covers the table
    // down to row 599, the last one a clamped row count may write.
    ProjectSprite(t.get(), nullptr, 100000, 0, -100);
    EXPECT_EQ(t->Spans.Rows[599].LeftX, 0);
    EXPECT_EQ(t->Spans.Length[599], 64);
    // A negative count means no rows at all, so row 599 keeps the span from the call before.
    ProjectSprite(t.get(), nullptr, -5, 0, 0);
    EXPECT_EQ(t->Spans.Rows[599].LeftX, 0); // nothing cleared or scanned
}

TEST(SpriteProjection, TriangleScansItsThreeEdges) {
    Image* image = MakeSolidImage(64, 64, ImageFormatBlank, 0);
    Sprite* sprite = CreateTriangleSprite(image, 64, 64, {0, 0, 0}, {64, 0, 0}, {0, 64, 0});
    ProjectSprite(sprite->Transform, nullptr, 600, 100, 50);
    // Rule A: the upper-left half of the box, each row one pixel shorter, texel by texel.
    std::vector<SpanLine> expected;
    // The row length falls from 64 at row 50 to 1 at row 113. Row 114, the lowest point, has
    // length 0, so SpanLines leaves it out.
    for (int r = 50; r <= 113; ++r)
        expected.push_back({r, 100, 114 - r, 0, (r - 50) << 16, 0x10000, 0});
    EXPECT_EQ(SpanLines(*sprite->Transform), expected);
    DestroySprite(&sprite);
    DestroyImage(&image);
}

// With this camera, depth 0 keeps natural size and depth 500 doubles it, as 1000 / (1000 - 500) =
// 2. Distances from the screen centre (400, 300) grow too: the anchor at (132, 66) is (-268, -234)
// away, doubles to (-536, -468) and lands at (-136, -168). Half sizes of 64 and 32 around that
// give the corners below.
TEST(SpriteProjection, CameraPerspectiveAboutTheScreenCentre) {
    const CameraRecord camera{nullptr, 0, 0, 0, 1000, 0, 0, 1000, 0, 0, 0};
    auto plain = NewTransform(64, 32);
    ProjectSprite(plain.get(), nullptr, 600, 100, 50);
    auto t = NewTransform(64, 32);
    t->Depth = 0;
    ProjectSprite(t.get(), &camera, 600, 100, 50);
    EXPECT_EQ(ScreenCorners(*t).size(), 4u);
    EXPECT_EQ(SpanLines(*t), SpanLines(*plain));

    t->Depth = 500;
    ProjectSprite(t.get(), &camera, 600, 100, 50);
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(-200, -200), IsPoint(-72, -200),
                                                        IsPoint(-72, -136), IsPoint(-200, -136)));
    // The sprite's anchor now falls exactly on the screen centre, so the picture grows in place
    // and all of it stays in view.
    ProjectSprite(t.get(), &camera, 600, 368, 284);
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(336, 268), IsPoint(464, 268),
                                                        IsPoint(464, 332), IsPoint(336, 332)));
    // Twice the size: 128 pixels for 64 texels, 64 rows for 32; the side edges no longer match
    // the texel rows, so v steps by 31/64.
    std::vector<SpanLine> expected;
    // u steps by 63/128, which is 0x7E00, and v by 31/64, which is 0x7C00. The last row takes its
    // v from the bottom edge, exactly 31, and not from the stepped value.
    for (int r = 268; r <= 332; ++r)
        expected.push_back({r, 336, 128, 0, r < 332 ? (r - 268) * 0x7C00 : 31 << 16, 0x7E00, 0});
    EXPECT_EQ(SpanLines(*t), expected);
}

TEST(SpriteProjection, CornerAtTheEyeStaysFinite) {
    const CameraRecord camera{nullptr, 0, 0, 0, 1000, 0, 0, 1000, 0, 0, 0};
    auto t = NewTransform(64, 32);
    t->Depth = 1000; // Z = 0 for every corner
    ProjectSprite(t.get(), &camera, 600, 100, 50);
    for (int i = 0; i < 4; ++i) {
        // The screen corners must stay within signed 16 bits even though the perspective division
        // has nothing to divide by here.
        EXPECT_GE(t->ScreenX[i], -32768);
        EXPECT_LE(t->ScreenX[i], 32767);
    }
    // Far off-screen corners saturate instead of wrapping back into view.
    auto huge = NewTransform(64, 32);
    // Two million times natural size puts the corners about 64 million pixels out, far past what
    // 16 bits can hold.
    huge->Scales[0] = huge->Scales[1] = 2000000000;
    ProjectSprite(huge.get(), nullptr, 600, 100, 50);
    EXPECT_EQ(huge->ScreenX[0], -32768);
    EXPECT_EQ(huge->ScreenX[1], 32767);
}

// A word may name an edge or the middle, or give a number of pixels. Other text counts as 0, as
// "word" shows, while a number outside the picture leaves that axis alone: "150" on a width of 100
// keeps 50. A null or sixteen-character word makes the call return 0 and moves neither axis, even
// when the other word is valid.
TEST(SpriteAnchor, WordsMoveTheAnchorAndCorners) {
    struct Case {
        const char* x;
        const char* y;
        int result;
        double anchorX, anchorY;
        // Corners are measured from the anchor with y upward. For "30" and "10" on 100 by 40, x
        // runs from -30 to 70 and y from 10 down to -30.
        double cornersX[4], cornersY[4];
    };
    // Starting from the default quad of 100 x 40: anchor (50, 20).
    const Case cases[] = {
        {"right", "bottom", 1, 100, 40, {-100, 0, 0, -100}, {40, 40, 0, 0}},
        {"left", "top", 1, 0, 0, {0, 100, 100, 0}, {0, 0, -40, -40}},
        {"leftmost", "topside", 1, 0, 0, {0, 100, 100, 0}, {0, 0, -40, -40}},
        {"center", "middle", 1, 50, 20, {-50, 50, 50, -50}, {20, 20, -20, -20}},
        {"30", "10", 1, 30, 10, {-30, 70, 70, -30}, {10, 10, -30, -30}},
        {"word", "top", 1, 0, 0, {0, 100, 100, 0}, {0, 0, -40, -40}},
        {"150", "bottom", 1, 50, 40, {-50, 50, 50, -50}, {40, 40, 0, 0}},
        {"-1", "41", 1, 50, 20, {-50, 50, 50, -50}, {20, 20, -20, -20}},
        {"left", "sixteen-chars-xx", 0, 50, 20, {-50, 50, 50, -50}, {20, 20, -20, -20}},
        {nullptr, "top", 0, 50, 20, {-50, 50, 50, -50}, {20, 20, -20, -20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.x ? k.x : "(none)") << " " << k.y);
        auto t = NewTransform(100, 40);
        EXPECT_EQ(SetSpriteAnchor(k.x, k.y, 100, 40, t.get()), k.result);
        EXPECT_EQ(t->AnchorX, k.anchorX);
        EXPECT_EQ(t->AnchorY, k.anchorY);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t->Corners[i][0], k.cornersX[i]) << i;
            EXPECT_EQ(t->Corners[i][1], k.cornersY[i]) << i;
        }
    }
}

// The anchor is added to the position and taken off the corners, so the two cancel while nothing
// is turned or scaled: 10 + 100 - 100 puts the left edge back at 10.
TEST(SpriteAnchor, UnturnedPictureKeepsItsPlace) {
    auto t = NewTransform(100, 40);
    SetSpriteAnchor("right", "bottom", 100, 40, t.get());
    ProjectSprite(t.get(), nullptr, 600, 10, 20);
    EXPECT_THAT(ScreenCorners(*t), testing::ElementsAre(IsPoint(10, 20), IsPoint(110, 20),
                                                        IsPoint(110, 60), IsPoint(10, 60)));
}

TEST(SpriteTransformMath, FixedMulUses64BitProducts) {
    EXPECT_EQ(FixedMul(0x10000, 0x10000), 0x10000);
    // 32767 times 2 is 65534, too large for a signed 16.16 value. The full product is formed first
    // and its shifted result then keeps the low 32 bits, which reads as a negative number.
    EXPECT_EQ(FixedMul(0x7FFF0000, 0x20000), static_cast<int32_t>(0xFFFE0000u));
    EXPECT_EQ(FixedMul(-0x18000, 0x10000), -0x18000);
    EXPECT_EQ(FixedMul(-1, 1), -1); // arithmetic shift rounds down
}

TEST(SpriteTransformMath, RotationMatrixTurnsClockwiseOnScreen) {
    Matrix4 m;
    BuildRotationMatrix(0, 0, 90, m);
    // (1, 0) in y-up space goes to (0, -1): downward on the screen, a clockwise turn.
    EXPECT_NEAR(m[0][0], 0, 1e-12);
    EXPECT_NEAR(m[0][1], -1, 1e-12);
    Matrix4 a, b;
    BuildRotationMatrix(10, 20, 30, a);
    BuildRotationMatrix(0, 0, 0, b);
    // The output is also the second operand, so the product must not overwrite entries that are
    // still to be read. As b starts as the identity, the result has to equal a.
    MultiplyMatrix4(a, b, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_DOUBLE_EQ(a[i][j], b[i][j]);
}

// The buffer is filled with a marker value, and written() collects points up to the first one
// still wholly marked. This shows both the points and how many were stored, so the buffer must be
// marked afresh before a shorter line.
TEST(PathPoints, LinesStepOnePointAlongTheirLongestAxis) {
    std::vector<SourcePoint> points(16, SourcePoint{-32768, -32768, -32768});
    auto written = [&]() {
        std::vector<std::array<int, 3>> out;
        for (const SourcePoint& p : points) {
            if (p.x == -32768 && p.y == -32768 && p.z == -32768)
                break;
            out.push_back({p.x, p.y, p.z});
        }
        return out;
    };
    // Ten points for a longest distance of 10: the start is stored and the end (10, 5, 0) is not.
    // y advances by a half each time and halves round up, so x = 1 gives 1 and x = 3 gives 2.
    LinePoints3D(points.data(), 0, 0, 0, 10, 5, 0);
    EXPECT_EQ(written(), (std::vector<std::array<int, 3>>{{0, 0, 0},
                                                          {1, 1, 0},
                                                          {2, 1, 0},
                                                          {3, 2, 0},
                                                          {4, 2, 0},
                                                          {5, 3, 0},
                                                          {6, 3, 0},
                                                          {7, 4, 0},
                                                          {8, 4, 0},
                                                          {9, 5, 0}}));
    std::fill(points.begin(), points.end(), SourcePoint{-32768, -32768, -32768});
    // Equal ends have a longest distance of 0, so no point is stored, not even the start.
    LinePoints3D(points.data(), 5, 5, 5, 5, 5, 5);
    EXPECT_TRUE(written().empty());
    LinePoints3D(points.data(), 0, 0, 0, 0, 0, -3);
    EXPECT_EQ(written(), (std::vector<std::array<int, 3>>{{0, 0, 0}, {0, 0, -1}, {0, 0, -2}}));
    std::fill(points.begin(), points.end(), SourcePoint{-32768, -32768, -32768});
    LinePoints3D(points.data(), 0, 0, 0, -4, 4, 2); // x wins the tie with y
    EXPECT_EQ(written(),
              (std::vector<std::array<int, 3>>{{0, 0, 0}, {-1, 1, 1}, {-2, 2, 1}, {-3, 3, 2}}));
    LinePoints3D(nullptr, 0, 0, 0, 3, 3, 3); // nothing to write into
}

TEST(PathPoints, BezierExample) {
    std::vector<SourcePoint> points(5, SourcePoint{7, 7, 99});
    // Four points at t = 0, 1/4, 1/2 and 3/4, with the fractions cut off. At t = 1/4, x is 14.06 +
    // 1.56 = 15.6, stored as 15, and y is 42.19 + 14.06 = 56.25, stored as 56. The end point at t
    // = 1 is not written, so points[4] keeps its 7.
    BezierPoints(points.data(), 0, 0, 0, 100, 100, 100, 100, 0, 4);
    const int expected[4][2] = {{0, 0}, {15, 56}, {50, 75}, {84, 56}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].x, expected[i][0]) << i;
        EXPECT_EQ(points[i].y, expected[i][1]) << i;
        EXPECT_EQ(points[i].z, 99); // third value untouched
    }
    EXPECT_EQ(points[4].x, 7);
    // A count of 0 must write nothing, so the first point still holds the 0 from the earlier
    // curve.
    BezierPoints(points.data(), 1, 1, 1, 1, 1, 1, 1, 1, 0);
    EXPECT_EQ(points[0].x, 0);
}

TEST(PathPoints, CircleExamples) {
    std::vector<SourcePoint> points(8 * 400, SourcePoint{0, 0, 5});
    ASSERT_EQ(CirclePoints(10, points.data()), 32);
    // Size 10 gives radius 4, and i climbs from 0 while y shrinks until they meet. The eight
    // octants are stored one after another with four points each, so the last one starts at index
    // 28.
    const int octant[4][2] = {{0, 4}, {1, 4}, {2, 3}, {3, 3}}; // (i, y)
    const int cx = 399, cy = 4;
    for (int k = 0; k < 4; ++k) {
        const int i = octant[k][0], y = octant[k][1];
        EXPECT_EQ(points[k].x, cx - y);
        EXPECT_EQ(points[k].y, cy + i);
        EXPECT_EQ(points[4 + k].x, cx - i); // octant 2
        EXPECT_EQ(points[4 + k].y, cy + y);
        EXPECT_EQ(points[28 + k].x, cx - y); // octant 8
        EXPECT_EQ(points[28 + k].y, cy - i);
    }
    EXPECT_EQ(points[0].x, 395);
    EXPECT_EQ(points[0].z, 5);

    const int count = CirclePoints(1000, points.data());
    // The radius is held at 399, so x does not go below 0, while the centre row 499 still follows
    // from the size asked for.
    EXPECT_EQ(points[0].x, 399 - 399);
    EXPECT_EQ(points[0].y, 499);
    EXPECT_EQ(count % 8, 0);

    // Radius 0 still stores one point for each octant, all eight on the centre.
    ASSERT_EQ(CirclePoints(1, points.data()), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(points[k].x, 399);
        EXPECT_EQ(points[k].y, 0);
    }
    EXPECT_EQ(CirclePoints(0, points.data()), 0);
}

TEST(SpanCopy, SpansStartingLeftOfTheImageCopyFromColumnZero) {
    Image* source = test::MakeImage(16, 4, ImageFormatBlank,
                                    [](int x, int y) { return test::Bgra(x, y, 7, 255); });
    Sprite* sprite = CreateSpriteForImage(source);
    // At x = -3 the first three texels fall left of the image, so column 0 must show texel 3.
    // Thirteen texels remain for ten columns, and each destination pixel is therefore written.
    ProjectSprite(sprite->Transform, nullptr, 4, -3, 0);
    // The one extra element acts as a guard behind the last row.
    std::vector<uint32_t> destination(10 * 4 + 1, 0xDEADBEEF);
    CopySpriteIntoImage(4, reinterpret_cast<uint8_t*>(destination.data()), 10, sprite);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(destination[y * 10 + x], test::Bgra(x + 3, y, 7, 255)) << x << "," << y;
    EXPECT_EQ(destination[40], 0xDEADBEEF); // nothing past the last row
    DestroySprite(&sprite);
    DestroyImage(&source);
}

TEST(BoxBlur, InPlaceBlurOfOneBrightPixel) {
    std::vector<uint8_t> pixels(5 * 5 * 4, 0);
    std::fill_n(&pixels[(2 * 5 + 2) * 4], 4, 255);
    ASSERT_EQ(BoxBlur3x3(pixels.data(), 5, 5), 1);
    // The blur reads pixels it has already replaced, going row by row from the top left. Pixel (1,
    // 1) is 255 / 9 = 28; (2, 1) then sees that 28 and gets 283 / 9 = 31. At an edge only the
    // pixels that exist are averaged: (4, 1) is 31 / 6 = 5, and the bottom-left corner is (6 + 9)
    // / 4 = 3. Blurring from a copy would give different numbers.
    const int expected[5][5] = {
        {0, 0, 0, 0, 0}, {0, 28, 31, 31, 5}, {4, 35, 42, 12, 8}, {6, 9, 10, 8, 4}, {3, 4, 5, 4, 4}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(pixels[(y * 5 + x) * 4 + b], expected[y][x]) << x << "," << y;
}

TEST(BoxBlur, RefusesSmallOrMissingPictures) {
    std::vector<uint8_t> pixels(4 * 8 * 4, 0);
    // One bright byte makes an unwanted blur visible, since blurring all zeros would change
    // nothing.
    pixels[20] = 255;
    const std::vector<uint8_t> before = pixels;
    // Four pixels in either direction are too few, though the 5 by 5 picture above is accepted.
    // Refusal returns 0 and leaves the bytes as they were.
    EXPECT_EQ(BoxBlur3x3(pixels.data(), 4, 8), 0);
    EXPECT_EQ(BoxBlur3x3(pixels.data(), 8, 4), 0);
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(BoxBlur3x3(nullptr, 8, 8), 0);
}

} // namespace
} // namespace q2
