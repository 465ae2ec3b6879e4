// Drops, rain, the lookup line and bubbles: effects that draw many small moving things on a
// surface of their own.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "core/text_helpers.h"
#include "graphics/effect_states.h"
#include "graphics/image.h"
#include "graphics/mask_composer.h"
#include "graphics/screen.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"
#include "scripting/script_variable.h"

namespace q2 {

namespace {

// A particle step at most every interval, never on a hidden surface.
bool particle_step_due(const SceneNode* node, uint32_t* lastStep, uint32_t interval) {
    // The caller must have checked node->Sprite. A hidden surface leaves lastStep as it was, so
    // the first update after it becomes visible again can step at once.
    if (node->Clock - *lastStep < interval || node->Sprite->Opacity == 0)
        return false;
    *lastStep = node->Clock;
    return true;
}

constexpr uint32_t DropStepMs = 42;
constexpr uint32_t LookupStepMs = 32;
constexpr int DropImageSide = 64;
constexpr int32_t MaxSwing = 1 << 20;

// Depth classes of the drops: scale, three base steps and their speed factors.
constexpr int32_t DropScales[4] = {1000, 400, 800, 200};
constexpr int32_t DropBaseSteps[4][3] = {{4, 3, 4}, {3, 2, 3}, {1, 2, 2}, {1, 1, 2}};
constexpr double DropSpeedFactors[4][3] = {
    {1.0, 0.75, 1.0}, {0.75, 0.5, 0.75}, {0.3, 0.5, 0.5}, {0.3, 0.3, 0.5}};
constexpr int32_t LookupSpeeds[12] = {24, 23, 22, 21, 20, 19, 18, 17, 16, 14, 13, 0};
constexpr int32_t BubbleScales[4] = {1000, 600, 800, 200};
constexpr int32_t BubbleClassValues[4] = {8, 4, 2, 1};
constexpr int32_t BubbleSteps[4][3] = {{10, 9, 8}, {7, 6, 5}, {4, 3, 4}, {3, 2, 3}};

// Effects place their particles by the original sides, while clear_surface and the pixel pitch go
// by the stored width, which need not be the same.
int32_t surface_width(const Sprite* surface) {
    return surface->Picture->original_width;
}
int32_t surface_height(const Sprite* surface) {
    return surface->Picture->original_height;
}

void clear_surface(Sprite* surface) {
    Image* image = surface->Picture;
    std::memset(image->pixels, 0, static_cast<size_t>(image->width) * image->height * 4);
}

// One block holds all the paths end to end: the path of particle n starts at n * PathPointCount.
SourcePoint* alloc_paths(int count) {
    return static_cast<SourcePoint*>(
        AllocBlock(sizeof(SourcePoint) * PathPointCount * static_cast<size_t>(count)));
}

// The point at a 16.16 path position, or null past the path or on an unset point.
const SourcePoint* path_point(const SourcePoint* path, uint32_t position) {
    // The high 16 bits pick the point and the low 16 are progress towards the next one: position
    // 0x00038000 is still point 3.
    const uint32_t index = position >> 16;
    if (index >= PathPointCount)
        return nullptr;
    const SourcePoint* p = &path[index];
    return p->x == SourcePointEnd ? nullptr : p;
}

DropState* drop_of(SceneNode* node) {
    return static_cast<DropState*>(node->EffectState);
}

// The sprites go before the image because they were all created for that one shared DropImage.
// Both pointers and image may be missing, so a half-built state can be passed in.
void destroy_drop_sprites(DropState* s) {
    for (Sprite*& drop : s->Drops)
        if (drop)
            drop->SpriteDestroy(&drop);
    if (s->DropImage)
        DestroyImage(&s->DropImage);
}

// The drop image by its saved name, or the transparent stand-in.
int load_drop_image(DropState* s) {
    // Old sprites and image must be gone before this runs, since the pointers are simply
    // overwritten. When the named image cannot be loaded the name is emptied too, so a later save
    // records no name.
    s->DropImage = s->ImageName[0] ? LoadImageByName(s->ImageName) : nullptr;
    if (!s->DropImage) {
        s->ImageName[0] = 0;
        s->DropImage = CreateImage(DropImageSide, DropImageSide, 0, 0);
    }
    if (!s->DropImage)
        return 0;
    for (Sprite*& drop : s->Drops) {
        drop = CreateSpriteForImage(s->DropImage);
        // The drops made so far stay in the state; both callers answer a failure with
        // EndDropEffect, which releases them.
        if (!drop)
            return 0;
        // Marks the drop as not placed yet. UpdateDropEffect does not copy such a drop, and its
        // comparison with the path point sees a difference as soon as there is a point to go to.
        drop->X = drop->Y = SourcePointEnd;
    }
    return 1;
}

// Every drop's class, scale, start and path; `keepMotion` leaves steps, rotations and
// positions as a loaded record gave them.
void build_drops(DropState* s, int32_t width, int32_t height, int32_t speed,
                 const int32_t limits[3], bool keepMotion) {
    // Needs DropImage loaded, and Count and Swing already set. The path runs two image heights
    // past the bottom edge, so a drop leaves the surface before it starts again.
    const int32_t fall = height + 2 * s->DropImage->original_height;
    // The first seed comes from Count, and each later one from the drop before it: with a scale of
    // 400 and a start of (100, -50), drop 2 gets 2 * (400 + 100 - 50 + 1) = 902. Changing the
    // order of the draws or the fields used here changes every path after it, also for loaded
    // records, which hold no paths.
    uint32_t t = static_cast<uint32_t>(s->Count / 2);
    for (int n = 0; n < DropCount; ++n) {
        if (n > 0)
            t = static_cast<uint32_t>(n) *
                static_cast<uint32_t>(s->Scales[n - 1] + s->Starts[n - 1].x + s->Starts[n - 1].y +
                                      1);
        const int cls = RandomMod(EffectRandom(t), 4);
        s->Scales[n] = DropScales[cls];
        if (!keepMotion) {
            // Spreads the drops over the turning speeds 1 to limit: a limit of 3 gives 1, 2, 3, 1,
            // 2 and so on, in degrees per move. A limit of 0 means no turning about that axis and
            // avoids a division by zero.
            s->RotateX[n] = limits[0] ? n % limits[0] + 1 : 0;
            s->RotateY[n] = limits[1] ? n % limits[1] + 1 : 0;
            s->RotateZ[n] = limits[2] ? n % limits[2] + 1 : 0;
        }
        const int32_t x0 = RandomMod(EffectRandom(t + 1), width);
        const int32_t y0 = -RandomMod(EffectRandom(t + 2), height / 2);
        const int32_t reach = RandomMod(EffectRandom(t + 3), 128);
        // The seed's parity chooses the side the drop drifts to: left for even, right for odd.
        const int32_t x1 = (t % 2 == 0) ? x0 - reach : x0 + reach;
        s->Starts[n] = SourcePoint{x0, y0, 0};
        SourcePoint* path = s->Paths + static_cast<size_t>(n) * PathPointCount;
        if (s->Swing == 0) {
            FillLinePath(path, x0, y0, x1, fall);
        } else {
            // The curve's two control points lie at about a quarter and three quarters of the
            // fall, on opposite sides, which gives an S shape. With an even seed, x0 = 140, x1 =
            // 100 and a swing of 50, far is 190 and near is 50, so the curve bulges right first
            // and then left. A fall of 800 puts the points at y = 200 and y = 600.
            const int32_t far = std::max(x0, x1) + s->Swing, near = std::min(x0, x1) - s->Swing;
            const int32_t p1 = t % 2 == 0 ? far : near, p2 = t % 2 == 0 ? near : far;
            FillBezierPath(path, x0, y0, p1, fall / 2 - fall / 4, p2, fall / 2 + fall / 4, x1, fall,
                           fall - y0);
        }
        if (!keepMotion) {
            const int pick = RandomMod(EffectRandom(t + 4), 3);
            // The speed setting adds to the class's base step, cut towards zero: class 0, pick 1
            // and a speed of 10 give 3 + trunc(7.5) = 10. A speed of 0 leaves the base step.
            s->Steps[n] = TruncateToInt(DropBaseSteps[cls][pick] +
                                        std::trunc(speed * DropSpeedFactors[cls][pick]));
            s->Positions[n] = 0;
        }
    }
}

void read_drop_limits(int32_t limits[3]) {
    limits[0] = EffectVariable("$SYSTEM_effect_drop_rotate_x", 0, nullptr);
    limits[1] = EffectVariable("$SYSTEM_effect_drop_rotate_y", 0, nullptr);
    limits[2] = EffectVariable("$SYSTEM_effect_drop_rotate_z", 0, nullptr);
}

} // namespace

void* CreateDropEffect(SceneNode* node, const NodeRequest* request) {
    EndNodeEffect(node);
    auto* s = static_cast<DropState*>(AllocEffectState(sizeof(DropState)));
    if (!s)
        return nullptr;
    GetVariableText("$SYSTEM_effect_drop_image", s->ImageName, DropImageNameSize);
    s->Paths = alloc_paths(DropCount);
    if (!s->Paths || !load_drop_image(s)) {
        // EndDropEffect finds the state through the node, so it has to be attached before the
        // cleanup can release whatever was already made.
        node->EffectState = s;
        EndDropEffect(node, 1);
        return nullptr;
    }
    Sprite* surface = AttachEffectSurface(node, request->AreaWidth, request->AreaHeight, 0, 0);
    if (!surface) {
        node->EffectState = s;
        EndDropEffect(node, 1);
        return nullptr;
    }
    const int32_t density = EffectVariable("$SYSTEM_effect_drop_dencity", DropCount, nullptr);
    // Zero is accepted and shows no drops. A value outside the range means the full number, not
    // the nearest bound.
    s->Count = density < 0 || density >= DropCount ? DropCount : density;
    const int32_t speed = EffectVariable("$SYSTEM_effect_drop_speed", 0, nullptr);
    // A reach far past any surface only bends the curve further; held where sums cannot overflow.
    s->Swing =
        std::clamp(EffectVariable("$SYSTEM_effect_drop_swing", 0, nullptr), -MaxSwing, MaxSwing);
    int32_t limits[3];
    read_drop_limits(limits);
    // Runs after Count and Swing are stored, as it reads both, and after the surface exists, as
    // the starts and the fall depend on its size.
    build_drops(s, surface_width(surface), surface_height(surface), speed, limits, false);
    InstallEffect(node, request->EffectName, UpdateDropEffect, EndDropEffect);
    return s;
}

int UpdateDropEffect(SceneNode* node) {
    DropState* s = drop_of(node);
    Sprite* surface = node->Sprite;
    if (!s || !surface)
        return 0;
    if (!particle_step_due(node, &s->LastStep, DropStepMs))
        return SlotResultEffectWaiting;
    const int32_t rows = surface_height(surface);
    int changed = 0;
    for (int n = 0; n < s->Count; ++n) {
        const SourcePoint* path = s->Paths + static_cast<size_t>(n) * PathPointCount;
        // Covers positions from a loaded record, which are stored without a check. The point is
        // then looked up again, and is still null if the path's first point is unset.
        if (!path_point(path, s->Positions[n]))
            s->Positions[n] = 0;
        const SourcePoint* p = path_point(path, s->Positions[n]);
        Sprite* drop = s->Drops[n];
        // Only a drop that reached another point, or whose scale differs, is turned and projected
        // again. Turning therefore follows movement: a drop resting on one point between steps
        // keeps its angles.
        if (p && drop &&
            (p->x != drop->X || p->y != drop->Y || s->Scales[n] != drop->Transform->Scales[0])) {
            drop->X = p->x;
            drop->Y = p->y;
            SpriteTransform* t = drop->Transform;
            t->Scales[0] = t->Scales[1] = s->Scales[n];
            t->Angles[0] = (t->Angles[0] + s->RotateX[n]) % 360;
            t->Angles[1] = (t->Angles[1] + s->RotateY[n]) % 360;
            t->Angles[2] = (t->Angles[2] + s->RotateZ[n]) % 360;
            // The row count must be the one given to CopySpriteIntoImage below, which walks the
            // spans made here.
            ProjectSprite(t, nullptr, rows, drop->X, drop->Y);
            changed = 1;
        }
        // The position moves on after its point was used, so a new or restarted drop is first
        // shown at the start of its path.
        StepEffectClock(&s->Positions[n], &s->Steps[n], node->Clock);
        if (!path_point(path, s->Positions[n]))
            s->Positions[n] = 0;
    }
    // The surface is wiped as a whole, so every placed drop is copied again, including those that
    // did not move. Later drops overwrite earlier ones without blending.
    clear_surface(surface);
    Image* image = surface->Picture;
    for (int n = 0; n < s->Count; ++n)
        if (s->Drops[n] && s->Drops[n]->X != SourcePointEnd)
            CopySpriteIntoImage(rows, image->pixels, image->width, s->Drops[n]);
    AddDirtySprite(surface);
    return changed ? 1 : SlotResultEffectWaiting;
}

// Also serves as the cleanup for a failed create or load, so each part may be absent. The parts
// are released first, while the state that points to them is still there; ClearNodeEffect comes
// last.
int EndDropEffect(SceneNode* node, int) {
    DropState* s = drop_of(node);
    if (!s)
        return 0;
    destroy_drop_sprites(s);
    FreeBlock(s->Paths);
    s->Paths = nullptr;
    return ClearNodeEffect(node);
}

int SaveDropEffect(SceneNode* node, ByteRecordWriter* writer) {
    const DropState* s = drop_of(node);
    if (!s)
        return 1;
    // Record order: Count, Swing, all steps, all positions, the x, y, z turning speeds drop by
    // drop, then the image name and four zero bytes. Arrays are written for all DropCount drops
    // whatever Count is, so only the name varies in length. LoadDropEffect reads in the same
    // order; change both together.
    int ok = RecordPutU32(writer, static_cast<uint32_t>(s->Count)) &&
             RecordPutU32(writer, static_cast<uint32_t>(s->Swing));
    for (int n = 0; ok && n < DropCount; ++n)
        ok = RecordPutU32(writer, static_cast<uint32_t>(s->Steps[n]));
    for (int n = 0; ok && n < DropCount; ++n)
        ok = RecordPutU32(writer, s->Positions[n]);
    for (int n = 0; ok && n < DropCount; ++n)
        ok = RecordPutU32(writer, static_cast<uint32_t>(s->RotateX[n])) &&
             RecordPutU32(writer, static_cast<uint32_t>(s->RotateY[n])) &&
             RecordPutU32(writer, static_cast<uint32_t>(s->RotateZ[n]));
    return ok &&
           RecordPutBytes(writer, s->ImageName, strnlen(s->ImageName, DropImageNameSize - 1)) &&
           RecordPutU32(writer, 0);
}

int LoadDropEffect(SceneNode* node, ByteRecordReader* reader) {
    // Everything is read into locals first, so a record that ends early returns 0 with the running
    // effect untouched.
    uint32_t count = 0, swing = 0, steps[DropCount], positions[DropCount], rotations[DropCount][3];
    char name[DropImageNameSize];
    int ok = RecordGetU32(reader, &count) && RecordGetU32(reader, &swing);
    for (int n = 0; ok && n < DropCount; ++n)
        ok = RecordGetU32(reader, &steps[n]);
    for (int n = 0; ok && n < DropCount; ++n)
        ok = RecordGetU32(reader, &positions[n]);
    for (int n = 0; ok && n < DropCount; ++n)
        for (int k = 0; ok && k < 3; ++k)
            ok = RecordGetU32(reader, &rotations[n][k]);
    ok = ok && RecordGetText(reader, name, sizeof name);
    if (ok) { // the name's terminator was the first of four zero bytes
        ok = reader->End - reader->Position >= 3 && !reader->Position[0] && !reader->Position[1] &&
             !reader->Position[2];
        if (ok)
            reader->Position += 3;
    }
    if (!ok)
        return 0;
    // A node without a running drop effect is no error: the record has been read to its end, so
    // the reader stands at whatever follows, and the values are dropped.
    DropState* s = node && node->EffectUpdate == UpdateDropEffect ? drop_of(node) : nullptr;
    if (!s || !node->Sprite)
        return 1;
    const auto savedCount = static_cast<int32_t>(count);
    s->Count = savedCount < 0 || savedCount > DropCount ? DropCount : savedCount;
    s->Swing = std::clamp(static_cast<int32_t>(swing), -MaxSwing, MaxSwing);
    for (int n = 0; n < DropCount; ++n) {
        s->Steps[n] = static_cast<int32_t>(steps[n]);
        s->Positions[n] = positions[n];
        s->RotateX[n] = static_cast<int32_t>(rotations[n][0]);
        s->RotateY[n] = static_cast<int32_t>(rotations[n][1]);
        s->RotateZ[n] = static_cast<int32_t>(rotations[n][2]);
    }
    // Must come before load_drop_image, which overwrites the image and sprite pointers without
    // releasing them.
    destroy_drop_sprites(s);
    CopySjisCut(s->ImageName, DropImageNameSize, name);
    if (!load_drop_image(s)) {
        // The effect ends, yet the result is 1, because the record itself was read completely.
        EndDropEffect(node, 1);
        return 1;
    }
    const int32_t limits[3] = {0, 0, 0};
    // Paths are not in the record; they are rebuilt from the restored Count and Swing and the
    // surface's size. With keepMotion set, the zero speed and limits are not used.
    build_drops(s, surface_width(node->Sprite), surface_height(node->Sprite), 0, limits, true);
    return 1;
}

namespace {

RainState* rain_of(SceneNode* node) {
    return static_cast<RainState*>(node->EffectState);
}

// A streak of the colour table's length downward from y; its first visible row takes the
// table's first entry.
void draw_streak(Image* image, int32_t height, int32_t x, int32_t y) {
    // For y = -5 the streak starts at row 0 and loses five rows of length. Near the bottom it is
    // cut at height.
    const int32_t first = std::max(y, 0);
    const int32_t last = std::min(y + RainColourCount, height);
    for (int32_t row = first; row < last; ++row)
        SetImagePixel(image, x, row, RainColourTable[row - first]);
}

} // namespace

void* CreateRainEffect(SceneNode* node, const NodeRequest* request) {
    // Tested before EndNodeEffect, so a refused request leaves the node's present effect running.
    if (node->Sprite)
        return nullptr;
    EndNodeEffect(node);
    auto* s = static_cast<RainState*>(AllocEffectState(sizeof(RainState)));
    if (!s)
        return nullptr;
    s->Paths = alloc_paths(RainCount);
    Sprite* surface = s->Paths
                          ? AttachEffectSurface(node, request->AreaWidth, request->AreaHeight, 0, 0)
                          : nullptr;
    if (!surface) {
        // The state was not attached to the node yet, so its two blocks are freed directly here
        // instead of through EndRainEffect.
        FreeBlock(s->Paths);
        FreeBlock(s);
        return nullptr;
    }
    const int32_t density = EffectVariable("$SYSTEM_effect_rain_dencity", RainCount, nullptr);
    s->Count = std::clamp(density, 0, RainCount);
    int speedSet = 0;
    const int32_t speed = EffectVariable("$SYSTEM_effect_rain_speed", 152, &speedSet);
    // Each class is 8 slower than the one before. A configured speed is held at 1 or more so that
    // no streak stands still or runs backwards: 20 gives 20, 12 and 4, and 1 for any class after
    // that. The 64-bit subtraction keeps extreme settings from overflowing.
    for (int k = 0; k < RainSpeedClasses; ++k)
        s->Classes[k] = speedSet
                            ? static_cast<int32_t>(std::max<int64_t>(1, int64_t{speed} - 8 * k))
                            : 152 - 8 * k;
    const int32_t width = surface_width(surface), height = surface_height(surface);
    for (int n = 0; n < RainCount; ++n) {
        // The multiplier is odd, so t alternates between odd and even and neighbouring streaks
        // lean opposite ways. t % 128 staggers the start heights: the first streak has t = 7919
        // and starts at least 111 rows above the surface.
        const uint32_t t = static_cast<uint32_t>(n + 1) * 7919u;
        const int32_t x0 = RandomMod(EffectRandom(t), width);
        const int32_t y0 =
            -static_cast<int32_t>(t % 128) - RandomMod(EffectRandom(t + 1), height / 2);
        const int32_t reach = RandomMod(EffectRandom(t + 2), 64);
        const int32_t x1 = std::clamp(t % 2 == 0 ? x0 - reach : x0 + reach, 0, width);
        s->Starts[n] = SourcePoint{x0, y0, 0};
        FillLinePath(s->Paths + static_cast<size_t>(n) * PathPointCount, x0, y0, x1, height);
        s->Steps[n] = s->Classes[RandomMod(EffectRandom(t + 3), RainSpeedClasses)];
        s->Positions[n] = 0;
    }
    InstallEffect(node, request->EffectName, UpdateRainEffect, EndRainEffect);
    return s;
}

int UpdateRainEffect(SceneNode* node) {
    RainState* s = rain_of(node);
    Sprite* surface = node->Sprite;
    if (!s || !surface)
        return 0;
    if (!particle_step_due(node, &s->LastStep, DropStepMs))
        return SlotResultEffectWaiting;
    clear_surface(surface);
    const int32_t width = surface_width(surface), height = surface_height(surface);
    for (int n = 0; n < s->Count; ++n) {
        const SourcePoint* path = s->Paths + static_cast<size_t>(n) * PathPointCount;
        const uint32_t index = std::min<uint32_t>(s->Positions[n] >> 16, PathPointCount - 1);
        const SourcePoint& p = path[index];
        if (p.x == SourcePointEnd && p.y == SourcePointEnd)
            break;
        // The vertical margin of one streak length lets a streak that starts above the top edge
        // still show its lower part.
        if (p.x >= 0 && p.x < width && p.y >= -RainColourCount && p.y <= height + RainColourCount)
            draw_streak(surface->Picture, height, p.x, p.y);
        StepEffectClock(&s->Positions[n], &s->Steps[n], node->Clock);
        // Held inside the path first, because the next test indexes the path with this position.
        // Reaching an unset point sends the streak back to its start.
        if ((s->Positions[n] >> 16) >= PathPointCount)
            s->Positions[n] = static_cast<uint32_t>(PathPointCount - 1) << 16;
        if (path[s->Positions[n] >> 16].x == SourcePointEnd)
            s->Positions[n] = 0;
    }
    AddDirtySprite(surface);
    return 1;
}

int EndRainEffect(SceneNode* node, int) {
    if (RainState* s = rain_of(node))
        FreeBlock(s->Paths);
    return ClearNodeEffect(node);
}

int SaveRainEffect(SceneNode* node, ByteRecordWriter* writer) {
    const RainState* s = rain_of(node);
    if (!s)
        return 1;
    // Only Count and the steps are saved. Positions and paths are not, so after loading the
    // streaks go on from wherever the running effect has them.
    int ok = RecordPutU32(writer, static_cast<uint32_t>(s->Count));
    for (int n = 0; ok && n < RainCount; ++n)
        ok = RecordPutU32(writer, static_cast<uint32_t>(s->Steps[n]));
    return ok;
}

int LoadRainEffect(SceneNode* node, ByteRecordReader* reader) {
    uint32_t count = 0, steps[RainCount];
    int ok = RecordGetU32(reader, &count);
    for (int n = 0; ok && n < RainCount; ++n)
        ok = RecordGetU32(reader, &steps[n]);
    if (!ok)
        return 0;
    RainState* s = node && node->EffectUpdate == UpdateRainEffect ? rain_of(node) : nullptr;
    if (!s)
        return 1;
    // The comparison is unsigned, so a stored negative count such as 0xFFFFFFFF becomes RainCount.
    s->Count = static_cast<int32_t>(std::min<uint32_t>(count, RainCount));
    for (int n = 0; n < RainCount; ++n)
        s->Steps[n] = static_cast<int32_t>(steps[n]);
    return 1;
}

void* CreateLookupRainEffect(SceneNode* node, const NodeRequest* request) {
    if (node->Sprite)
        return nullptr;
    EndNodeEffect(node);
    auto* s = static_cast<LookupRainState*>(AllocEffectState(sizeof(LookupRainState)));
    if (!s)
        return nullptr;
    s->LineImage = CreateImage(1, 16, 0xFFFFFFFFu, 128);
    s->Line = CreateSpriteForImage(s->LineImage);
    Sprite* surface = s->Line
                          ? AttachEffectSurface(node, request->AreaWidth, request->AreaHeight, 0, 0)
                          : nullptr;
    if (!surface) {
        // Same order as in EndLookupRainEffect: the sprite goes before the image it was made for.
        if (s->Line)
            s->Line->SpriteDestroy(&s->Line);
        if (s->LineImage)
            DestroyImage(&s->LineImage);
        FreeBlock(s);
        return nullptr;
    }
    // The seed is the sum of the surface's sides, so it depends on the surface's size alone: 800 x
    // 600 gives 1400.
    const uint32_t seed = static_cast<uint32_t>(surface_width(surface) + surface_height(surface));
    s->Line->X = surface_width(surface) / 2;
    s->Line->Y = surface_height(surface) / 2;
    s->Line->Transform->Angles[2] = RandomMod(EffectRandom(seed), 360);
    s->Speed = LookupSpeeds[RandomMod(EffectRandom(seed + 1), 12)];
    node->EffectUpdate = UpdateLookupRainEffect;
    node->EffectEnd = EndLookupRainEffect;
    return s;
}

int UpdateLookupRainEffect(SceneNode* node) {
    auto* s = static_cast<LookupRainState*>(node->EffectState);
    Sprite* surface = node->Sprite;
    if (!s || !surface)
        return 0;
    // Opacity is not looked at here, unlike in particle_step_due, so this effect also redraws a
    // hidden surface.
    if (node->Clock - s->LastStep < LookupStepMs)
        return SlotResultEffectWaiting;
    s->LastStep = node->Clock;
    clear_surface(surface);
    const int32_t rows = surface_height(surface);
    ProjectSprite(s->Line->Transform, nullptr, rows, s->Line->X, s->Line->Y);
    CopySpriteIntoImage(rows, surface->Picture->pixels, surface->Picture->width, s->Line);
    AddDirtySprite(surface);
    return 1;
}

int EndLookupRainEffect(SceneNode* node, int) {
    auto* s = static_cast<LookupRainState*>(node->EffectState);
    if (!s)
        return 0;
    if (s->Line)
        s->Line->SpriteDestroy(&s->Line);
    if (s->LineImage)
        DestroyImage(&s->LineImage);
    return ClearNodeEffect(node);
}

void* CreateFloatBubbleEffect(SceneNode* node, const NodeRequest*) {
    EndNodeEffect(node);
    auto* s = static_cast<FloatBubbleState*>(AllocEffectState(sizeof(FloatBubbleState)));
    if (!s)
        return nullptr;
    Sprite* bubble = CreateSpriteFromFile("data/particle.png");
    s->Paths = bubble ? alloc_paths(BubbleCount) : nullptr;
    if (!s->Paths) {
        // The sprite has not been given to the node yet, so it has to be destroyed here.
        if (bubble)
            bubble->SpriteDestroy(&bubble);
        FreeBlock(s);
        ClearNodeEffect(node);
        return nullptr;
    }
    Image* image = bubble->Picture;
    // Each pass works on the result of the last, so the softening adds up. It is done once, on the
    // sprite's own picture, before any bubble is drawn; a picture with a side of 4 or less stays
    // as it is.
    for (int pass = 0; pass < 8; ++pass)
        BoxBlur3x3(image->pixels, image->width, image->height);
    // Without a region of its own the node uses the whole screen. The area is copied into the
    // state, so later changes to the region do not move the bubbles.
    const ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    s->AreaX = region->Clip.X;
    s->AreaY = region->Clip.Y;
    s->AreaWidth = region->Clip.Width;
    s->AreaHeight = region->Clip.Height;
    s->Clock = node->Clock;
    const auto seed = static_cast<uint32_t>(s->AreaWidth + s->AreaHeight);
    for (int n = 0; n < BubbleCount; ++n) {
        const uint32_t t = seed + static_cast<uint32_t>(n) * 31u;
        const int cls = RandomMod(EffectRandom(t), 4);
        s->ClassValues[n] = BubbleClassValues[cls];
        s->Scales[n] = BubbleScales[cls];
        s->Steps[n] = BubbleSteps[cls][RandomMod(EffectRandom(t + 1), 3)];
        const int32_t x = s->AreaX + RandomMod(EffectRandom(t + 2), s->AreaWidth);
        // Bubbles rise straight up, from one image height below the area to one above it: an area
        // from 0 to 600 with a 32 high image gives a path from y = 632 to y = -32.
        const int32_t y = s->AreaY + s->AreaHeight + image->original_height;
        s->Starts[n] = SourcePoint{x, y, 0};
        FillLinePath(s->Paths + static_cast<size_t>(n) * PathPointCount, x, y, x,
                     s->AreaY - image->original_height);
    }
    // From here the node holds the sprite, which is why EndFloatBubbleEffect frees only the paths.
    // This single sprite draws all the bubbles.
    AdoptNodeSprite(node, bubble);
    node->NodeSlots.DrawRoutine = DrawFloatBubbles;
    node->EffectUpdate = UpdateFloatBubbleEffect;
    node->EffectEnd = EndFloatBubbleEffect;
    return s;
}

int UpdateFloatBubbleEffect(SceneNode* node) {
    auto* s = static_cast<FloatBubbleState*>(node->EffectState);
    if (!s)
        return 0;
    if (!node->Sprite || node->Sprite->Opacity == 0)
        return SlotResultEffectWaiting;
    // There is no minimum interval here: every update of a visible node moves all the bubbles, and
    // one that runs off its path starts again at the bottom.
    for (int n = 0; n < BubbleCount; ++n) {
        StepEffectClock(&s->Positions[n], &s->Steps[n], node->Clock);
        if (!path_point(s->Paths + static_cast<size_t>(n) * PathPointCount, s->Positions[n]))
            s->Positions[n] = 0;
    }
    s->Clock = node->Clock;
    // The area is marked as a whole because bubbles can be anywhere in it, and their old places
    // need redrawing as well.
    AddDirtyRect(s->AreaX, s->AreaY, s->AreaWidth, s->AreaHeight);
    return 1;
}

int DrawFloatBubbles(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state) {
    const auto* s = static_cast<const FloatBubbleState*>(state);
    if (!sprite || !s || !s->Paths)
        return 1;
    SpriteTransform* t = sprite->Transform;
    // The one sprite is scaled and projected anew for each bubble, so its own scales are kept here
    // and put back at the end.
    const int32_t scales[2] = {t->Scales[0], t->Scales[1]};
    for (int n = 0; n < BubbleCount; ++n) {
        const SourcePoint* p =
            path_point(s->Paths + static_cast<size_t>(n) * PathPointCount, s->Positions[n]);
        if (!p)
            continue;
        t->Scales[0] = t->Scales[1] = s->Scales[n];
        ProjectSprite(t, nullptr, SpanTableRows, p->x, p->y);
        DrawSpriteByOpacity(sprite, mask, rule, nullptr);
    }
    t->Scales[0] = scales[0];
    t->Scales[1] = scales[1];
    // Projects the sprite at its own place again. Without this the transform would keep the spans
    // of the last bubble drawn.
    ProjectSprite(t, nullptr, SpanTableRows, sprite->X, sprite->Y);
    return 1;
}

int EndFloatBubbleEffect(SceneNode* node, int) {
    if (auto* s = static_cast<FloatBubbleState*>(node->EffectState))
        FreeBlock(s->Paths);
    return ClearNodeEffect(node);
}

} // namespace q2
