// What each effect does to its node: block sizes, amplitudes, ring tables, drops and streaks,
// filter colours and rectangles, split cells and turn-over tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "core/system_settings.h"
#include "graphics/path_points.h"
#include "tests/graphics/effects_support.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

using test::BackBufferStandIn;
using test::Bgra;
using test::EffectHooksForTests;
using test::EffectRequest;
using test::GivePicture;
using test::MakeDirty;
using test::RunFrames;
using test::TestNode;

class EffectKinds : public ::testing::Test {
  protected:
    EffectHooksForTests hooks;
    BackBufferStandIn screen{0};
};

// A block is a tenth of the shorter side, scaled by value / 1000 and rounded down. For 800x600 at
// 500 that is 600 / 10 x 0.5 = 30; at 10 it is 0.6, which becomes 0; for 100x30 at 999 it is
// 2.997, which becomes 2. Swapping width and height changes nothing.
TEST_F(EffectKinds, MosaicBlockSizesFollowTheShorterSide) {
    const struct {
        int32_t width, height, value, block;
    } cases[] = {{800, 600, 1000, 60}, {800, 600, 10, 0},    {800, 600, 500, 30},
                 {64, 48, 1000, 4},    {600, 800, 1000, 60}, {100, 30, 999, 2}};
    for (const auto& c : cases) {
        TestNode node;
        GivePicture(node.get(), c.width, c.height);
        NodeRequest request = EffectRequest("Mosaic", c.value, c.value, 1000);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        auto* s = static_cast<MosaicState*>(node->EffectState);
        EXPECT_EQ(s->StartBlock, c.block) << c.width << "x" << c.height << " " << c.value;
        // BlockSize already holds the start value although no update has run, because starting the
        // effect sets it.
        EXPECT_EQ(s->BlockSize, c.block);
    }
}

// 800 is 13 x 60 + 20, so thirteen whole blocks end at column 779 and the remaining 20 columns are
// too narrow for another. The height of 600 divides evenly into ten blocks, so no rows are left
// over at the bottom.
TEST_F(EffectKinds, AMosaicOf60PixelBlocksLeavesTheRightmost20ColumnsOfAn800WidePicture) {
    TestNode node;
    Sprite* sprite = GivePicture(node.get(), 800, 600);
    NodeRequest request = EffectRequest("Mosaic", 1000, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<MosaicState*>(node->EffectState);
    // After the start the sprite shows the effect's drawn picture, while the untouched pixels stay
    // reachable through Original.
    const Image* work = sprite->Picture;
    // These rows are the first one, both sides of the first block boundary and the last one.
    for (int y : {0, 59, 60, 599})
        for (int x = 780; x < 800; ++x)
            ASSERT_EQ(ImagePixel(work, x, y), test::PatternPixel(x, y)) << x << "," << y;
    // Column 779 belongs to the last whole block (720..779): one colour over the block.
    EXPECT_EQ(ImagePixel(work, 779, 0), ImagePixel(work, 720, 59));
    // The blocks must differ from the source here, otherwise the equal colours checked above could
    // come from a mosaic that drew nothing.
    EXPECT_NE(ImagePixel(work, 779, 0), test::PatternPixel(779, 0));
    EXPECT_EQ(ImagePixel(s->Original, 779, 0), test::PatternPixel(779, 0));
}

// The shorter side of 600 at value 10 gives a block of 0.6 pixels, rounded down to 0. The start
// still succeeds, so the update has to cope with a zero block size rather than rely on the start
// to refuse it.
TEST_F(EffectKinds, AMosaicWhoseBlockIsZeroDrawsNothingAndWaits) {
    TestNode node;
    Sprite* sprite = GivePicture(node.get(), 800, 600);
    NodeRequest request = EffectRequest("Mosaic", 10, 10, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(node->EffectUpdate(node.get()), SlotResultEffectWaiting);
    // Steps of 37 rows and 41 columns sample the whole picture without comparing all 480000
    // pixels.
    for (int y = 0; y < 600; y += 37)
        for (int x = 0; x < 800; x += 41)
            ASSERT_EQ(ImagePixel(sprite->Picture, x, y), test::PatternPixel(x, y));
}

// The end amplitude is half the sprite's width at value 1000: 640 / 2 = 320. Reaching it stops the
// change of amplitude but not the motion, so the update routine has to stay installed.
TEST_F(EffectKinds, LowWaveEndsAtAmplitude320OnA640WideSpriteAndKeepsWaving) {
    TestNode node;
    GivePicture(node.get(), 640, 100, 80, 100);
    NodeRequest request = EffectRequest("LowWave", 0, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    // A length of 1000 takes 60 frames, so 70 frames run well past the end of the amplitude
    // change.
    RunFrames(node.get(), 70);
    auto* s = static_cast<WaveState*>(node->EffectState);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->EndAmplitude, 320);
    EXPECT_EQ(s->Amplitude, 320);
    // Running drops to 0 when the amplitude has arrived, yet the update routine stays the same.
    // Running therefore can't be used to tell whether the wave still moves.
    EXPECT_EQ(s->Running, 0);
    EXPECT_EQ(node->EffectUpdate, UpdateWaveEffect);
    const int32_t phase = s->Phase[0];
    RunFrames(node.get(), 6);
    EXPECT_GT(s->Phase[0], phase) << "the wave goes on at its end amplitude";
    // Every drawn row of the sprite is shifted by sin(phase) x 320, at most 320 pixels.
    const SpriteTransform* t = node->Sprite->Transform;
    // Shift is indexed by screen row. The sprite stands at y 100 and is 100 rows high, so its
    // entries are 100 to 199.
    for (int r = 100; r < 200; ++r)
        EXPECT_LE(std::abs(s->Shift[r]), 320) << r;
    // The sprite's left edge is at x 80, so the largest shift to the left puts a row's start at 80
    // - 320 = -240. Spans may thus begin left of the screen.
    EXPECT_GE(t->Spans.Rows[100].LeftX, 80 - 320);
}

// A wave on a sprite with opacity 0 must hold its place in time: the update reports 1 but leaves
// the effect's clock alone, so the wave resumes from where it was and doesn't jump ahead.
TEST_F(EffectKinds, AHiddenSpriteUnderAWaveIsNotStepped) {
    TestNode node;
    Sprite* sprite = GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("HighWave", 0, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<WaveState*>(node->EffectState);
    const uint32_t clock = s->Timing.ClockPosition;
    sprite->Opacity = 0;
    EXPECT_EQ(node->EffectUpdate(node.get()), 1);
    EXPECT_EQ(s->Timing.ClockPosition, clock);
}

// Starting a ripple on a node that already has one keeps the same state object, distance and
// direction tables and work image, and resets the amplitude and phase. The pointers are saved
// before the second start so that any new allocation would show.
TEST_F(EffectKinds, ASecondRippleRestartsWithoutNewTables) {
    TestNode node;
    GivePicture(node.get(), 800, 40);
    NodeRequest first = EffectRequest("Ripple", 0, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &first), 1);
    auto* s = static_cast<RippleState*>(node->EffectState);
    EXPECT_EQ(s->WaveFactor, 6);
    // The end amplitude comes from the shorter side here: 40 / 2 = 20 at value 1000, which is why
    // the second start at 500 gives 10.
    EXPECT_EQ(s->EndAmplitude, 20);
    const float* distance = s->Distance;
    const uint8_t* direction = s->Direction;
    const Image* work = s->Work;
    RunFrames(node.get(), 30);
    EXPECT_GT(s->Amplitude, 0);
    NodeRequest second = EffectRequest("Ripple", 500, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &second), 1);
    // This has to be checked before s is read again: if the start had replaced the state, s would
    // point at the old one.
    ASSERT_EQ(node->EffectState, s);
    EXPECT_EQ(s->Distance, distance);
    EXPECT_EQ(s->Direction, direction);
    EXPECT_EQ(s->Work, work);
    EXPECT_EQ(s->StartAmplitude, 10);
    EXPECT_EQ(s->Amplitude, 10) << "the first step is at the start amplitude again";
    // Thirty frames had advanced the counter, so a value of 1 shows both that the restart cleared
    // it and that the start itself takes the first step.
    EXPECT_EQ(s->PhaseCounter, 1);
}

// Direction counts 256 units to a full turn, from the left (0) through the bottom (64) and right
// (128) to the top (192). The point (23, 14) is 3 right of and 4 below the anchor, so its distance
// is 5 and its angle about 126.9 degrees, or 90.2 units, stored as 90.
TEST_F(EffectKinds, RippleDistancesAndDirectionsAreMeasuredFromTheAnchor) {
    TestNode node;
    GivePicture(node.get(), 40, 20); // anchor (20, 10)
    // Both amplitudes are 0, since the tables depend on the picture's size and anchor alone and
    // are filled at the start whatever the strength.
    NodeRequest request = EffectRequest("Ripple", 0, 0, 100);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<RippleState*>(node->EffectState);
    const struct {
        int x, y;
        float distance;
        uint8_t direction;
    } cases[] = {{20, 10, 0.0f, 0},   {23, 14, 5.0f, 90},   {10, 10, 10.0f, 0},
                 {20, 0, 10.0f, 192}, {30, 10, 10.0f, 128}, {20, 19, 9.0f, 64}};
    for (const auto& c : cases) {
        // The tables are row by row and 40 entries wide, one entry for each pixel of the picture.
        EXPECT_FLOAT_EQ(s->Distance[c.y * 40 + c.x], c.distance) << c.x << "," << c.y;
        EXPECT_EQ(s->Direction[c.y * 40 + c.x], c.direction) << c.x << "," << c.y;
    }
}

// The rings the spiral stores must match what CirclePoints gives for the same number, point for
// point and in the same order. Drawing walks along these lists to turn the picture, so a lost or
// reordered point would displace colours.
TEST_F(EffectKinds, SpiralRingsHoldEveryPointTheCircleWrites) {
    TestNode node;
    GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("Spiral", 0, 1000, 100);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<SpiralState*>(node->EffectState);
    for (int n = 1; n <= 20; ++n) {
        // Rings are stored in reverse: circle 1 is in the last slot and larger circles come at
        // lower indexes.
        const int ring = SpiralRingCount - n;
        // The list is filled with end marks first, so an entry CirclePoints doesn't write can't
        // pass for a real point. The size of 8n + 16 grows with the circle and leaves spare room
        // for the smallest ones.
        std::vector<SourcePoint> points(static_cast<size_t>(8 * n + 16),
                                        SourcePoint{SourcePointEnd, SourcePointEnd, 0});
        const int written = CirclePoints(n, points.data());
        EXPECT_EQ(s->PointCount[ring], written) << n;
        // FirstIndex is the first point after point 0 whose y equals n / 2 in whole numbers, so
        // for circle 5 the search looks for y 2. When no later point matches, the index stays 0.
        int first = 0;
        for (int p = 1; p < written; ++p)
            if (points[p].y == n / 2) {
                first = p;
                break;
            }
        EXPECT_EQ(s->FirstIndex[ring], first) << n;
        for (int p = 0; p < written; ++p) {
            EXPECT_EQ(s->Rings[ring][p].x, points[p].x) << n;
            EXPECT_EQ(s->Rings[ring][p].y, points[p].y) << n;
        }
    }
    // A length of 100 lasts six frames. After that s is dangling, so it must not be read below
    // this line.
    RunFrames(node.get(), 6);
    EXPECT_EQ(node->EffectState, nullptr) << "the spiral ends and frees its rings";
}

// A picture whose every pixel names its own position: x in the low 12 bits, y above.
Sprite* GivePositionPicture(SceneNode* node, int32_t width, int32_t height) {
    Sprite* sprite = GivePicture(node, width, height);
    // The full alpha byte keeps the pixel at (0, 0) different from a cleared pixel, which is 0.
    // Twelve bits for each coordinate allow sizes up to 4096 before the fields run into each
    // other.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetImagePixel(sprite->Picture, x, y,
                          0xFF000000u | (static_cast<uint32_t>(y) << 12) |
                              static_cast<uint32_t>(x));
    return sprite;
}

