// Moves, Bezier moves, fades, zooms, rotations and shakes of nodes: the setups that fill a
// channel and install its step, the steps the render thread runs once per frame, and the resets.
#include "scenegraph/timed_actions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "graphics/cube_renderer.h"
#include "graphics/screen.h"
#include "graphics/image.h"
#include "graphics/path_points.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/easing_tables.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/transition_channel.h"
#include "scenegraph/view_region.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"

namespace q2 {

namespace {

// Upper bound of points for a straight move; SetupMove allocates this many whatever the length of
// the line.
constexpr int32_t LinePointCapacity = 16000;
// Each curve segment gets this many points, so the longest path of 255 segments takes 255 * 1024 =
// 261120 points.
constexpr int32_t BezierSegmentPoints = 1024;
constexpr int32_t MaxBezierSegments = 255;
constexpr int32_t FrameNodeMargin = 8;

// A table position is fixed point with the entry in the upper 16 bits and the fraction below:
// 0x00028000 is entry 2, and a position of 1 is still entry 0.
uint32_t entry_of(uint32_t position) { return position >> 16; }

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A node may hold a region that another node owns. Just the owner counts as the window, so an
// action on a node that merely refers to the region does not move, scale or turn it. The camera
// test below works the same way.
bool is_window_node(const SceneNode* node) {
    return node->ViewRegion && node->ViewRegion->Owner == node;
}

bool has_trail(const SceneNode* node) { return node->AfterimageTrail.TrailActive != 0; }

bool is_camera_node(const SceneNode* node) {
    return node->CameraRecord && node->CameraRecord->Owner == node;
}

// The transform a rotation turns on a flat sprite; a cube's picture is turned by its camera.
SpriteTransform* flat_transform(const SceneNode* node) {
    // Null for a cube as well as for a node without a sprite, so callers can use the result as the
    // test for a flat picture.
    return node->Sprite && !node->CubeObject ? node->Sprite->Transform : nullptr;
}

// The cube's exact angles (what it is drawn from) and whole-degree angles; no rebuild.
void turn_cube(CubeObject* cube, const double exact[3], const int32_t whole[3]) {
    cube->AngleX = exact[0];
    cube->AngleY = exact[1];
    cube->AngleZ = exact[2];
    cube->TurnX = whole[0];
    cube->TurnY = whole[1];
    cube->TurnZ = whole[2];
}

bool shows_frame_image(const SceneNode* node) {
    return node->Sprite && node->Sprite->Picture &&
           node->Sprite->Picture->format == ImageFormatFrame;
}

// Projects the sprite at its own position and composes its mask.
void project_sprite(SceneNode* node) {
    // The projection comes before the mask, and the mask is composed with the parent's even when
    // the sprite has no transform.
    Sprite* sprite = node->Sprite;
    if (!sprite)
        return;
    if (sprite->Transform)
        ProjectSprite(sprite->Transform, node->CameraRecord, SpanTableRows, sprite->X, sprite->Y);
    if (node->NodeSlots.MaskComposer)
        node->NodeSlots.MaskComposer(node->MaskBuffer,
                                     node->Parent ? node->Parent->MaskBuffer : nullptr);
}

// Puts the node's picture, window or camera where its X, Y, Z say.
void place_node(SceneNode* node) {
    // The first role that fits wins: window, camera, cube, then flat sprite. A window with a
    // sprite therefore moves its region and leaves the sprite's X and Y alone.
    if (is_window_node(node)) {
        node->ViewRegion->X = node->X;
        node->ViewRegion->Y = node->Y;
        UpdateWindowClip(node);
    } else if (is_camera_node(node)) {
        node->CameraRecord->X = node->X;
        node->CameraRecord->Y = node->Y;
        node->CameraRecord->Z = node->Z;
        // The camera is not drawn itself; Changed records that its position is new.
        node->CameraRecord->Changed = 1;
    } else if (node->CubeObject) {
        node->CubeObject->X = node->X;
        node->CubeObject->Y = node->Y;
        node->CubeObject->Z = node->Z;
        BuildCubeMatrices(node->CubeObject);
    } else if (node->Sprite) {
        node->Sprite->X = node->X;
        node->Sprite->Y = node->Y;
        project_sprite(node);
    }
}

// The buffer is cleared and at most 15 bytes are copied, so the name is terminated even when it is
// cut.
void copy_easing_name(char (&out)[16], const char* name) {
    std::memset(out, 0, sizeof out);
    if (name)
        std::strncpy(out, name, sizeof out - 1);
}

// Succeeds when the easing routine reports success and has also left a table. On failure the
// caller resets its channel, which frees what was built so far.
bool build_table(double** table, const char* easing, int32_t frames, double amplitude) {
    return SelectEasing(easing)(table, frames, amplitude) != 0 && *table;
}

// The value of a target text: '@n' and '@#var' add to the current value, anything else is its
// integer value (absent: 0). False when a relative variable does not exist.
bool read_value(const char* text, int32_t current, int32_t* out, bool* relative) {
    *relative = text && text[0] == '@';
    if (!text) {
        *out = 0;
        return true;
    }
    // The '@' decides, not the sign: with a current value of 100, "-30" gives -30 while "@-30"
    // gives 70.
    if (!*relative) {
        *out = std::atoi(text);
        return true;
    }
    const char* rest = text + 1;
    int64_t add = 0;
    if (*rest == '#' || *rest == '$') {
        ScriptVariable* variable = FindVariable(rest);
        if (!variable)
            return false;
        const double number = std::trunc(variable->Number);
        // The limits are applied while the number is still a double, since converting one outside
        // the integer range is undefined.
        add = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : int64_t(number);
    } else {
        add = std::atoi(rest);
    }
    *out = clamp32(int64_t{current} + add);
    return true;
}

// For opacity, scales and angles, where a relative target needs no different treatment once it has
// been added up.
bool read_plain(const char* text, int32_t current, int32_t* out) {
    bool relative = false;
    return read_value(text, current, out, &relative);
}

// A move target on one axis, with the frame-image margin (x and y) and the parent's origin.
bool read_position(SceneNode* node, const char* text, int32_t current, int32_t origin,
                   bool planar, int32_t* out) {
    bool relative = false;
    if (!read_value(text, current, out, &relative))
        return false;
    // A relative target starts from the node's present position, which already contains margin and
    // origin, so neither is applied again.
    if (relative)
        return true;
    // A target equal to the current coordinate is left without the margin. Otherwise a frame image
    // sent to 100 from 50 aims at 92, and with a propagating parent whose origin is 20 it ends at
    // 112.
    if (planar && shows_frame_image(node) && *out != current)
        *out = clamp32(int64_t{*out} - FrameNodeMargin);
    // The parent's origin turns a position given relative to the parent into the node's own
    // coordinates. While the engine is in StateLoading the value is taken as it stands.
    if (node->Parent && node->Parent->Propagate && Core.EngineState.load() != StateLoading)
        *out = clamp32(int64_t{*out} + origin);
    return true;
}

void set_position(SceneNode* node, int32_t x, int32_t y, int32_t z) {
    node->X = x;
    node->Y = y;
    node->Z = z;
}

// Marks the node before and after the change, so that both the area it leaves and the one it
// reaches are drawn anew.
void jump_to(SceneNode* node, int32_t x, int32_t y, int32_t z) {
    InvalidateNode(node);
    set_position(node, x, y, z);
    place_node(node);
    InvalidateNode(node);
}

// Starts a move channel over the points already in PathPoints.
void arm_move(SceneNode* node, const NodeRequest* request, int32_t points) {
    // The caller has filled PathPoints and the start and target fields. The table runs over the
    // number of points, so the easing decides which point is shown at which frame and the path
    // itself stays the same. Running is still 0 from the reset, and StepMove does nothing until it
    // is set.
    MoveChannel& c = node->MoveChannel;
    c.PointCount = points;
    c.FrameCount = ActionFrameCount(request->Duration);
    if (!build_table(&c.Table, request->EasingName, c.FrameCount, points)) {
        // The reset also frees the points and the path text the setup has already stored in the
        // channel.
        ResetMove(node);
        return;
    }
    copy_easing_name(c.EasingName, request->EasingName);
    c.Duration = request->Duration;
    c.TableIndex = 0;
    c.Step = 1;
    node->NodeSlots.MoveSlot = StepMove;
}

// The number of a Bezier coordinate: a number, a variable (its number, or its text's integer
// value; 0 when missing), or '@' with either, relative to the current value. False when the
// relative variable is missing.
bool bezier_value(const char* text, size_t length, int32_t current, int32_t* out) {
    char buffer[128];
    // The text is a slice of the path and has no terminator of its own, so it is copied; anything
    // past 127 bytes is cut.
    if (length >= sizeof buffer)
        length = sizeof buffer - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    const bool relative = buffer[0] == '@';
    const char* word = relative ? buffer + 1 : buffer;
    int64_t value = 0;
    if (*word == '#' || *word == '$') {
        ScriptVariable* variable = FindVariable(word);
        if (!variable) {
            // A missing variable leaves an absolute coordinate at 0 but makes a relative one fail,
            // which rejects the whole path.
            if (relative)
                return false;
        } else if (variable->Type == VariableText) {
            value = std::atoi(variable->Text);
        } else {
            const double n = std::trunc(variable->Number);
            value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int64_t(n);
        }
    } else {
        value = std::atoi(word);
    }
    *out = clamp32(relative ? int64_t{current} + value : value);
    return true;
}

// Neighbouring segments share their end point, so n segments need 3n + 1 points: 4 for one
// segment, 7 for two and 766 for the limit of 255.
struct BezierPath {
    int32_t Segments;
    SourcePoint Points[3 * MaxBezierSegments + 1]; // end, control, control, end, ...
    int32_t Count;
};

// The syntax check: non-empty, balanced brackets, 1..255 segments.
int32_t bezier_segments(const char* text) {
    // Counts brackets without looking at their order, which parse_bezier checks. Just the round
    // ones are ends: "(0,0){10,0}{20,5}(30,5)" has four pairs and two ends, so one segment.
    if (!text || !*text)
        return -1;
    long open = 0, close = 0, ends = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '(' || *p == '{')
            ++open;
        else if (*p == ')' || *p == '}')
            ++close;
        if (*p == ')')
            ++ends;
    }
    if (open != close || ends < 2 || ends - 1 > MaxBezierSegments)
        return -1;
    return static_cast<int32_t>(ends - 1);
}

