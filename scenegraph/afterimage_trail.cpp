// Afterimage trails: up to three copies of a sprite node's transform that replay its move, zoom
// and rotation a few table entries late, then catch up once the action has ended.
#include "scenegraph/afterimage_trail.h"

#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"

namespace q2 {

namespace {

// The values index TrailRunning, so their order must stay move, rotate, zoom.
enum Action { Move = 0, Rotate = 1, Zoom = 2 };

// A table entry of zero or less counts as 16 ms, which keeps the division in lag_entries away from
// zero.
int32_t frame_time() {
    const ScreenRecord& screen = Screen();
    const int32_t t = screen.FrameTimes[screen.FrameRateIndex % FrameTableSize];
    return t > 0 ? t : 16;
}

// The lag of copy k (1-based) in table entries.
int32_t lag_entries(int32_t k, int32_t lagMs) {
    // With a lag of 50 ms, speed factor 1 and a frame time of 16 ms, copies 1, 2 and 3 trail by 3,
    // 6 and 9 entries (3.125, 6.25 and 9.375 truncated).
    const double entries = std::trunc(double(k) * lagMs * CurrentSpeedFactor() / frame_time());
    // Clamped while still a double, because converting a value out of int32_t range is undefined.
    if (entries > MaxActionFrames)
        return MaxActionFrames;
    return entries < 0 ? 0 : static_cast<int32_t>(entries);
}

// A missing table reads as no progress, which leaves a copy at the action's start value.
double table_at(const double* table, int32_t j) {
    return table ? table[j] : 0.0;
}

// The amount is a distance from the start, so the direction comes from comparing the two ends. It
// is truncated before it is applied: from 100 towards 40, an amount of 12.7 gives 88, not 87.
int32_t signed_step(int32_t start, int32_t target, double amount) {
    return start < target ? start + static_cast<int32_t>(amount)
                          : start - static_cast<int32_t>(amount);
}

// Copy k takes the value of entry j of the action; true when it changed.
bool place_copy(SceneNode* node, Action action, int32_t slot, int32_t j, bool ended) {
    AfterimageTrail& trail = node->AfterimageTrail;
    SpriteTransform& t = trail.CopyTransforms[slot];
    if (action == Move) {
        const MoveChannel& c = node->MoveChannel;
        if (!c.PathPoints || c.PointCount <= 0)
            return false;
        // A move table holds indices into the path points, not distances. They are clamped at both
        // ends: with 20 points, an entry of 20 reads point 19.
        int32_t p = static_cast<int32_t>(table_at(c.Table, j));
        if (p >= c.PointCount)
            p = c.PointCount - 1;
        if (p < 0)
            p = 0;
        const SourcePoint& q = c.PathPoints[p];
        if (q.x == trail.CopyX[slot] && q.y == trail.CopyY[slot])
            return false;
        trail.CopyX[slot] = q.x;
        trail.CopyY[slot] = q.y;
        return true;
    }
    if (action == Rotate) {
        const RotateChannel& c = node->RotateChannel;
        // The angles are read as an array from the X field on, so the channel must keep X, Y and Z
        // adjacent and in that order.
        const int32_t* start = &c.StartAngleX;
        const int32_t* target = &c.TargetAngleX;
        const double* tables[3] = {c.TableX, c.TableY, c.TableZ};
        double exact[3];
        for (int a = 0; a < 3; ++a) {
            const double amount = table_at(tables[a], j);
            // A running rotation keeps the fraction of the amount; an ended one drops it first, so
            // that the copy comes to rest on whole angles.
            exact[a] = ended ? signed_step(start[a], target[a], amount)
                             : (start[a] < target[a] ? start[a] + amount : start[a] - amount);
        }
        // Compared on the exact angles, so a turn of less than one whole unit still counts as a
        // change.
        if (std::memcmp(t.ExactAngles, exact, sizeof exact) == 0)
            return false;
        std::memcpy(t.ExactAngles, exact, sizeof exact);
        for (int a = 0; a < 3; ++a)
            t.Angles[a] = static_cast<int32_t>(exact[a]);
        return true;
    }
    const ZoomChannel& c = node->ZoomChannel;
    const int32_t sx = signed_step(c.StartScaleX, c.TargetScaleX, table_at(c.TableX, j));
    const int32_t sy = signed_step(c.StartScaleY, c.TargetScaleY, table_at(c.TableY, j));
    if (t.Scales[0] == sx && t.Scales[1] == sy)
        return false;
    t.Scales[0] = sx;
    t.Scales[1] = sy;
    return true;
}

// Tells whether a copy is still short of the action's end value. Rotation is judged by the whole
// angles, since the target has no fraction.
bool differs_from_target(const SceneNode* node, Action action, int32_t slot) {
    const AfterimageTrail& trail = node->AfterimageTrail;
    const SpriteTransform& t = trail.CopyTransforms[slot];
    if (action == Move)
        return trail.CopyX[slot] != node->MoveChannel.TargetX ||
               trail.CopyY[slot] != node->MoveChannel.TargetY;
    if (action == Rotate) {
        const RotateChannel& c = node->RotateChannel;
        return t.Angles[0] != c.TargetAngleX || t.Angles[1] != c.TargetAngleY ||
               t.Angles[2] != c.TargetAngleZ;
    }
    return t.Scales[0] != node->ZoomChannel.TargetScaleX ||
           t.Scales[1] != node->ZoomChannel.TargetScaleY;
}

void channel_position(const SceneNode* node, Action action, uint32_t* index, int32_t* frames) {
    if (action == Move) {
        *index = node->MoveChannel.TableIndex;
        *frames = node->MoveChannel.FrameCount;
    } else if (action == Rotate) {
        *index = node->RotateChannel.TableIndex;
        *frames = node->RotateChannel.FrameCount;
    } else {
        *index = node->ZoomChannel.TableIndex;
        *frames = node->ZoomChannel.FrameCount;
    }
}

// Projects every used copy at its place and adds its area to the dirty rectangle.
void project_copies(SceneNode* node) {
    // The sprite borrows each copy's transform and position while InvalidateNode runs, so that the
    // dirty area is the copy's. Its own values must go back afterwards, or the node would stay at
    // the last copy's place and point into the trail's buffer.
    AfterimageTrail& trail = node->AfterimageTrail;
    Sprite* sprite = node->Sprite;
    SpriteTransform* own = sprite->Transform;
    const int32_t x = sprite->X, y = sprite->Y;
    for (int32_t k = 0; k < trail.CopyCount; ++k) {
        ProjectSprite(&trail.CopyTransforms[k], node->CameraRecord, SpanTableRows, trail.CopyX[k],
                      trail.CopyY[k]);
        sprite->Transform = &trail.CopyTransforms[k];
        sprite->X = trail.CopyX[k];
        sprite->Y = trail.CopyY[k];
        InvalidateNode(node);
    }
    sprite->Transform = own;
    sprite->X = x;
    sprite->Y = y;
}

// While the action runs, each copy takes the table entry that lies its lag behind the current one.
// Once the action has ended, the entry count stands in for the current entry and the lag itself
// shrinks with real time, which draws the copies in.
bool step_action(SceneNode* node, Action action) {
    AfterimageTrail& trail = node->AfterimageTrail;
    int32_t* lag = action == Move     ? &trail.MoveLag
                   : action == Rotate ? &trail.RotateLag
                                      : &trail.ZoomLag;
    uint32_t* clock = action == Move     ? &trail.MoveClock
                      : action == Rotate ? &trail.RotateClock
                                         : &trail.ZoomClock;
    // Three places are enough because StartAfterimage refuses more than three copies.
    int32_t lags[3] = {0, 0, 0};
    for (int32_t k = 1; k <= trail.CopyCount; ++k)
        lags[k - 1] = lag_entries(k, *lag);
    // Set on each step and cleared only by a step after the action's end that finds no copy short
    // of its target.
    trail.TrailRunning[action] = 255;
    uint32_t index = 0;
    int32_t n = 0;
    channel_position(node, action, &index, &n);
    // The upper 16 bits of the index are the table entry: 0x00053000 is entry 5.
    const int64_t i = index >> 16;
    const uint32_t now = plat::TimeMs();
    bool changed = false;
    if (i < n) {
        for (int32_t k = trail.CopyCount; k >= 1; --k) {
            // A copy whose lag reaches back before the start keeps its place. At entry 4 with lags
            // of 3 and 6, copy 1 takes entry 1 while copy 2 still waits at -2.
            const int64_t j = i - lags[k - 1];
            if (j >= 0 && place_copy(node, action, k - 1, static_cast<int32_t>(j), false))
                changed = true;
        }
    } else {
        for (int32_t k = trail.CopyCount; k >= 1; --k) {
            // With 40 entries, a 16 ms frame, speed factor 1 and 50 ms of lag, copy 1 takes entry
            // 37. As the lag falls by 16 ms a step to 34, 18 and 2, it takes 38, 39 and 40.
            const int64_t j = int64_t{n} - lags[k - 1];
            if (j < 0)
                continue;
            // The result is ignored on purpose: a copy may stand still for a step and yet be short
            // of the target, and the trail must then go on.
            place_copy(node, action, k - 1, static_cast<int32_t>(j), true);
            if (j < n && differs_from_target(node, action, k - 1))
                changed = true;
        }
        // The shorter lag takes effect on the next step. The unsigned difference stays right when
        // the millisecond clock wraps, and the clock is renewed on running steps too, so only the
        // time since the last step is taken off.
        const int64_t left = int64_t{*lag} - static_cast<int64_t>(now - *clock);
        *lag = left < 0 ? 0 : static_cast<int32_t>(left);
        if (!changed)
            trail.TrailRunning[action] = 0;
    }
    *clock = now;
    return changed;
}

} // namespace

int StartAfterimage(AfterimageTrail* trail, Sprite* sprite, int32_t copies, int32_t opacity,
                    int32_t lagMs) {
    if (!trail || !sprite || !sprite->Transform)
        return 0;
    // The unsigned comparison tests both bounds at once: an opacity of 0 wraps to 4294967295 and
    // fails, while 1000 gives 999 and passes.
    if (copies < 0 || copies >= 4 || static_cast<uint32_t>(opacity - 1) > 999u)
        return 0;
    // Allocated before the old buffer is freed, so that a failure leaves the present trail whole.
    auto* block = static_cast<SpriteTransform*>(AllocBlock(4 * sizeof(SpriteTransform)));
    if (!block)
        return 0;
    std::memset(block, 0, 4 * sizeof(SpriteTransform));
    FreeBlock(trail->CopyTransforms);
    trail->CopyTransforms = block;
    trail->CopyCount = copies;
    std::memset(trail->TrailRunning, 0, sizeof trail->TrailRunning);
    trail->CopyOpacity = opacity;
    trail->TrailActive = 1;
    trail->LagMs = trail->MoveLag = trail->RotateLag = trail->ZoomLag = lagMs;
    trail->MoveClock = trail->RotateClock = trail->ZoomClock = plat::TimeMs();
    const SpriteTransform& own = *sprite->Transform;
    // Each copy starts exactly on the node, with its shape, texture coordinates and transform
    // values; a field not copied here stays zero from the clearing above.
    for (int32_t k = 0; k < copies; ++k) {
        trail->CopyX[k] = sprite->X;
        trail->CopyY[k] = sprite->Y;
        SpriteTransform& t = block[k];
        t.CornerCount = own.CornerCount;
        std::memcpy(t.Corners, own.Corners, sizeof t.Corners);
        t.Width = own.Width;
        t.Height = own.Height;
        std::memcpy(t.U, own.U, sizeof t.U);
        std::memcpy(t.V, own.V, sizeof t.V);
        std::memcpy(t.Reserved0, own.Reserved0, sizeof t.Reserved0);
        t.Depth = own.Depth;
        std::memcpy(t.ExactAngles, own.ExactAngles, sizeof t.ExactAngles);
        std::memcpy(t.Angles, own.Angles, sizeof t.Angles);
        std::memcpy(t.Scales, own.Scales, sizeof t.Scales);
        t.AnchorX = own.AnchorX;
        t.AnchorY = own.AnchorY;
        t.Reserved1 = own.Reserved1;
    }
    return 1;
}

int StepAfterimage(SceneNode* node, NodeStepSlot routine) {
    Sprite* sprite = node ? node->Sprite : nullptr;
    AfterimageTrail& trail = node->AfterimageTrail;
    if (!sprite || !sprite->Transform || !trail.TrailActive || !trail.CopyTransforms)
        return 0;
    bool changed = false;
    // A routine other than these three moves no copy and gives 0.
    if (routine == StepMove)
        changed = step_action(node, Move);
    else if (routine == StepRotate)
        changed = step_action(node, Rotate);
    else if (routine == StepZoom)
        changed = step_action(node, Zoom);
    if (!changed)
        return 0;
    project_copies(node);
    return 1;
}

int CaptureAfterimageTargets(SceneNode* node, NodeStepSlot routine) {
    Sprite* sprite = node ? node->Sprite : nullptr;
    AfterimageTrail& trail = node->AfterimageTrail;
    if (!sprite || !sprite->Transform || !trail.CopyTransforms)
        return 1;
    // Keeps the loops below within the three copies a trail can have.
    const int32_t count = trail.CopyCount < 4 ? trail.CopyCount : 3;
    const SpriteTransform& own = *sprite->Transform;
    if (routine == StepMove) {
        trail.TrailRunning[Move] = 0;
        // step_action wears the lag down after an action ends, often to 0. Without the full value
        // back, the copies of the next action would sit on the node instead of trailing it.
        trail.MoveLag = trail.LagMs;
        for (int32_t k = 0; k < count; ++k) {
            trail.CopyX[k] = sprite->X;
            trail.CopyY[k] = sprite->Y;
        }
    } else if (routine == StepRotate) {
        trail.TrailRunning[Rotate] = 0;
        trail.RotateLag = trail.LagMs;
        for (int32_t k = 0; k < count; ++k)
            std::memcpy(trail.CopyTransforms[k].Angles, own.Angles, sizeof own.Angles);
    } else if (routine == StepZoom) {
        trail.TrailRunning[Zoom] = 0;
        trail.ZoomLag = trail.LagMs;
        for (int32_t k = 0; k < count; ++k)
            std::memcpy(trail.CopyTransforms[k].Scales, own.Scales, sizeof own.Scales);
    }
    return 1;
}

int TrailCatchingUp(const SceneNode* node, NodeStepSlot routine) {
    const AfterimageTrail& trail = node->AfterimageTrail;
    if (!trail.TrailActive)
        return 0;
    // Any routine other than StepMove and StepRotate is taken as the zoom.
    const int at = routine == StepMove ? Move : routine == StepRotate ? Rotate : Zoom;
    return trail.TrailRunning[at] != 0;
}

void FreeAfterimage(SceneNode* node) {
    FreeBlock(node->AfterimageTrail.CopyTransforms);
    // Clearing the pointer along with the rest keeps a second call from freeing the same buffer
    // again.
    std::memset(&node->AfterimageTrail, 0, sizeof node->AfterimageTrail);
}

int ApplyBlur(SceneNode* node, NodeRequest* request) {
    if (!node->Sprite)
        return 0;
    // The copies on screen now go with the trail they belong to, also where they lag far
    // behind the node.
    if (node->AfterimageTrail.TrailActive && node->AfterimageTrail.CopyTransforms)
        project_copies(node);
    // Switching off keeps the copy buffer, which goes at the next successful start or in
    // FreeAfterimage. A start refused for its count or opacity leaves the earlier trail as it was,
    // and the node still counts as handled.
    if (request->Flag)
        StartAfterimage(&node->AfterimageTrail, node->Sprite, request->CopyCount,
                        request->OpacityScale, request->Duration);
    else
        node->AfterimageTrail.TrailActive = 0;
    InvalidateNode(node);
    return 1;
}

int SetNodeBlur(int32_t key, const char* pattern, int on, int32_t copies, int32_t opacity,
                int32_t lagMs) {
    if (!pattern || !pattern[0])
        return 0;
    NodeRequest request{};
    request.TreeKey = key;
    // One byte is left out of the copy, so a pattern that is too long is cut and still ends in the
    // zero of the cleared request.
    std::strncpy(request.Pattern, pattern, sizeof request.Pattern - 1);
    request.Flag = on;
    request.CopyCount = copies;
    request.OpacityScale = opacity;
    request.Duration = lagMs;
    request.Callback = ApplyBlur;
    // Held over the lookup and the whole walk, because ApplyBlur replaces copy buffers and briefly
    // points sprites at other transforms.
    LockScene();
    const int acted = ForEachMatchingNode(FindTreeFirstNode(key), &request);
    UnlockScene();
    return acted;
}

} // namespace q2