// The farthest corner lies about 114 pixels from the anchor, well within radius 299, so the
// formula applies to every pixel of this picture. At strength 500 the anchor itself turns by half
// a turn, and a pixel at distance 100 by 0.5 x 199 / 299, about a third of a turn.
TEST_F(EffectKinds, ASpiralTurnsEachPixelAboutTheAnchorByItsDistancesShareOfATurn) {
    // Strength s turns a pixel at distance d by s / 1000 x (299 - d) / 299 of a turn: its colour
    // comes from the point that far along the circle, counted from the left toward the bottom.
    const double pi = 3.141592653589793;
    for (const int32_t strength : {0, 500, 1000}) {
        SCOPED_TRACE(strength);
        TestNode node;
        Sprite* sprite = GivePositionPicture(node.get(), 180, 140);
        Image* picture = sprite->Picture;
        NodeRequest request = EffectRequest("Spiral", strength, strength, 500);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        // The spiral draws into a separate image, so the position picture stays unchanged and can
        // serve as the reference for strength 0 below.
        const Image* work = sprite->Picture;
        ASSERT_NE(work, picture);
        const double cx = 90, cy = 70;
        int checked = 0, wrong = 0, cleared = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 180; ++x) {
                const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
                const double angle = 2 * pi * strength / 1000.0 * (299 - d) / 299;
                // With y growing downward these signs turn from the left toward the bottom. A
                // quarter turn for a pixel 10 left of the anchor (dx -10, dy 0) gives ex = cx and
                // ey = cy + 10, the point straight below.
                const double ex = cx + dx * std::cos(angle) + dy * std::sin(angle);
                const double ey = cy + dy * std::cos(angle) - dx * std::sin(angle);
                const uint32_t pixel = ImagePixel(work, x, y);
                // The source point lies clearly outside the picture, by more than the drawing's
                // rounding could bridge. Such pixels are counted when clear rather than compared
                // with a position.
                if (ex < -3 || ex > 182 || ey < -3 || ey > 142) {
                    cleared += pixel == 0;
                    continue;
                }
                if (ex < 3 || ex > 176 || ey < 3 || ey > 136)
                    continue; // near the edge: either
                ++checked;
                // This undoes the packing of GivePositionPicture: the low 12 bits are the source
                // column, the next 12 the source row, and the mask drops the alpha.
                const double sx = pixel & 0xFFF, sy = (pixel >> 12) & 0xFFF;
                // Rings consist of whole points while the formula gives fractions, so the found
                // source may be up to 2.5 pixels from the exact one. A clear pixel counts as wrong
                // because its source is well inside the picture.
                if (pixel == 0 || std::hypot(sx - ex, sy - ey) > 2.5)
                    ++wrong;
            }
        // The picture has 25200 pixels. Requiring more than 10000 comparisons keeps the test from
        // passing because nearly everything was skipped as outside or near the edge.
        EXPECT_GT(checked, 10000);
        EXPECT_EQ(wrong, 0) << "of " << checked;
        if (strength == 0) {
            // Without any turn there is no rounding to excuse, so every pixel must match exactly,
            // the edges included.
            for (int y = 0; y < 140; ++y)
                for (int x = 0; x < 180; ++x)
                    ASSERT_EQ(ImagePixel(work, x, y), ImagePixel(picture, x, y)) << x << "," << y;
        } else {
            EXPECT_GT(cleared, 100) << "corners turned in from outside the picture are clear";
        }
    }
}