// Reads the points of the path in order and writes the resolved copy into out (when given).
// The pattern must be end, control, control, end, ...; false on any other form.
bool parse_bezier(const char* text, const SceneNode* node, BezierPath* path, char* out,
                  size_t outSize, size_t* measured) {
    // Works in two passes. Without an output buffer it still adds up the length, which lets the
    // caller allocate before parsing again to write. Segments must be set before the call, as the
    // final count is compared with it.
    size_t length = 0;
    auto emit = [&](const char* s, size_t n) {
        if (out && length + n < outSize)
            std::memcpy(out + length, s, n);
        length += n;
    };
    path->Count = 0;
    const char* p = text;
    while (*p) {
        const char open = *p;
        // Whatever stands between the brackets is passed through to the copy unchanged.
        if (open != '(' && open != '{') {
            emit(p, 1);
            ++p;
            continue;
        }
        const char close = open == '(' ? ')' : '}';
        const bool isEnd = open == '(';
        // The place in the sequence fixes the bracket: points 0, 3, 6 and so on must be round, the
        // two between them curly. The same line keeps Count within the array.
        if (isEnd != (path->Count % 3 == 0) || path->Count >= 3 * MaxBezierSegments + 1)
            return false;
        emit(p, 1);
        ++p;
        int32_t values[2] = {0, 0};
        for (int axis = 0; axis < 2; ++axis) {
            const char* start = p;
            // A coordinate also stops at a comma on the second axis, so a third coordinate fails
            // at the test for the closing bracket.
            while (*p && *p != ',' && *p != ')' && *p != '}')
                ++p;
            if (!bezier_value(start, static_cast<size_t>(p - start), axis ? node->Y : node->X,
                              &values[axis]))
                return false;
            // The longest integer, -2147483648, takes 11 characters and its terminator, so 16
            // bytes hold any value.
            char number[16];
            const int n = std::snprintf(number, sizeof number, "%d", values[axis]);
            emit(number, static_cast<size_t>(n));
            if (axis == 0) {
                if (*p != ',')
                    return false;
                emit(p, 1);
                ++p;
            }
        }
        if (*p != close)
            return false;
        emit(p, 1);
        ++p;
        path->Points[path->Count++] = SourcePoint{values[0], values[1], 0};
    }
    if (out && length < outSize)
        out[length] = 0;
    *measured = length;
    // Fails when the path stops in the middle of a segment, or when the points found do not match
    // the ends counted beforehand.
    return path->Count == 3 * path->Segments + 1;
}