// The anchor is at column 500, so a 1000 pixel wide picture reaches well past the outer radius of
// 299 on both sides. Pixels out there belong to no ring and must be carried over unchanged, not
// cleared.
TEST_F(EffectKinds, ASpiralLeavesThePictureBeyondItsOuterRingAsItWas) {
    TestNode node;
    Sprite* sprite = GivePositionPicture(node.get(), 1000, 30);
    Image* picture = sprite->Picture;
    NodeRequest request = EffectRequest("Spiral", 1000, 1000, 500);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    int same = 0, moved = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 1000; ++x) {
            const int dx = x - 500, dy = y - 15;
            const bool equal = ImagePixel(sprite->Picture, x, y) == ImagePixel(picture, x, y);
            // Comparing squares keeps the test in whole numbers, so a pixel exactly at distance
            // 299 is not counted as beyond the ring.
            if (dx * dx + dy * dy > 299 * 299)
                ASSERT_TRUE(equal) << x << "," << y;
            else if (std::abs(dx) < 280)
                (equal ? same : moved) += 1;
        }
    // Some pixels inside legitimately stay equal: at strength 1000 the anchor makes one whole turn
    // and its closest neighbours almost one, so they land on themselves. Columns 280 or more from
    // the anchor are in neither count, since the turn falls to zero at 299.
    EXPECT_GT(moved, 50 * same) << "inside the ring nearly every pixel turned";
}

// The original picture and its ownership must come back in both ways a spiral can finish: by
// running out, or by another effect being started over it.
TEST_F(EffectKinds, ASpiralRedrawsOnlyWhenItsStrengthChangesAndGivesThePictureBackAtItsEnd) {
    for (const int replacedByMosaic : {0, 1}) {
        SCOPED_TRACE(replacedByMosaic);
        TestNode node;
        Sprite* sprite = GivePicture(node.get(), 64, 48);
        Image* picture = sprite->Picture;
        NodeRequest request = EffectRequest("Spiral", 300, 300, 100); // six frames
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        EXPECT_NE(sprite->Picture, picture);
        // While the effect runs, the sprite shows the effect's work image and does not own it. The
        // flag has to return to 1 together with the original picture, or that picture would be
        // left without an owner.
        EXPECT_EQ(sprite->OwnsImage, 0);
        // Start and end strength are both 300, so this step has nothing new to draw and reports
        // waiting.
        EXPECT_EQ(node->EffectUpdate(node.get()), SlotResultEffectWaiting) << "same strength";
        if (replacedByMosaic) {
            NodeRequest mosaic = EffectRequest("Mosaic", 500, 500, 100);
            // Starting the mosaic must first undo the spiral. Otherwise the mosaic would take the
            // spiral's work image for the original and give that back at its own end.
            ASSERT_EQ(StartNodeEffect(node.get(), &mosaic), 1);
            EXPECT_STREQ(node->EffectName, "Mosaic");
            EndNodeEffect(node.get());
        } else {
            // Together with the direct update above this makes six updates, the whole length of
            // the effect.
            RunFrames(node.get(), 5);
            EXPECT_STREQ(node->EffectName, "");
        }
        EXPECT_EQ(node->EffectState, nullptr);
        EXPECT_EQ(sprite->Picture, picture);
        EXPECT_EQ(sprite->OwnsImage, 1);
        EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawSpriteByOpacity);
    }
}

// A density from 0 to 256 is taken with its fraction cut off, so 255.9 gives 255. A value outside
// that range, or no value at all, gives the full 256, which means that -1 yields every drop and
// not none.
TEST_F(EffectKinds, DropDensityCountsTheDrops) {
    const struct {
        double density;
        bool set;
        int32_t count;
    } cases[] = {{300, true, 256}, {-1, true, 256},    {256, true, 256}, {10, true, 10},
                 {0, true, 0},     {255.9, true, 255}, {0, false, 256}};
    for (const auto& c : cases) {
        if (c.set)
            SetNumberVariable("$SYSTEM_effect_drop_dencity", c.density);
        else
            ClearLocalVariables();
        TestNode node;
        NodeRequest request = EffectRequest("Drop", 0, 0, 0, 64, 48);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << c.density;
        EXPECT_EQ(static_cast<DropState*>(node->EffectState)->Count, c.count) << c.density;
    }
    // The variables don't belong to the node, so they are cleared here to keep the last density
    // from reaching later tests in the same run.
    ClearLocalVariables();
}

// The density has to be set before the start, which is when Count is fixed. Drops from index 10 on
// keep position 0, so the count limits what is moved and doesn't merely hide the rest.
TEST_F(EffectKinds, OnlyTheCountedDropsMove) {
    SetNumberVariable("$SYSTEM_effect_drop_dencity", 10);
    TestNode node;
    NodeRequest request = EffectRequest("Drop", 0, 0, 0, 200, 100);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    RunFrames(node.get(), 12);
    auto* s = static_cast<DropState*>(node->EffectState);
    for (int n = 0; n < DropCount; ++n)
        EXPECT_EQ(s->Positions[n] != 0, n < 10) << n;
    ClearLocalVariables();
}