// The signed 16-bit half of a packed amplitude word and the unsigned one.
int16_t upper_half(int32_t word) {
    // Reverses the packing in StartShake: 0xFFF60014 gives -10 here and 20 from the lower half.
    return static_cast<int16_t>(static_cast<uint32_t>(word) >> 16);
}
uint16_t lower_half(int32_t word) { return static_cast<uint16_t>(static_cast<uint32_t>(word)); }

// The table holds the distance covered, not the value: from 1000 towards 400, an entry of 150.8 is
// cut to 150 and gives 850. Setups must therefore build the table with the absolute difference as
// its amplitude.
int32_t amplitude_step(int32_t start, int32_t end, const double* table, uint32_t i) {
    const int32_t v = static_cast<int32_t>(table[i]);
    return start < end ? start + v : start - v;
}

} // namespace

double ActionFrameRate() {
    const ScreenRecord& screen = Screen();
    // The remainder keeps the index inside the table whatever the screen record holds.
    const double rate = screen.FrameRates[screen.FrameRateIndex % FrameTableSize];
    return rate > 0.0 ? rate : 60.0; // the frame tables are not made yet: their default rate
}

int32_t ActionFrameTime() {
    const ScreenRecord& screen = Screen();
    const int32_t ms = screen.FrameTimes[screen.FrameRateIndex % FrameTableSize];
    return ms > 0 ? ms : 16;
}

int32_t ActionFrameCount(int32_t durationMs) {
    // A negative duration counts as 0, and a long one is held at MaxActionFrames.
    const int32_t n = EasingFrameCount(durationMs < 0 ? 0 : durationMs);
    return n > MaxActionFrames ? MaxActionFrames : n;
}

// Returns whether the command should wait and for how long. "true" in either case gives -1, but no
// wait when the duration is 0. An integer other than 0 gives that limit even for an action without
// a duration. Absent text, other words and "0" mean no wait.
int ActionWaitLimit(const char* wait, int32_t duration, int32_t* limit) {
    if (!wait)
        return 0;
    // Setting bit 0x20 folds upper case to lower: 'T' is 0x54 and becomes 0x74, 't'.
    if (std::strlen(wait) == 4 && (wait[0] | 0x20) == 't' && (wait[1] | 0x20) == 'r' &&
        (wait[2] | 0x20) == 'u' && (wait[3] | 0x20) == 'e') {
        *limit = -1;
        return duration != 0 ? 1 : 0;
    }
    if (!IsIntegerText(wait))
        return 0;
    const long long value = std::atoll(wait);
    if (value == 0)
        return 0;
    *limit = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
    return 1;
}

// Stops the move where the node stands; position and target are not applied. The trail is captured
// first, while the channel still holds its data, and the blocks are freed before the memset erases
// their pointers. The memset also clears Running and SkipNextSetup.
int ResetMove(SceneNode* node) {
    MoveChannel& c = node->MoveChannel;
    if (has_trail(node))
        CaptureAfterimageTargets(node, StepMove);
    FreeEasingTable(&c.Table);
    FreeBlock(c.PathPoints);
    FreeBlock(c.PathText);
    std::memset(&c, 0, sizeof c);
    node->NodeSlots.MoveSlot = SlotIdle;
    return 1;
}

int ResetFade(SceneNode* node) {
    FreeEasingTable(&node->FadeChannel.Table);
    std::memset(&node->FadeChannel, 0, sizeof node->FadeChannel);
    node->NodeSlots.FadeSlot = SlotIdle;
    return 1;
}

// Leaves the scales as the last step set them. As with the move, the trail must be captured before
// the channel is cleared.
int ResetZoom(SceneNode* node) {
    if (has_trail(node))
        CaptureAfterimageTargets(node, StepZoom);
    FreeEasingTable(&node->ZoomChannel.TableX);
    FreeEasingTable(&node->ZoomChannel.TableY);
    std::memset(&node->ZoomChannel, 0, sizeof node->ZoomChannel);
    node->NodeSlots.ZoomSlot = SlotIdle;
    return 1;
}

int ResetRotate(SceneNode* node) {
    if (has_trail(node))
        CaptureAfterimageTargets(node, StepRotate);
    FreeEasingTable(&node->RotateChannel.TableX);
    FreeEasingTable(&node->RotateChannel.TableY);
    FreeEasingTable(&node->RotateChannel.TableZ);
    std::memset(&node->RotateChannel, 0, sizeof node->RotateChannel);
    node->NodeSlots.RotateSlot = SlotIdle;
    return 1;
}

int ResetShake(SceneNode* node) {
    FreeEasingTable(&node->ShakeChannel.TableX);
    FreeEasingTable(&node->ShakeChannel.TableY);
    std::memset(&node->ShakeChannel, 0, sizeof node->ShakeChannel);
    node->NodeSlots.ShakeSlot = SlotIdle;
    return 1;
}

// Puts the slots of the five actions here back to SlotIdle and ends a transition too. The node
// keeps whatever position, opacity, scales and angles it had reached.
void ResetNodeActions(SceneNode* node) {
    ResetMove(node);
    ResetFade(node);
    ResetZoom(node);
    ResetRotate(node);
    ResetShake(node);
    ResetTransition(node);
}

int SetupMove(SceneNode* node, NodeRequest* request) {
    MoveChannel& c = node->MoveChannel;
    // The flag swallows one setup: it is cleared and the channel is kept as it is, with its step
    // still installed. StepMove clears it too, so it lasts at most until the next running step.
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    // The old move ends before the targets are read, so relative values count from the place it
    // had reached. A target that cannot be read therefore still stops the old move.
    ResetMove(node);
    int32_t tx = 0, ty = 0, tz = 0;
    if (!read_position(node, request->ArgumentTexts[1], node->X, node->OriginX, true, &tx) ||
        !read_position(node, request->ArgumentTexts[2], node->Y, node->OriginY, true, &ty) ||
        !read_position(node, request->ArgumentTexts[3], node->Z, node->OriginZ, false, &tz))
        return 1;
    if (request->Duration <= 0) {
        jump_to(node, tx, ty, tz);
        return 1;
    }
    c.StartX = node->X;
    c.StartY = node->Y;
    c.StartZ = node->Z;
    c.TargetX = tx;
    c.TargetY = ty;
    c.TargetZ = tz;
    c.PathPoints = static_cast<SourcePoint*>(AllocBlock(sizeof(SourcePoint) * LinePointCapacity));
    if (!c.PathPoints) {
        ResetMove(node);
        return 1;
    }
    int32_t count = LinePoints3D(c.PathPoints, c.StartX, c.StartY, c.StartZ, tx, ty, tz,
                                 LinePointCapacity);
    // The exact target is added as the last point while there is room. StepMove sets the target
    // itself at the end, so a full array still finishes in the right place.
    if (count < LinePointCapacity)
        c.PathPoints[count++] = SourcePoint{tx, ty, tz};
    arm_move(node, request, count);
    return 1;
}

int SetupBezierMove(SceneNode* node, NodeRequest* request) {
    MoveChannel& c = node->MoveChannel;
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    ResetMove(node);
    const char* text = request->ArgumentTexts[4];
    // The record with its 766 points stays in per-thread storage instead of on the stack. Segments
    // is set here and parse_bezier restarts Count at 0, so nothing of an earlier path is used.
    static thread_local BezierPath path;
    path.Segments = bezier_segments(text);
    size_t length = 0;
    if (path.Segments <= 0 || !parse_bezier(text, node, &path, nullptr, 0, &length))
        return 1;
    // Rounding down to 64 and adding 128 leaves at least 65 bytes beyond the text: a length of 100
    // gives 192, one of 63 gives 128. That covers the terminator the second pass writes.
    const size_t textSize = (length / 64) * 64 + 128;
    c.PathText = static_cast<char*>(AllocBlock(textSize));
    if (!c.PathText)
        return ResetMove(node);
    parse_bezier(text, node, &path, c.PathText, textSize, &length);
    const SourcePoint& last = path.Points[path.Count - 1];
    if (request->Duration <= 0) {
        // The reset frees the path text, but the last point lives in the parsed path rather than
        // the channel and is still good for the jump. A Bezier path is flat, so the node lands on
        // Z 0.
        ResetMove(node);
        jump_to(node, last.x, last.y, 0);
        return 1;
    }
    c.StartX = node->X;
    c.StartY = node->Y;
    c.StartZ = node->Z;
    c.TargetX = last.x;
    c.TargetY = last.y;
    c.TargetZ = 0;
    const int32_t total = path.Segments * BezierSegmentPoints;
    c.PathPoints = static_cast<SourcePoint*>(AllocBlock(sizeof(SourcePoint) * total));
    if (!c.PathPoints)
        return ResetMove(node);
    for (int32_t k = 0; k < path.Segments; ++k) {
        // Segment k uses points 3k to 3k + 3 and fills its own run of 1024: segment 1 takes points
        // 3, 4, 5 and 6 and writes from index 1024.
        const SourcePoint* q = &path.Points[3 * k];
        BezierPoints(c.PathPoints + k * BezierSegmentPoints, q[0].x, q[0].y, q[1].x, q[1].y,
                     q[2].x, q[2].y, q[3].x, q[3].y, BezierSegmentPoints);
    }
    arm_move(node, request, total);
    return 1;
}

// Shows the path point that the easing table names for the current frame, then advances the table
// clock. The result is 1 when the node changed and also when the channel is not running or has
// just ended; 0 means this frame left the node where it was.
int StepMove(SceneNode* node) {
    MoveChannel& c = node->MoveChannel;
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    const uint32_t i = entry_of(c.TableIndex);
    if (i >= static_cast<uint32_t>(c.FrameCount)) {
        InvalidateNode(node);
        // The end sets the stored target rather than the last point, so the node lands exactly
        // however the table was rounded.
        set_position(node, c.TargetX, c.TargetY, c.TargetZ);
        place_node(node);
        if (has_trail(node)) {
            StepAfterimage(node, StepMove);
            // The channel stays in place until the trail has caught up. TableIndex is past the end
            // by then, so the following frames come back to this branch.
            if (TrailCatchingUp(node, StepMove))
                return 1;
        }
        ResetMove(node);
        InvalidateNode(node);
        return 1;
    }
    int32_t p = static_cast<int32_t>(c.Table[i]);
    // The table can reach PointCount, one past the last point, or more with an easing that
    // overshoots. Below 0 no point is shown for the frame, but the clock still advances.
    if (p >= c.PointCount)
        p = c.PointCount - 1;
    int result = 0;
    if (p >= 0) {
        const SourcePoint& q = c.PathPoints[p];
        if (q.x != node->X || q.y != node->Y || q.z != node->Z) {
            if (has_trail(node))
                StepAfterimage(node, StepMove);
            // The old area is marked here, before the position changes; the new one is marked
            // after the clock step.
            InvalidateNode(node);
            set_position(node, q.x, q.y, q.z);
            place_node(node);
            // A node that has not moved can still need drawing, because its trail is moving up to
            // it.
            result = 1;
        } else if (has_trail(node) && StepAfterimage(node, StepMove)) {
            InvalidateNode(node);
            place_node(node);
            result = 1;
        }
    }
    StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    if (result)
        InvalidateNode(node);
    return result;
}

int SetupFade(SceneNode* node, NodeRequest* request) {
    Sprite* sprite = node->Sprite;
    if (!sprite)
        return 1;
    FadeChannel& c = node->FadeChannel;
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    ResetFade(node);
    // Opacity is 0 to 255 on the sprite but per mille in requests, so relative targets work in per
    // mille. From 128 the current value is 501; "@-100" asks for 401, which becomes 102 on the
    // sprite.
    const int32_t current = sprite->Opacity * 1000 / 255;
    int32_t target = 0;
    if (!read_plain(request->ArgumentTexts[0], current, &target))
        return 1;
    target = target < 0 ? 0 : target > 1000 ? 1000 : target;
    c.StartOpacity = sprite->Opacity;
    c.TargetOpacity = static_cast<uint8_t>(target * 0.255);
    const int32_t d = std::abs(int32_t{c.TargetOpacity} - int32_t{c.StartOpacity});
    // A fade that would change nothing builds no table and takes the immediate path below, even
    // with a duration.
    if (request->Duration > 0 && d > 0) {
        c.FrameCount = ActionFrameCount(request->Duration);
        if (!build_table(&c.Table, request->EasingName, c.FrameCount, d))
            return ResetFade(node);
        copy_easing_name(c.EasingName, request->EasingName);
        c.Duration = request->Duration;
        c.TableIndex = 0;
        c.Step = 1;
        node->NodeSlots.FadeSlot = StepFade;
        return 1;
    }
    const uint8_t final = c.TargetOpacity;
    sprite->Opacity = 1; // the area reaches the dirty rectangle even from full transparency
    InvalidateNode(node);
    sprite->Opacity = final;
    ResetFade(node);
    return 1;
}