// Unlike rain, a drop effect accepts a node that already has a sprite and puts its own surface in
// its place. The heights run from a single row to far more than a screen to exercise both short
// paths and paths that fill their table.
TEST_F(EffectKinds, ADropEffectReplacesTheNodesSpriteAndFallsThroughATallSurface) {
    SetNumberVariable("$SYSTEM_effect_drop_swing", 30);
    for (int32_t height : {1, 2, 1000, 5000}) {
        TestNode node;
        GivePicture(node.get(), 32, 32); // destroyed by the effect, or the leak check fails
        NodeRequest request = EffectRequest("Drop", 0, 0, 0, 120, height);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << height;
        ASSERT_EQ(node->Sprite->Picture->original_height, height);
        auto* s = static_cast<DropState*>(node->EffectState);
        const SourcePoint* last = &s->Paths[PathPointCount - 1];
        // A path needs height + 128 points, 64 extra at either end, and is cut off at
        // PathPointCount. Its last slot thus holds a real point when the path fills the table and
        // an end mark otherwise; height 1 needs 129 points.
        EXPECT_EQ(last->x != SourcePointEnd, height + 2 * 64 >= PathPointCount) << height;
        for (int frame = 0; frame < 8; ++frame) {
            // The clock is moved by hand because the update is called directly here, and the drops
            // need time to pass between steps.
            node->Clock += 50;
            node->EffectUpdate(node.get());
        }
    }
    ClearLocalVariables();
}

// The sequence covers a drop followed by a filter and a filter followed by a drop, twice over, on
// one node. Each start has to release the previous sprite, surface and state before it installs
// its own.
TEST_F(EffectKinds, ASecondDropOrFilterFreesTheFirstsSpritesAndSurface) {
    // What the first effect made would be reported by the leak check at exit.
    const char* names[] = {"Drop", "Sepia", "Drop", "Monochrome", "Drop"};
    TestNode node;
    for (const char* name : names) {
        NodeRequest request = EffectRequest(name, 0, 0, 0, 100, 80);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << name;
        RunFrames(node.get(), 4);
        ASSERT_NE(node->Sprite, nullptr);
        EXPECT_EQ(node->Sprite->Picture->original_height, 80);
    }
}