int StepFade(SceneNode* node) {
    Sprite* sprite = node->Sprite;
    if (!sprite)
        return 0;
    FadeChannel& c = node->FadeChannel;
    // A channel that is set up but not yet running reports 1 and leaves the opacity alone.
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    const uint32_t i = entry_of(c.TableIndex);
    int result = 0;
    if (i >= static_cast<uint32_t>(c.FrameCount)) {
        sprite->Opacity = c.TargetOpacity;
        ResetFade(node);
        result = 1;
    } else {
        const int32_t v = static_cast<int32_t>(c.Table[i]);
        // The table's amplitude is the difference of the two opacities, and its value is added or
        // subtracted according to direction: from 200 to 50, an entry of 30 gives 170.
        const uint8_t next = static_cast<uint8_t>(
            c.TargetOpacity > c.StartOpacity ? c.StartOpacity + v : c.StartOpacity - v);
        if (next != sprite->Opacity) {
            sprite->Opacity = next;
            result = 1;
        }
        StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    }
    if (result) {
        const uint8_t kept = sprite->Opacity;
        // The sprite is made opaque just while its area is marked. A step that lands on 0 must
        // still have its area redrawn, or the last visible picture would stay on screen.
        sprite->Opacity = 255;
        InvalidateNode(node);
        sprite->Opacity = kept;
    }
    return result;
}

int SetupZoom(SceneNode* node, NodeRequest* request) {
    const bool window = is_window_node(node);
    if (!window && !node->Sprite)
        return 1;
    ZoomChannel& c = node->ZoomChannel;
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    ResetZoom(node);
    // A window is scaled through its region's transform, even if the node has a sprite as well.
    SpriteTransform* transform = window ? &node->ViewRegion->Transform : node->Sprite->Transform;
    if (!transform)
        return 1;
    const int32_t sx = transform->Scales[0], sy = transform->Scales[1];
    int32_t tx = 0, ty = 0;
    if (!read_plain(request->ArgumentTexts[1], sx, &tx) ||
        !read_plain(request->ArgumentTexts[2], sy, &ty))
        return 1;
    if (request->Duration <= 0) {
        // An immediate zoom marks the area at the old scale, projects at the new one and marks
        // again. The channel is already reset and no step is installed.
        InvalidateNode(node);
        transform->Scales[0] = tx;
        transform->Scales[1] = ty;
        if (window)
            UpdateWindowClip(node);
        else
            project_sprite(node);
        InvalidateNode(node);
        return 1;
    }
    c.StartScaleX = sx;
    c.StartScaleY = sy;
    c.TargetScaleX = tx;
    c.TargetScaleY = ty;
    c.FrameCount = ActionFrameCount(request->Duration);
    // The difference is taken in doubles, where two integers far apart cannot overflow.
    const double ax = std::fabs(double(tx) - sx), ay = std::fabs(double(ty) - sy);
    if (!build_table(&c.TableX, request->EasingName, c.FrameCount, ax) ||
        !build_table(&c.TableY, request->EasingName, c.FrameCount, ay))
        return ResetZoom(node);
    copy_easing_name(c.EasingName, request->EasingName);
    // The entry after the last frame gets the full distance, so the tables must have room for
    // FrameCount + 1 values.
    c.TableX[c.FrameCount] = ax;
    c.TableY[c.FrameCount] = ay;
    c.Duration = request->Duration;
    c.TableIndex = 0;
    c.Step = 1;
    node->NodeSlots.ZoomSlot = StepZoom;
    return 1;
}

int StepZoom(SceneNode* node) {
    ZoomChannel& c = node->ZoomChannel;
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    const bool window = is_window_node(node);
    SpriteTransform* region = window ? &node->ViewRegion->Transform : nullptr;
    SpriteTransform* own = node->Sprite ? node->Sprite->Transform : nullptr;
    const uint32_t i = entry_of(c.TableIndex);
    int result = 0;
    if (i < static_cast<uint32_t>(c.FrameCount)) {
        const int32_t sx = amplitude_step(c.StartScaleX, c.TargetScaleX, c.TableX, i);
        const int32_t sy = amplitude_step(c.StartScaleY, c.TargetScaleY, c.TableY, i);
        SpriteTransform* t = region ? region : own;
        // While frames run, a trail follows the sprite's own scale and is not stepped for a
        // window.
        const bool trail = !region && has_trail(node);
        if (t && (t->Scales[0] != sx || t->Scales[1] != sy)) {
            // The trail is stepped while the transform still has the old scales, before they are
            // overwritten.
            if (trail)
                StepAfterimage(node, StepZoom);
            InvalidateNode(node);
            t->Scales[0] = sx;
            t->Scales[1] = sy;
            result = 1;
        } else if (trail && StepAfterimage(node, StepZoom)) {
            result = 1;
        }
        StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    } else {
        InvalidateNode(node);
        // At the end both transforms take the target, though the frames before changed the
        // sprite's own just when the node was no window.
        for (SpriteTransform* t : {region, own})
            if (t) {
                t->Scales[0] = c.TargetScaleX;
                t->Scales[1] = c.TargetScaleY;
            }
        if (has_trail(node))
            StepAfterimage(node, StepZoom);
        // The channel is kept while the trail still catches up; the frames until then repeat this
        // branch with the same target.
        if (!TrailCatchingUp(node, StepZoom))
            ResetZoom(node);
        result = 1;
    }
    if (window)
        UpdateWindowClip(node);
    if (!result)
        return 0;
    project_sprite(node);
    InvalidateNode(node);
    return 1;
}

int SetupRotate(SceneNode* node, NodeRequest* request) {
    const bool window = is_window_node(node);
    const bool camera = is_camera_node(node);
    SpriteTransform* own = flat_transform(node);
    CubeObject* cube = node->CubeObject;
    // A node can be turned as a window, camera, cube or flat sprite; with none of these the
    // request is accepted and does nothing.
    if (!window && !camera && !own && !cube)
        return 1;
    RotateChannel& c = node->RotateChannel;
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    ResetRotate(node);
    // Later sources replace earlier ones, so a flat sprite's angles win over those of a camera or
    // window on the same node. Cube and flat sprite exclude each other.
    int32_t start[3] = {0, 0, 0};
    if (window)
        std::memcpy(start, node->ViewRegion->Transform.Angles, sizeof start);
    if (cube) {
        start[0] = cube->TurnX;
        start[1] = cube->TurnY;
        start[2] = cube->TurnZ;
    }
    if (camera) {
        start[0] = node->CameraRecord->AngleX;
        start[1] = node->CameraRecord->AngleY;
        start[2] = node->CameraRecord->AngleZ;
    }
    if (own)
        std::memcpy(start, own->Angles, sizeof start);
    int32_t target[3];
    // The targets are read before the duration is looked at, so a missing relative variable leaves
    // the angles unchanged, but the former rotation has already been reset.
    for (int a = 0; a < 3; ++a)
        if (!read_plain(request->ArgumentTexts[1 + a], start[a], &target[a]))
            return 1;
    if (request->Duration <= 0) {
        InvalidateNode(node);
        SetWholeAngles(node, target);
        InvalidateNode(node);
        return 1;
    }
    // Copies three integers from the X field on, which relies on the X, Y and Z angles lying next
    // to each other in the channel. StepRotate reads them the same way.
    std::memcpy(&c.StartAngleX, start, sizeof start);
    std::memcpy(&c.TargetAngleX, target, sizeof target);
    c.FrameCount = ActionFrameCount(request->Duration);
    // The three tables are reached through member pointers so that one loop can build them. If a
    // later one fails, the reset frees those already made.
    double* RotateChannel::*tables[3] = {&RotateChannel::TableX, &RotateChannel::TableY,
                                         &RotateChannel::TableZ};
    for (int a = 0; a < 3; ++a) {
        const double amplitude = std::fabs(double(target[a]) - start[a]);
        if (!build_table(&(c.*tables[a]), request->EasingName, c.FrameCount, amplitude))
            return ResetRotate(node);
        (c.*tables[a])[c.FrameCount] = amplitude;
    }
    copy_easing_name(c.EasingName, request->EasingName);
    c.Duration = request->Duration;
    c.TableIndex = 0;
    c.Step = 1;
    node->NodeSlots.RotateSlot = StepRotate;
    return 1;
}

// Sets the angles on whatever roles the node has, not just the first that fits. Nothing is marked
// for drawing here: the callers invalidate before and after.
void SetWholeAngles(SceneNode* node, const int32_t angles[3]) {
    if (is_window_node(node)) {
        std::memcpy(node->ViewRegion->Transform.Angles, angles, 3 * sizeof(int32_t));
        UpdateWindowClip(node);
    }
    if (is_camera_node(node)) {
        node->CameraRecord->AngleX = angles[0];
        node->CameraRecord->AngleY = angles[1];
        node->CameraRecord->AngleZ = angles[2];
        node->CameraRecord->Changed = 1;
    }
    if (CubeObject* cube = node->CubeObject) {
        // The cube is drawn from its exact angles: they land on the whole degrees too, so an
        // instant turn shows and a timed one ends on its target rather than a frame short.
        const double exact[3] = {double(angles[0]), double(angles[1]), double(angles[2])};
        turn_cube(cube, exact, angles);
        BuildCubeMatrices(cube);
    }
    if (SpriteTransform* own = flat_transform(node)) {
        std::memcpy(own->Angles, angles, 3 * sizeof(int32_t));
        project_sprite(node);
    }
}

// Turns the window, cube, camera and flat sprite of a node by the same angles. Each is compared
// with its own current state, and the projections and matrices are rebuilt once at the end if
// something changed.
int StepRotate(SceneNode* node) {
    RotateChannel& c = node->RotateChannel;
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    const bool window = is_window_node(node);
    const bool camera = is_camera_node(node);
    SpriteTransform* own = flat_transform(node);
    CubeObject* cube = node->CubeObject;
    const uint32_t i = entry_of(c.TableIndex);
    int result = 0;
    if (i < static_cast<uint32_t>(c.FrameCount)) {
        const int32_t* start = &c.StartAngleX;
        const int32_t* target = &c.TargetAngleX;
        const double* tables[3] = {c.TableX, c.TableY, c.TableZ};
        double exact[3];
        int32_t whole[3];
        for (int a = 0; a < 3; ++a) {
            // The fraction is kept for smooth turning and the whole degrees are cut towards zero:
            // from 0 to -90, an entry of 12.75 gives -12.75 exact and -12 whole.
            exact[a] = start[a] < target[a] ? start[a] + tables[a][i] : start[a] - tables[a][i];
            whole[a] = static_cast<int32_t>(exact[a]);
        }
        // Compares the exact angles, so a turn of less than a degree still counts as a change. The
        // trail is stepped and the old area marked before the transform is overwritten.
        auto apply = [&](SpriteTransform* t) {
            if (!t || std::memcmp(t->ExactAngles, exact, sizeof exact) == 0)
                return;
            if (t == own && has_trail(node))
                StepAfterimage(node, StepRotate);
            InvalidateNode(node);
            std::memcpy(t->ExactAngles, exact, sizeof exact);
            std::memcpy(t->Angles, whole, sizeof whole);
            result = 1;
        };
        if (window)
            apply(&node->ViewRegion->Transform);
        if (cube && (cube->AngleX != exact[0] || cube->AngleY != exact[1] ||
                     cube->AngleZ != exact[2])) {
            InvalidateNode(node);
            turn_cube(cube, exact, whole);
            result = 1;
        }
        if (camera) {
            CameraRecord* cam = node->CameraRecord;
            // The camera takes whole degrees and signals a turn through Changed; the result is
            // left alone, so a node that is just a camera returns 0 on these frames.
            if (cam->AngleX != whole[0] || cam->AngleY != whole[1] || cam->AngleZ != whole[2]) {
                cam->AngleX = whole[0];
                cam->AngleY = whole[1];
                cam->AngleZ = whole[2];
                cam->Changed = 1;
            }
        }
        apply(own);
        if (!result && own && has_trail(node) && StepAfterimage(node, StepRotate))
            result = 1;
        StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    } else {
        // The end goes through SetWholeAngles, which lands each role on its target and projects or
        // rebuilds it.
        InvalidateNode(node);
        const int32_t target[3] = {c.TargetAngleX, c.TargetAngleY, c.TargetAngleZ};
        SetWholeAngles(node, target);
        if (own && has_trail(node))
            StepAfterimage(node, StepRotate);
        if (!TrailCatchingUp(node, StepRotate))
            ResetRotate(node);
        result = 1;
    }
    if (!result)
        return 0;
    if (window)
        UpdateWindowClip(node);
    if (own)
        project_sprite(node);
    if (cube)
        BuildCubeMatrices(cube);
    InvalidateNode(node);
    return 1;
}