// Each class is 8 slower than the one before, and none falls below 1. From 20 that gives 20, 12, 4
// and then 1 instead of -4; the default starts at 152 and ends at 152 - 11 x 8 = 64.
TEST_F(EffectKinds, RainSpeedSetsTheClasses) {
    const int32_t expected20[RainSpeedClasses] = {20, 12, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int32_t expectedDefault[RainSpeedClasses] = {152, 144, 136, 128, 120, 112,
                                                       104, 96,  88,  80,  72,  64};
    for (bool set : {true, false}) {
        if (set)
            SetNumberVariable("$SYSTEM_effect_rain_speed", 20);
        else
            ClearLocalVariables();
        TestNode node;
        NodeRequest request = EffectRequest("Rain", 0, 0, 0, 64, 48);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        auto* s = static_cast<RainState*>(node->EffectState);
        for (int k = 0; k < RainSpeedClasses; ++k)
            EXPECT_EQ(s->Classes[k], set ? expected20[k] : expectedDefault[k]) << k;
        // Each streak's step must be one of the class values, so a streak can neither stand still
        // nor move at a speed outside the table.
        for (int n = 0; n < RainCount; ++n)
            EXPECT_NE(std::find(s->Classes, s->Classes + RainSpeedClasses, s->Steps[n]),
                      s->Classes + RainSpeedClasses);
    }
}

// Rain needs a node without a sprite. The refusal comes back as 0 and must leave the existing
// sprite in place, because the caller still has it in use.
TEST_F(EffectKinds, RainAndLookupRainRefuseANodeThatHasASprite) {
    for (const char* name : {"Rain", "LookupRain"}) {
        TestNode node;
        Sprite* sprite = GivePicture(node.get(), 32, 32);
        NodeRequest request = EffectRequest(name, 0, 0, 0, 64, 48);
        EXPECT_EQ(StartNodeEffect(node.get(), &request), 0) << name;
        EXPECT_EQ(node->Sprite, sprite);
    }
}

TEST_F(EffectKinds, AStreakAbovetheTopShowsItsLowerPixelsFromTheTablesStart) {
    // With a density of one a single streak is drawn, so every coloured pixel in column 5 must
    // come from the streak placed below.
    SetNumberVariable("$SYSTEM_effect_rain_dencity", 1);
    TestNode node;
    NodeRequest request = EffectRequest("Rain", 0, 0, 0, 16, 100);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<RainState*>(node->EffectState);
    // This is written after the start, which fills the paths itself. The streak is put at column 5
    // with its path point 150 rows above the surface, and position 0 selects that point.
    s->Paths[0] = SourcePoint{5, -150, 0};
    s->Positions[0] = 0;
    node->Clock += 100;
    ASSERT_EQ(node->EffectUpdate(node.get()), 1);
    const Image* surface = node->Sprite->Picture;
    // The visible part takes its colours by surface row: row 0 shows entry 0 and row 45 entry 45.
    // The rows hidden above the top do not advance the index into the table.
    for (int y = 0; y < 46; ++y)
        EXPECT_EQ(ImagePixel(surface, 5, y), RainColourTable[y]) << y;
    for (int y = 46; y < 100; ++y)
        EXPECT_EQ(ImagePixel(surface, 5, y), 0u) << y;
    // The neighbouring column has to stay clear, so the streak doesn't spread to the left.
    EXPECT_EQ(ImagePixel(surface, 4, 0), 0u);
    ClearLocalVariables();
}

// At one or two rows nearly every part of a streak is cut off, and at 4500 rows the surface is far
// taller than the screen. The clipping and the path lengths have to hold at both extremes.
TEST_F(EffectKinds, RainRunsOnSurfacesOneRowHighAndVeryTall) {
    for (int32_t height : {1, 2, 4500}) {
        TestNode node;
        NodeRequest request = EffectRequest("Rain", 0, 0, 0, 50, height);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << height;
        for (int frame = 0; frame < 10; ++frame) {
            node->Clock += 50;
            EXPECT_EQ(node->EffectUpdate(node.get()), 1);
        }
    }
}

// The record must restore a running effect exactly, and a record that is too short must be refused
// without changing it. The loader therefore has to know that everything is present before it
// writes any of it into the state.
TEST_F(EffectKinds, RainAndDropRecordsRoundTripAndRefuseTruncation) {
    SetNumberVariable("$SYSTEM_effect_rain_dencity", 77);
    for (const char* name : {"Rain", "Drop"}) {
        TestNode node;
        NodeRequest request = EffectRequest(name, 0, 0, 0, 64, 48);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        RunFrames(node.get(), 20);
        // Both records fit in 8192 bytes; the buffer is cut to the written length afterwards, so
        // the reader's end is the true end of the record.
        std::vector<uint8_t> record(8192);
        ByteRecordWriter writer{record.data(), record.data() + record.size()};
        ASSERT_EQ(FindEffectSaver(name)(node.get(), &writer), 1);
        record.resize(static_cast<size_t>(writer.Position - record.data()));
        // Every value takes four bytes. Rain stores one number and 128 steps, 516 bytes in all; a
        // drop record has two numbers, five tables of 256 and a closing number, 5132 bytes. A new
        // saved field changes these sizes.
        const size_t expected = name[0] == 'R' ? 4 + 128 * 4 : 8 + 256 * 4 * 5 + 4;
        EXPECT_EQ(record.size(), expected) << name;

        // Loading fills in an effect that already runs, so the second node is started first and
        // then receives the record.
        TestNode restored;
        NodeRequest again = EffectRequest(name, 0, 0, 0, 64, 48);
        ASSERT_EQ(StartNodeEffect(restored.get(), &again), 1);
        ByteRecordReader reader{record.data(), record.data() + record.size()};
        ASSERT_EQ(FindEffectLoader(name)(restored.get(), &reader), 1) << name;
        // The loader must use up the record exactly, or whatever follows it in a larger save would
        // be read from the wrong place.
        EXPECT_EQ(reader.Position, record.data() + record.size());
        if (name[0] == 'R') {
            auto* a = static_cast<RainState*>(node->EffectState);
            auto* b = static_cast<RainState*>(restored->EffectState);
            EXPECT_EQ(b->Count, 77);
            EXPECT_EQ(std::memcmp(a->Steps, b->Steps, sizeof a->Steps), 0);
        } else {
            auto* a = static_cast<DropState*>(node->EffectState);
            auto* b = static_cast<DropState*>(restored->EffectState);
            EXPECT_EQ(b->Count, a->Count);
            EXPECT_EQ(std::memcmp(a->Positions, b->Positions, sizeof a->Positions), 0);
            EXPECT_EQ(std::memcmp(a->Steps, b->Steps, sizeof a->Steps), 0);
            RunFrames(restored.get(), 3);
        }
        // A record cut anywhere is refused and the running effect keeps its tuning.
        std::vector<uint8_t> altered = record;
        // The first number is left as it is; in every later one the lowest bit of its first byte
        // is flipped. A loader that copied some values before noticing the missing end would then
        // leave steps that differ from those saved below.
        for (size_t i = 4; i + 4 <= altered.size(); i += 4)
            altered[i] ^= 1; // odd steps where the record had even ones, and back
        void* state = restored->EffectState;
        std::vector<int32_t> steps;
        if (name[0] == 'R')
            steps.assign(std::begin(static_cast<RainState*>(state)->Steps),
                         std::end(static_cast<RainState*>(state)->Steps));
        else
            steps.assign(std::begin(static_cast<DropState*>(state)->Steps),
                         std::end(static_cast<DropState*>(state)->Steps));
        // Every shorter length is tried, from an empty record to one lacking its last byte,
        // including cuts in the middle of a number.
        for (size_t cut = 0; cut < altered.size(); ++cut) {
            ByteRecordReader shortReader{altered.data(), altered.data() + cut};
            ASSERT_EQ(FindEffectLoader(name)(restored.get(), &shortReader), 0) << name << cut;
        }
        // A refusal must also keep the state object itself, since the pointer is read again just
        // below.
        ASSERT_EQ(restored->EffectState, state);
        const int32_t* now = name[0] == 'R' ? static_cast<RainState*>(state)->Steps
                                            : static_cast<DropState*>(state)->Steps;
        EXPECT_TRUE(std::equal(steps.begin(), steps.end(), now)) << name;
    }
    ClearLocalVariables();
}

// One back-buffer pixel through each filter: (B, G, R) in and out.
TEST_F(EffectKinds, FilterColoursOfWhiteBlackAndAColour) {
    struct Case {
        const char* name;
        uint32_t in, out;
    };
    // The grey level v is the sum of three products, each rounded down on its own, so white gives
    // 76 + 150 + 27 = 253, or FD. Sepia adds 30 to red and green; OmbrelBlue adds 20 to green and
    // 80 to blue, with 255 as the limit. For v = 56 that makes 56, 76 and 136, or 384C88. NegaPosi
    // takes each colour from 255.
    const Case cases[] = {
        {"Monochrome", 0xFFFFFF, 0xFDFDFD},
        {"Monochrome", 0x000000, 0x000000},
        {"Sepia", 0xFFFFFF, 0xFFFFFD},
        {"Sepia", 0x000000, 0x1E1E00},
        {"OmbrelBlue", 0xFFFFFF, 0xFDFFFF},
        {"OmbrelBlue", 0x000000, 0x001450},
        {"NegaPosi", 0xFFFFFF, 0x000000},
        {"NegaPosi", 0x123456, 0xEDCBA9},
        // R 0x12, G 0x34, B 0x56: v = 86*77>>8 + 52*151>>8 + 18*28>>8 = 25 + 30 + 1 = 56
        {"Monochrome", 0x123456, 0x383838},
        {"Sepia", 0x123456, 0x565638},
        {"OmbrelBlue", 0x123456, 0x384C88},
    };
    for (const Case& c : cases) {
        screen.canvas().Set(10, 10, c.in | 0xFF000000u);
        TestNode node;
        node->X = 10;
        node->Y = 10;
        NodeRequest request = EffectRequest(c.name, 0, 0, 0, 1, 1);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << c.name;
        // The draw is limited to the dirty rectangle, so the whole screen is marked to make sure
        // that the single pixel is included.
        Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
        EXPECT_EQ(node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState),
                  1);
        // The filter takes its input from the back buffer under the node and writes the result to
        // the same place. Alpha is masked out because the table gives colours only.
        EXPECT_EQ(screen.canvas().At(10, 10) & 0xFFFFFFu, c.out)
            << c.name << " " << std::hex << c.in;
        EXPECT_EQ(node->Sprite->Picture->format, ImageFormatFilterScreen);
    }
}