namespace {

// The shaken node shows at its own place again: the area its last shake put it in and its own
// are drawn anew.
void settle_shaken_node(SceneNode* node) {
    InvalidateNode(node);
    // A window's region still holds the displaced place and is copied back from the node. A
    // sprite's own X and Y were already restored by StepShake, so projecting it again is enough.
    if (is_window_node(node)) {
        node->ViewRegion->X = node->X;
        node->ViewRegion->Y = node->Y;
        UpdateWindowClip(node);
    } else {
        project_sprite(node);
    }
    InvalidateNode(node);
}

} // namespace

int SetupShake(SceneNode* node, NodeRequest* request) {
    const bool window = is_window_node(node);
    if (!window && !node->Sprite)
        return 1;
    ShakeChannel& c = node->ShakeChannel;
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    // A shake replaced leaves the node where its last step put it: it comes back first.
    if (node->NodeSlots.ShakeSlot == StepShake)
        settle_shaken_node(node);
    // Settling must come first: the reset puts the slot back to idle, after which the test above
    // could no longer tell that a shake was in progress.
    ResetShake(node);
    c.StartAmplitudeX = upper_half(request->StartValue);
    c.StartAmplitudeY = lower_half(request->StartValue);
    c.EndAmplitudeX = upper_half(request->EndValue);
    c.EndAmplitudeY = lower_half(request->EndValue);
    // A shake without a duration moves nothing; it serves to stop one in progress and put the node
    // back.
    if (request->Duration <= 0) {
        settle_shaken_node(node);
        return ResetShake(node);
    }
    c.FrameCount = ActionFrameCount(request->Duration);
    // The tables carry the change of the amplitude, not the offset itself: the shake grows or
    // fades from the start pair to the end pair.
    if (!build_table(&c.TableX, request->EasingName, c.FrameCount,
                     std::abs(int32_t{c.EndAmplitudeX} - c.StartAmplitudeX)) ||
        !build_table(&c.TableY, request->EasingName, c.FrameCount,
                     std::abs(int32_t{c.EndAmplitudeY} - c.StartAmplitudeY)))
        return ResetShake(node);
    copy_easing_name(c.EasingName, request->EasingName);
    c.Duration = request->Duration;
    // In fixed point this is still entry 0, so the first step reads the starting amplitude.
    c.TableIndex = 1;
    c.Step = 1;
    c.Sign = 1;
    c.LastOffsetX = c.LastOffsetY = 0;
    c.IntervalMs = request->ActionParameter;
    // Counting from now means the first displacement waits for the interval too, instead of coming
    // with the first step.
    c.LastShakeTime = plat::TimeMs();
    node->NodeSlots.ShakeSlot = StepShake;
    return 1;
}

// Throws the node to alternating sides of its place, with an amplitude taken from the tables. The
// offset affects what is drawn and is removed from the node's or sprite's own coordinates before
// the step returns, so a shake does not drift.
int StepShake(SceneNode* node) {
    ShakeChannel& c = node->ShakeChannel;
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    const bool window = is_window_node(node);
    Sprite* sprite = window ? nullptr : node->Sprite;
    const uint32_t i = entry_of(c.TableIndex);
    if (i >= static_cast<uint32_t>(c.FrameCount)) {
        settle_shaken_node(node);
        return ResetShake(node);
    }
    const int32_t ax = amplitude_step(c.StartAmplitudeX, c.EndAmplitudeX, c.TableX, i);
    const int32_t ay = amplitude_step(c.StartAmplitudeY, c.EndAmplitudeY, c.TableY, i);
    const int32_t dx = ax * c.Sign, dy = ay * c.Sign;
    // The table clock advances before the interval test, so frames without a displacement still
    // count towards the duration.
    StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    // With an interval of 33 the node moves once 34 ms have passed. The comparison is signed, so
    // an interval of -1 lets even an elapsed time of 0 through and the node moves on each step.
    if (static_cast<int32_t>(node->Clock - c.LastShakeTime) <= c.IntervalMs)
        return 0;
    c.LastShakeTime = node->Clock;
    c.Sign = -c.Sign;
    if (window) {
        // The node borrows the displaced position while its region is moved and marked, then gives
        // it back below; reading X and Y between frames yields the true place.
        node->X += dx;
        node->Y += dy;
        InvalidateNode(node);
        node->ViewRegion->X = node->X;
        node->ViewRegion->Y = node->Y;
        UpdateWindowClip(node);
        InvalidateNode(node);
        node->X -= dx;
        node->Y -= dy;
        // The region keeps the displaced place until the next shake or the end.
    } else if (sprite) {
        const int32_t ownX = sprite->X, ownY = sprite->Y;
        // The sprite is first projected where the last shake drew it, so that this area is marked.
        // Without that, the picture of the last displacement would not be cleared.
        sprite->X = ownX + c.LastOffsetX;
        sprite->Y = ownY + c.LastOffsetY;
        project_sprite(node);
        InvalidateNode(node);
        sprite->X = ownX + dx;
        sprite->Y = ownY + dy;
        project_sprite(node);
        InvalidateNode(node);
        // The coordinates go back to the true place but the projection is not redone, so the
        // sprite is drawn displaced until the next shake or the end.
        sprite->X = ownX;
        sprite->Y = ownY;
    }
    c.LastOffsetX = dx;
    c.LastOffsetY = dy;
    return 1;
}

// ---- the commands ----