// The node covers columns 700 to 899 of an 800 pixel wide screen. The right half must be neither
// read from nor written to, since those columns would lie beyond the end of a screen row.
TEST_F(EffectKinds, AFilterAtX700Width200FiltersOnlyTheColumnsOnScreen) {
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            screen.canvas().Set(x, y, 0xFFFFFFFFu);
    TestNode node;
    node->X = 700;
    node->Y = 10;
    NodeRequest request = EffectRequest("Monochrome", 0, 0, 0, 200, 20);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState);
    const Image* surface = node->Sprite->Picture;
    // Surface column 0 is screen column 700, so columns 0 to 99 receive filtered white and columns
    // 100 to 199 keep no colour at all.
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ(ImagePixel(surface, x, 0) & 0xFFFFFFu, x < 100 ? 0xFDFDFDu : 0u) << x;
    EXPECT_EQ(screen.canvas().At(699, 10) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(screen.canvas().At(700, 10) & 0xFFFFFFu, 0xFDFDFDu);
    EXPECT_EQ(screen.canvas().At(799, 29) & 0xFFFFFFu, 0xFDFDFDu);
    // The node covers rows 10 to 29, so white below and above it shows that the filter keeps to
    // its own rows.
    EXPECT_EQ(screen.canvas().At(799, 31) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(screen.canvas().At(750, 9) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(EffectKinds, AFilterOutsideTheDirtyRectangleIsNeitherRecolouredNorDrawn) {
    // The node covers 100 to 249 in both directions. The rectangles lie to its right, below it,
    // and diagonally against its corner: with inclusive edges, one that ends at 99 just fails to
    // touch it.
    const struct {
        int32_t left, top, right, bottom;
    } dirties[] = {{300, 0, 400, 599}, {0, 300, 799, 400}, {0, 0, 99, 99}};
    for (const auto& d : dirties) {
        test::FillBackground(screen.canvas());
        const std::vector<uint8_t> before = screen.canvas().pixels;
        TestNode node;
        node->X = 100;
        node->Y = 100;
        // Inverting suits this check because no byte equals 255 minus itself, so every pixel the
        // filter processed would differ.
        NodeRequest request = EffectRequest("NegaPosi", 0, 0, 0, 150, 150);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        Screen().dirty = MakeDirty(d.left, d.top, d.right, d.bottom);
        node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState);
        EXPECT_EQ(screen.canvas().pixels, before) << d.left << "," << d.top;
        EXPECT_EQ(ImagePixel(node->Sprite->Picture, 0, 0), 0xFF000000u);
    }
}

// Red has a weight of 28 in the grey level, so pure red gives 255 x 28 >> 8 = 27. At half opacity
// that grey is mixed with the screen's own colour: red comes to about 141 and blue to about 13.
TEST_F(EffectKinds, AHalfOpaqueMonochromeFilterBlendsGreyOverColour) {
    screen.canvas().Set(5, 5, 0xFFFF0000u); // pure red: grey level 27
    TestNode node;
    node->X = 5;
    node->Y = 5;
    NodeRequest request = EffectRequest("Monochrome", 0, 0, 0, 1, 1);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    node->Sprite->Opacity = 128;
    Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState);
    const uint32_t p = screen.canvas().At(5, 5);
    const int r = (p >> 16) & 255, b = p & 255;
    // Opacity 128 isn't exactly half of 255 and the blend rounds, so a difference of up to 2 is
    // allowed.
    EXPECT_NEAR(r, (255 + 27) / 2, 2);
    EXPECT_NEAR(b, 27 / 2, 2);
}

// The picture is cut into 8 by 8 cells of two pieces each, 128 in all. 805 / 8 is 100 with 5 left
// over, which goes to the last column, less one: 100 + 5 - 1 = 104.
TEST_F(EffectKinds, SplitCellsOnAn805WidePicture) {
    TestNode node;
    GivePicture(node.get(), 805, 600);
    NodeRequest request = EffectRequest("Split", 0, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<SplitState*>(node->EffectState);
    ASSERT_EQ(s->PieceCount, 128);
    for (int k = 0; k < 8; ++k) {
        // A cell's two pieces lie next to each other with the upper one first, so cell k begins at
        // index 2k.
        const SpriteTransform* upper = s->Pieces[2 * k]->Transform;
        EXPECT_EQ(upper->Width, k == 7 ? 104 : 100) << k;
        EXPECT_EQ(upper->U[0], k * 100) << k;
        EXPECT_EQ(upper->Height, 75);
    }
    EXPECT_EQ(s->Pieces[2 * 63]->Transform->Height, 74); // 75 + 0 - 1 in the last row
}

// A position is nodeY + (600 - nodeY) x value / 1000, so 0 means where the node stands and 1000
// the bottom of the screen. For a node at 200, value 250 gives 200 + 400 x 0.25 = 300; for one at
// -100, value 100 gives -100 + 70 = -30.
TEST_F(EffectKinds, SplitPositionsRunFromTheNodeDownToTheScreensBottom) {
    const struct {
        int32_t nodeY, start, end, startY, endY;
    } cases[] = {{0, 0, 1000, 0, 600},
                 {100, 0, 500, 100, 350},
                 {200, 250, 1000, 300, 600},
                 {-100, 0, 100, -100, -30}};
    for (const auto& c : cases) {
        TestNode node;
        GivePicture(node.get(), 64, 48, 0, c.nodeY);
        NodeRequest request = EffectRequest("SoftSplit", c.start, c.end, 500);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        auto* s = static_cast<SplitState*>(node->EffectState);
        EXPECT_EQ(s->PieceCount, 32);
        EXPECT_EQ(s->StartY, c.startY) << c.nodeY << " " << c.start;
        EXPECT_EQ(s->EndY, c.endY) << c.nodeY << " " << c.end;
    }
}

// A split that ends at row 600 has left the screen, so its state is freed and the normal draw
// routine returns. One that stops higher up is still visible and needs its pieces, so just its
// update is replaced by one that does nothing.
TEST_F(EffectKinds, ASplitEndingAtTheBottomIsRemovedAndOneAboveStaysFrozen) {
    for (int32_t end : {1000, 500}) {
        TestNode node;
        GivePicture(node.get(), 64, 48);
        NodeRequest request = EffectRequest("HardSplit", 0, end, 500);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawSplitPieces);
        // A length of 500 takes 30 frames; the extra one makes sure that the end has been handled.
        RunFrames(node.get(), 31);
        EXPECT_EQ(node->Y, end == 1000 ? 600 : 300);
        EXPECT_EQ(node->Sprite->Y, node->Y);
        if (end == 1000) {
            EXPECT_EQ(node->EffectState, nullptr);
            // The draw routine has to be put back when the state is freed, as DrawSplitPieces
            // takes its pieces from that state.
            EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawSpriteByOpacity);
        } else {
            ASSERT_NE(node->EffectState, nullptr);
            EXPECT_EQ(node->EffectUpdate, EffectReturnZero);
            EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawSplitPieces);
        }
    }
}

// The count runs from 0 to 64 over 32 columns. Up to 32 it tells how many columns move once in a
// frame; beyond that, the first count - 32 columns move a second time in the same frame.
TEST_F(EffectKinds, TurnOverActivatesColumnsLeftToRightInSixtyFourSteps) {
    TestNode node;
    GivePicture(node.get(), 351, 64); // every one of the 32 columns covers pixels
    NodeRequest request = EffectRequest("TurnOver", 0, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<TurnOverState*>(node->EffectState);
    EXPECT_EQ(s->StartCount, 0);
    EXPECT_EQ(s->EndCount, 64);
    int32_t previous[TurnOverGrid];
    // The offsets are recorded after the start, which already makes a step, so that step isn't
    // counted in the first frame.
    for (int k = 0; k < TurnOverGrid; ++k)
        previous[k] = s->XOffset[k];
    int lastActive = 0;
    // The loop stops when the effect swaps its update routine, and makes at most 59 passes because
    // the start has already used the first frame.
    for (int frame = 1; frame < 60 && node->EffectUpdate == UpdateTurnOverEffect; ++frame) {
        RunFrames(node.get(), 1);
        // Column k of tile row 0 slid by 4 for each time it was stepped this frame.
        int active = 0;
        int32_t movedBefore = 0;
        for (int k = 0; k < TurnOverGrid; ++k) {
            // One step slides a column by 4, so the difference divided by 4 is the number of steps
            // it made, and the sum over the columns is the count used in this frame.
            const int32_t moved = s->XOffset[k] - previous[k];
            previous[k] = s->XOffset[k];
            ASSERT_EQ(moved % 4, 0);
            active += moved / 4;
            // Columns start left to right: a column never moves more than the one before it.
            if (k > 0) {
                EXPECT_LE(moved, movedBefore) << frame << " " << k;
            }
            movedBefore = moved;
        }
        // Sixty frames carry the count to 64, so frame 30 should give 32 steps, each column once,
        // and frame 45 should give 48. A difference of one is allowed for the effect's own
        // rounding of time.
        const int expected = 64 * frame / 60;
        EXPECT_NEAR(active, expected, 1) << frame;
        EXPECT_GE(active, lastActive) << frame;
        lastActive = active;
    }
    EXPECT_GE(lastActive, 62);
    EXPECT_EQ(node->EffectUpdate, EffectReturnZero) << "the turn-over stops at its end";
    // The first column starts earliest and must stop at half a turn instead of turning further
    // while the others catch up.
    EXPECT_EQ(s->Tiles[0]->Transform->Angles[1], 180);
}

TEST_F(EffectKinds, TurnOverColumnsPastThirtyTwoMoveTwiceAsFast) {
    TestNode node;
    GivePicture(node.get(), 351, 64);
    NodeRequest request = EffectRequest("TurnOver", 1000, 1000, 1000);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<TurnOverState*>(node->EffectState);
    // Count 64 from the first frame: every column moved twice in it.
    for (int k = 0; k < TurnOverGrid; ++k) {
        ASSERT_NE(s->Tiles[k], nullptr) << k;
        const int32_t left = s->Tiles[k]->Transform->U[0];
        // The offset begins at the tile's own left column in the picture, and two steps of 4 add
        // 8. Each step also adds 4 to the angle and to the scale, which starts from 1000.
        EXPECT_EQ(s->XOffset[k], left + 8) << k;
        EXPECT_EQ(s->Tiles[k]->Transform->Angles[1], 8) << k;
        EXPECT_EQ(s->Tiles[k]->Transform->Scales[0], 1008) << k;
    }
}

// The pieces' own draw clips each piece to its rows; the compositor's piece drawing, which
// passes over every row for each piece, must give the same screen.
TEST_F(EffectKinds, PiecesDrawTheSameScreenAsTheCompositorsWholeRowDrawing) {
    const struct {
        const char* name;
        int32_t start;
        int32_t end;
        int frames;
        bool window; // the node draws in a window region instead of the screen
    } cases[] = {{"TurnOver", 0, 1000, 40, false},
                 {"TurnOver", 1000, 1000, 12, true},
                 {"HardSplit", 0, 300, 20, false},
                 {"SoftSplit", 0, 200, 9, true}};
    // The three clips describe the same window and must agree: the horizontal edges 100 and 300
    // are multiplied by 3 for 24-bit rows and by 4 for 32-bit rows, while the row numbers stay the
    // same. The region is declared outside the loop because the nodes keep a pointer to it.
    ViewRegion window = ScreenRegion;
    window.Clip = {100, 150, 300, 200};
    window.ClipBytes24 = {300, 150, 900, 200};
    window.ClipBytes32 = {400, 150, 1200, 200};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNode node;
        if (c.window)
            node->ViewRegion = &window;
        GivePicture(node.get(), 500, 360, 120, 100);
        NodeRequest request = EffectRequest(c.name, c.start, c.end, 2000);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        for (int frame = 0; frame < c.frames; ++frame) {
            RunFrames(node.get(), 1);
            // Every fourth frame is compared, so the shortest case with 9 frames is still checked
            // twice, at frames 3 and 7.
            if (frame % 4 != 3)
                continue;
            test::DrawNode(screen.canvas(), node.get());
            const std::vector<uint8_t> drawn = screen.canvas().pixels;
            // The second drawing must begin with the same background and a fully dirty screen, so
            // that a difference can come from the piece drawing alone.
            test::FillBackground(screen.canvas());
            Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
            // The state's type follows from the installed draw routine, and with it the piece
            // table and its length. A wrong cast here would read one effect's state as the
            // other's.
            if (node->NodeSlots.DrawRoutine == DrawTurnOverTiles)
                DrawPieceSprites(node->Sprite, nullptr,
                                 static_cast<TurnOverState*>(node->EffectState)->Tiles,
                                 TurnOverTiles);
            else
                DrawPieceSprites(node->Sprite, nullptr,
                                 static_cast<SplitState*>(node->EffectState)->Pieces,
                                 SplitPieceSlots);
            ASSERT_TRUE(screen.canvas().pixels == drawn) << "frame " << frame;
        }
    }
}

// Many widths don't divide evenly into 32 columns, so rounding could push the last tile over the
// edge or lose a column. A column that covers no pixels has no tile at all, which is why null
// entries are skipped.
TEST_F(EffectKinds, TurnOverTilesStayInsideThePictureForEveryWidth) {
    for (int32_t width = 32; width <= 1024; ++width) {
        TestNode node;
        GivePicture(node.get(), width, 33);
        NodeRequest request = EffectRequest("TurnOver", 0, 1000, 100);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << width;
        auto* s = static_cast<TurnOverState*>(node->EffectState);
        int32_t covered = 0;
        for (int k = 0; k < TurnOverGrid; ++k) {
            const Sprite* tile = s->Tiles[k];
            if (!tile)
                continue;
            const SpriteTransform* t = tile->Transform;
            ASSERT_GE(t->U[0], 0) << width;
            ASSERT_LE(t->U[1], width - 1) << width;
            ASSERT_GT(t->U[1], t->U[0]) << width;
            covered += t->U[1] - t->U[0];
        }
        // A tile's span is its right column minus its left one, so complete coverage from column 0
        // to width - 1 adds up to width - 1, or 350 for a width of 351.
        EXPECT_EQ(covered, width - 1) << width;
        // Drawing is slow compared with the checks, so it is done for the ten multiples of 97 in
        // the range.
        if (width % 97 == 0)
            test::DrawNode(screen.canvas(), node.get());
    }
}

} // namespace
} // namespace q2

namespace q2 {
namespace {

// 3e9 is larger than a 32-bit signed number can hold, and a negative speed, rotation or density is
// outside the useful range. The start has to bring such values into range before they reach the
// step arithmetic. The picture isn't checked, just that the start succeeds and six frames run.
TEST_F(EffectKinds, ExtremeTuningValuesRunWithoutOverflow) {
    const struct {
        const char* variable;
        double value;
    } cases[] = {{"$SYSTEM_effect_drop_speed", 3e9},   {"$SYSTEM_effect_drop_speed", -3e9},
                 {"$SYSTEM_effect_drop_swing", 3e9},   {"$SYSTEM_effect_drop_swing", -3e9},
                 {"$SYSTEM_effect_drop_rotate_x", -1}, {"$SYSTEM_effect_drop_rotate_z", 3e9},
                 {"$SYSTEM_effect_rain_speed", -3e9},  {"$SYSTEM_effect_rain_speed", 3e9},
                 {"$SYSTEM_effect_rain_dencity", -5},  {"$SYSTEM_effect_drop_dencity", 1e12}};
    for (const auto& c : cases) {
        // Clearing first leaves one extreme variable set in each case, so a failure points to that
        // variable.
        ClearLocalVariables();
        SetNumberVariable(c.variable, c.value);
        for (const char* name : {"Drop", "Rain"}) {
            TestNode node;
            NodeRequest request = EffectRequest(name, 0, 0, 0, 90, 70);
            ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << c.variable << " " << name;
            for (int frame = 0; frame < 6; ++frame) {
                node->Clock += 50;
                node->EffectUpdate(node.get());
            }
        }
    }
    ClearLocalVariables();
}

} // namespace
} // namespace q2