namespace {

struct ActionCommand {
    int32_t Key;
    ScriptBlock* Block;
    const char* Pattern;
    // Names the step to wait for, one of the SlotIdStep values. Straight and Bezier moves share
    // one, as both run StepMove.
    int32_t Kind;
    bool NeedsTaker; // fails when no node took the request
};

// The common path of the commands: complete the request, run its setup callback on the matching
// nodes, then wait if the text asks for it. 0 means an empty pattern or, where a taker is needed,
// that no node took the request.
int run_command(const ActionCommand& command, NodeRequest* request, const char* wait) {
    if (!command.Pattern || !command.Pattern[0])
        return 0;
    request->TreeKey = command.Key;
    request->Block = command.Block;
    // Copies at most the size less one, so the terminator comes from the request having been
    // zeroed by whoever made it. A longer pattern is cut.
    std::strncpy(request->Pattern, command.Pattern, sizeof request->Pattern - 1);
    if (request->Duration < 0)
        request->Duration = 0;
    LockScene();
    const int acted = ForEachMatchingNode(FindTreeFirstNode(command.Key), request);
    // The lock covers just the walk and is released before a wait, which can last as long as the
    // action.
    UnlockScene();
    if (command.NeedsTaker && !acted)
        return 0;
    int32_t limit = -1;
    if (!ActionWaitLimit(wait, request->Duration, &limit))
        return 1;
    SwitchRenderForWait(1, command.Block);
    WaitForAction(command.Pattern, command.Key, command.Block, limit, command.Kind);
    ScriptBlock* block = command.Block;
    // After the wait, rendering is switched off again for a block that is neither in process mode
    // nor anonymous, provided the render thread runs.
    if (block && block->RunMode != RunModeProcess && block->Kind != BlockKindAnonymous &&
        IsRenderThreadRunning())
        SetRenderActive(0);
    return 1;
}

} // namespace

// The way in for actions that prepare a NodeRequest of their own; it gets the same pattern,
// duration and wait handling as the commands below.
int RunActionCommand(int32_t key, ScriptBlock* block, const char* pattern, int32_t kind,
                     bool needsTaker, NodeRequest* request, const char* wait) {
    return run_command({key, block, pattern, kind, needsTaker}, request, wait);
}

// The coordinates go in argument places 1 to 3, where SetupMove reads them. The result is 1 even
// when no node matched, as a move needs no taker.
int StartMove(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration, const char* x,
              const char* y, const char* z, const char* easing, const char* wait) {
    NodeRequest request{};
    request.Duration = duration;
    request.ArgumentTexts[1] = x;
    request.ArgumentTexts[2] = y;
    request.ArgumentTexts[3] = z;
    request.EasingName = easing;
    request.Callback = SetupMove;
    return run_command({key, block, pattern, SlotIdStepMove, false}, &request, wait);
}

int StartBezierMove(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                    const char* path, const char* easing, const char* wait) {
    NodeRequest request{};
    request.Duration = duration;
    // Place 4 is where SetupBezierMove looks for the path text; it does not read places 1 to 3.
    request.ArgumentTexts[4] = path;
    request.EasingName = easing;
    request.Callback = SetupBezierMove;
    return run_command({key, block, pattern, SlotIdStepMove, false}, &request, wait);
}

int StartFade(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* opacity, const char* easing, const char* wait) {
    NodeRequest request{};
    request.Duration = duration;
    // Opacity travels as text in place 0, in per mille, so it can also be relative or name a
    // variable.
    request.ArgumentTexts[0] = opacity;
    request.EasingName = easing;
    request.Callback = SetupFade;
    return run_command({key, block, pattern, SlotIdStepFade, false}, &request, wait);
}

int StartZoom(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* scaleX, const char* scaleY, const char* easing, const char* wait) {
    NodeRequest request{};
    request.Duration = duration;
    request.ArgumentTexts[1] = scaleX;
    request.ArgumentTexts[2] = scaleY;
    request.EasingName = easing;
    request.Callback = SetupZoom;
    return run_command({key, block, pattern, SlotIdStepZoom, false}, &request, wait);
}

// Unlike a move, fade or zoom, a rotation returns 0 when no node took the request, and then does
// not wait.
int StartRotate(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                const char* angleX, const char* angleY, const char* angleZ, const char* easing,
                const char* wait) {
    NodeRequest request{};
    request.Duration = duration;
    request.ArgumentTexts[1] = angleX;
    request.ArgumentTexts[2] = angleY;
    request.ArgumentTexts[3] = angleZ;
    request.EasingName = easing;
    request.Callback = SetupRotate;
    return run_command({key, block, pattern, SlotIdStepRotate, true}, &request, wait);
}

// Turns a rate in per mille of the frame rate into milliseconds between displacements. At 60
// frames per second, 500 means 30 a second and 33 ms; 1000 means 16 ms. A rate of 0 or below gives
// -1.
int32_t ShakeInterval(int32_t rate) {
    const double perSecond = rate / 1000.0 * ActionFrameRate();
    if (!(perSecond > 0.0))
        return -1; // every frame
    const double interval = std::trunc(1000.0 / perSecond);
    return interval > INT32_MAX ? INT32_MAX : static_cast<int32_t>(interval);
}

int StartShake(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
               int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t rate,
               const char* easing, const char* wait) {
    if (rate > 1000)
        return 0;
    // The two axes have different ranges: X may run from -32768 to 32767, Y from 0 to 65535.
    // Values outside are held at the bounds, so one axis cannot spill into the other when packed.
    auto clampX = [](int32_t v) { return v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v; };
    auto clampY = [](int32_t v) { return v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : v; };
    NodeRequest request{};
    request.Duration = duration;
    // X goes in the upper half and Y in the lower: -10 and 20 become 0xFFF60014. The shift is done
    // unsigned so that a negative X keeps its bit pattern.
    request.StartValue = static_cast<int32_t>((static_cast<uint32_t>(clampX(startX)) << 16) |
                                              static_cast<uint32_t>(clampY(startY)));
    request.EndValue = static_cast<int32_t>((static_cast<uint32_t>(clampX(endX)) << 16) |
                                            static_cast<uint32_t>(clampY(endY)));
    request.ActionParameter = ShakeInterval(rate);
    request.EasingName = easing;
    request.Callback = SetupShake;
    return run_command({key, block, pattern, SlotIdStepShake, true}, &request, wait);
}

} // namespace q2