namespace q2 {
namespace {

// The bubble effect loads its picture from data/particle.png below the current path, so these
// tests point that path to a temporary folder. The folder starts without the picture; a test that
// needs it calls WriteParticle before starting the effect.
class BubbleFolder : public EffectKinds {
  protected:
    void SetUp() override {
        folder = folderGuard.Make("bubbles");
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder / "data");
        ASSERT_EQ(SetCurrentPath((folder.string() + "/").c_str()), 1);
    }
    // The path is reset before folderGuard is destroyed, because members go after TearDown has
    // run.
    void TearDown() override { SetCurrentPath(""); }
    // The picture is an opaque black 16x16 square with a white 6x6 square in the middle, at 5 to
    // 10 both ways. Its hard edges make the effect's blur visible in single pixels.
    void WriteParticle() {
        fixtures::PngSpec spec;
        spec.width = spec.height = 16;
        spec.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t v = (x >= 5 && x <= 10 && y >= 5 && y <= 10) ? 255 : 0;
                spec.samples.insert(spec.samples.end(), {v, v, v, 255});
            }
        const fixtures::Bytes png = fixtures::MakePng(spec);
        FILE* f = std::fopen((folder / "data" / "particle.png").c_str(), "wb");
        // A failed ASSERT in a helper leaves just the helper, so the test itself would go on and
        // then fail at the effect's start.
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    testsupport::TempFolder folderGuard;
    std::filesystem::path folder;
};

// Without the picture the start is refused, and it must not leave a half-built state or sprite on
// the node.
TEST_F(BubbleFolder, FloatBubbleNeedsItsParticlePicture) {
    TestNode node;
    NodeRequest request = EffectRequest("FloatBubble", 0, 0, 0, 0, 0);
    EXPECT_EQ(StartNodeEffect(node.get(), &request), 0);
    EXPECT_EQ(node->EffectState, nullptr);
    EXPECT_EQ(node->Sprite, nullptr);
}

TEST_F(BubbleFolder, FloatBubblesRiseAlongTheirPathsAndAreDrawnWhereTheyStand) {
    WriteParticle();
    BackBufferStandIn screen(0);
    TestNode node;
    NodeRequest request = EffectRequest("FloatBubble", 0, 0, 0, 0, 0);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    ASSERT_NE(node->Sprite, nullptr);
    const Image* bubble = node->Sprite->Picture;
    // The bright square's edge is spread over its neighbours by the blur passes.
    EXPECT_LT(ImagePixel(bubble, 5, 5) & 255, 255u);
    // Column 12 is two columns right of the white square and was black in the file, so the blur
    // has to reach at least two pixels outward.
    EXPECT_GT(ImagePixel(bubble, 12, 8) & 255, 0u);

    RunFrames(node.get(), 39); // 40 steps with the one made at the start
    auto* s = static_cast<FloatBubbleState*>(node->EffectState);
    ASSERT_NE(s, nullptr);
    // The copy is filled with the plain background and never drawn on, so any pixel that differs
    // from it on the screen was drawn by the bubbles.
    test::Canvas background = screen.canvas();
    test::FillBackground(background);
    test::DrawNode(screen.canvas(), node.get());
    // Each bubble rose one row per point of its step from 16 rows below the screen; its point
    // is the top-left of the 16-pixel picture, which is scaled about its centre.
    std::vector<std::pair<int, int>> centres;
    for (int n = 0; n < BubbleCount; ++n) {
        // Path points are one row apart, so a step of 4 would put a bubble at 616 - 40 x 4 = 456
        // and its centre 8 rows lower, at 464. This holds as long as no bubble has wrapped round
        // within the 40 steps.
        const int x = s->Starts[n].x + 8, y = 600 + 16 - 40 * s->Steps[n] + 8;
        EXPECT_EQ(s->Starts[n].y, 616) << n;
        centres.emplace_back(x, y);
        // Bubbles whose centre is still below the screen or already above it have no pixel to look
        // at.
        if (y >= 0 && y < 600 && x >= 0 && x < 800) {
            EXPECT_NE(screen.canvas().At(x, y), background.At(x, y)) << "bubble " << n;
        }
    }
    int changed = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            if (screen.canvas().At(x, y) == background.At(x, y))
                continue;
            ++changed;
            bool nearOne = false;
            // Half the picture's size is 8, and one more pixel allows for rounding when it is
            // scaled.
            for (const auto& [bx, by] : centres)
                nearOne = nearOne || (std::abs(x - bx) <= 9 && std::abs(y - by) <= 9);
            ASSERT_TRUE(nearOne) << "a pixel drawn away from every bubble at " << x << "," << y;
        }
    EXPECT_GT(changed, 0);

    // With the dirty rectangle emptied first, anything in it after the update was put there by the
    // bubbles' movement.
    ClearDirtyRect(Screen().dirty);
    EXPECT_EQ(node->EffectUpdate(node.get()), 1);
    EXPECT_FALSE(DirtyRectIsEmpty(Screen().dirty));
    // Hidden bubbles report waiting instead of 1.
    node->Sprite->Opacity = 0;
    EXPECT_EQ(node->EffectUpdate(node.get()), SlotResultEffectWaiting);
}

// A bubble that runs off the end of its path has to return to the beginning, or its position would
// index past the last point.
TEST_F(BubbleFolder, ABubblePastTheTopStartsAgainFromBelow) {
    WriteParticle();
    TestNode node;
    NodeRequest request = EffectRequest("FloatBubble", 0, 0, 0, 0, 0);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<FloatBubbleState*>(node->EffectState);
    // A rise from 616 to -16 is 632 points; 200 steps take even the slowest bubble past it.
    std::vector<int> wrapped(BubbleCount, 0);
    // Four hundred frames are twice what the slowest bubble needs, so each one gets round at least
    // once.
    for (int frame = 0; frame < 400; ++frame) {
        RunFrames(node.get(), 1);
        for (int n = 0; n < BubbleCount; ++n) {
            // The upper 16 bits of a position are the path point and the lower 16 its fraction.
            // The point must stay below 632 after every frame, not just at the end.
            ASSERT_LT(s->Positions[n] >> 16, 632u) << n;
            // The start already moves each bubble by one step, so a point smaller than the step
            // can appear only after a return to the beginning. The flag is collected over all
            // frames because the next step hides the sign again.
            wrapped[n] |= (s->Positions[n] >> 16) < static_cast<uint32_t>(s->Steps[n]);
        }
    }
    for (int n = 0; n < BubbleCount; ++n)
        EXPECT_TRUE(wrapped[n]) << n;
}

} // namespace
} // namespace q2
