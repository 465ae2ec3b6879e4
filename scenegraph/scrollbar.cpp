// Scroll bars: the knob's moves along its track, the mouse routine, the node creator, the
// request words and the position query.
#include "scenegraph/scrollbar.h"
#include "scenegraph/request_words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "core/input_events.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/path_points.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"

namespace q2 {

namespace {

// A page is this share of the track, held in single precision as the pages are counted with it.
constexpr double PageShare = static_cast<double>(0.05f);

// Shows the current index without changing it.
void place_knob(ScrollbarRecord* r) {
    PlaceScrollbarKnobAt(r, r->KnobIndex);
}

// Steps, pages, jumps and pointer moves all end here, so the limit to LastIndex is kept in one
// place. It returns 1 even if the index comes out the same.
int move_to(ScrollbarRecord* r, uint32_t index) {
    r->KnobIndex = index > r->LastIndex ? r->LastIndex : index;
    place_knob(r);
    return 1;
}

// A knob without a picture has size 0, which makes the hit test false everywhere, since no
// coordinate is both at or past its start and before its end.
int32_t knob_width(const ScrollbarRecord* r) {
    return r->Knob && r->Knob->Picture ? r->Knob->Picture->width : 0;
}

int32_t knob_height(const ScrollbarRecord* r) {
    return r->Knob && r->Knob->Picture ? r->Knob->Picture->height : 0;
}

// One axis of the bar seen along its track: the cursor's coordinate along it (c) and across it
// (d), the knob's position and size along (kc, size) and across (kd, across), the track's ends.
struct Axis {
    int32_t c, d, kc, kd, size, across, min, max;
};

// For a vertical bar x and y change places, so the callers can treat both kinds alike. Any
// orientation other than horizontal is read as vertical here; callers for which that matters check
// it first.
Axis axis_of(const ScrollbarRecord* r, int32_t x, int32_t y) {
    const int32_t kx = r->Knob ? r->Knob->X : 0;
    const int32_t ky = r->Knob ? r->Knob->Y : 0;
    if (r->Orientation == ScrollHorizontal)
        return {x, y, kx, ky, knob_width(r), knob_height(r), r->TrackMinX, r->TrackMaxX};
    return {y, x, ky, kx, knob_height(r), knob_width(r), r->TrackMinY, r->TrackMaxY};
}

// The knob under the pointer's place along the track, the track's ends holding it.
void follow_pointer(ScrollbarRecord* r, int32_t x, int32_t y) {
    const Axis a = axis_of(r, x, y);
    // The track's ends are places of the knob's near edge, so the pointer's range reaches one knob
    // size further. With a track from 100 to 300, a knob of 20 and LastIndex 200, far is 320, and
    // a pointer at 210 gives 110 / 220 x 200 = index 100. The sum is 64-bit so that it can't
    // overflow.
    const int64_t far = int64_t{a.max} + a.size;
    uint32_t index = 0;
    if (a.min < a.c && a.c < far)
        index = static_cast<uint32_t>(static_cast<double>(a.c - a.min) /
                                      static_cast<double>(far - a.min) * r->LastIndex);
    else if (a.c >= far)
        index = r->LastIndex;
    move_to(r, index);
}

bool known_orientation(const ScrollbarRecord* r) {
    return r->Orientation == ScrollHorizontal || r->Orientation == ScrollVertical;
}

// Reads the sprite afresh. After a page move the Axis taken earlier still holds the knob's old
// place.
int32_t knob_along(const ScrollbarRecord* r) {
    if (!r->Knob)
        return 0;
    return r->Orientation == ScrollHorizontal ? r->Knob->X : r->Knob->Y;
}

// The picture changes owner only if the sprite owns it; a shared picture keeps the owner it has.
// The snapshot writer relies on that owner when it decides whether to store the picture.
void attach_knob(SceneNode* node, void* object) {
    auto* sprite = static_cast<Sprite*>(object);
    sprite->Owner = node;
    if (sprite->OwnsImage && sprite->Picture)
        sprite->Picture->owner = node;
    node->Sprite = sprite;
}

// The counterpart of attach_knob for a knob that doesn't get a node. SpriteDestroy gets the
// address of the local pointer, so the caller's own copy is not cleared.
void discard_knob(void* object) {
    auto* sprite = static_cast<Sprite*>(object);
    if (sprite->SpriteDestroy)
        sprite->SpriteDestroy(&sprite);
}

struct TrackSpec {
    int32_t X1, Y1, X2, Y2, PerMille;
    const char* Orientation;
};

// The longer of the two axis distances: from (0, 0) to (300, 40) it is 300. The subtraction is
// done in 64 bits, as two 32-bit coordinates can lie further apart than 32 bits hold.
int64_t track_length(const TrackSpec& t) {
    return std::max(std::llabs(int64_t{t.X2} - t.X1), std::llabs(int64_t{t.Y2} - t.Y1));
}

// The line's points, cut to the buffer when the line is longer.
bool fill_track(SourcePoint* points, const TrackSpec& t, int64_t length) {
    // Entries past the end of a short line keep the ScrollNoPoint mark and never hold leftover
    // memory.
    for (int32_t i = 0; i < ScrollTrackCapacity; ++i)
        points[i] = SourcePoint{ScrollNoPoint, ScrollNoPoint, 0};
    if (length <= ScrollTrackCapacity) {
        LinePoints3D(points, t.X1, t.Y1, 0, t.X2, t.Y2, 0);
        return true;
    }
    auto* whole =
        static_cast<SourcePoint*>(AllocBlock(static_cast<size_t>(length) * sizeof(SourcePoint)));
    if (!whole)
        return false;
    LinePoints3D(whole, t.X1, t.Y1, 0, t.X2, t.Y2, 0);
    std::memcpy(points, whole, sizeof *points * ScrollTrackCapacity);
    FreeBlock(whole);
    return true;
}

// Returns 0 with its own blocks freed when memory runs out, and the node's ScrollbarRecord is set
// only once the record is filled in. The knob must already be attached, since the record takes it
// from node->Sprite.
int make_record(SceneNode* node, const NodeCreateArgs& args, void* extra) {
    const TrackSpec& t = *static_cast<const TrackSpec*>(extra);
    node->ZOrder = args.Z;
    auto* r = static_cast<ScrollbarRecord*>(AllocBlock(sizeof(ScrollbarRecord)));
    if (!r)
        return 0;
    // Leaves InputEnabled and Dragging at 0, so the step and page functions refuse to move until a
    // request or a track click enables them.
    std::memset(r, 0, sizeof *r);
    r->TrackPoints =
        static_cast<SourcePoint*>(AllocBlock(sizeof(SourcePoint) * ScrollTrackCapacity));
    const int64_t length = track_length(t);
    if (!r->TrackPoints || !fill_track(r->TrackPoints, t, length)) {
        FreeBlock(r->TrackPoints);
        FreeBlock(r);
        return 0;
    }
    const char* o = t.Orientation;
    // Matches the first seven letters, in capitals: "HORIZONTAL" is horizontal, while
    // "horizontal", any other word and a null pointer give a vertical bar.
    r->Orientation = o && std::strlen(o) > 6 && std::strncmp(o, "HORIZON", 7) == 0
                         ? ScrollHorizontal
                         : ScrollVertical;
    r->LastMouseX = r->LastMouseY = ScrollNoPoint;
    // The ends may be given in either order, but the range tests on the pointer need the smaller
    // one first.
    r->TrackMinX = std::min(t.X1, t.X2);
    r->TrackMaxX = std::max(t.X1, t.X2);
    r->TrackMinY = std::min(t.Y1, t.Y2);
    r->TrackMaxY = std::max(t.Y1, t.Y2);
    // The length must be at least 1, which CreateScrollbarNode checks; a length of 0 would make
    // this -1 and wrap to the largest unsigned value. A line of 300 that fits the buffer gives
    // 299.
    r->LastIndex = static_cast<uint32_t>(std::min<int64_t>(length, ScrollTrackCapacity) - 1);
    const int32_t perMille = std::clamp(t.PerMille, 0, 1000);
    // The fraction is cut off, not rounded: 500 per mille of LastIndex 299 is 149.5 and starts the
    // knob at 149.
    r->KnobIndex = static_cast<uint32_t>(perMille / 1000.0 * r->LastIndex);
    r->StepBack = ScrollStepBack;
    r->StepForward = ScrollStepForward;
    r->PageBack = ScrollPageBack;
    r->PageForward = ScrollPageForward;
    r->ToEnd = ScrollToEnd;
    r->ToStart = ScrollToStart;
    r->Drag = ScrollDrag;
    r->Destroy = FreeScrollbar;
    r->Knob = node->Sprite;
    node->ScrollbarRecord = r;
    PlaceNodeSprite(node, node->Sprite, args.Z);
    // Comes last because it needs Knob, TrackPoints, LastIndex and KnobIndex, and so the place
    // from the track is the one that stays.
    place_knob(r);
    return 1;
}

// The hook is stored and the node is also activated at once, so a new bar does not wait for a
// later activation.
void set_scrollbar_slots(SceneNode* node) {
    node->NodeSlots.RequestHandler = ScrollbarRequestHandler;
    node->NodeSlots.ActivateHook = ActivateNode;
    ActivateNode(node);
}

const NodeKind ScrollbarKind{0,       0,           attach_knob,        discard_knob,
                             nullptr, make_record, set_scrollbar_slots};

} // namespace

// Returns 0 when nothing moved, either because input is off or the knob is at the end. The other
// moves report in the same way.
int ScrollStepForward(ScrollbarRecord* r) {
    if (!r->InputEnabled || r->KnobIndex >= r->LastIndex)
        return 0;
    return move_to(r, r->KnobIndex + 1);
}

int ScrollStepBack(ScrollbarRecord* r) {
    // The test for 0 is more than a shortcut: the index is unsigned, so 0 - 1 would wrap and the
    // limit in move_to would then throw the knob to the far end.
    if (!r->InputEnabled || r->KnobIndex == 0)
        return 0;
    return move_to(r, r->KnobIndex - 1);
}

int ScrollPageForward(ScrollbarRecord* r) {
    if (!r->InputEnabled || r->KnobIndex >= r->LastIndex)
        return 0;
    // With LastIndex 299 and the knob at 100, a page is about 14.95, so the sum 114.95 is cut to
    // 114. The page back from 100 gives 85.05 and lands on 85, so the two directions can differ by
    // one.
    const double next = std::trunc(static_cast<double>(r->LastIndex) * PageShare + r->KnobIndex);
    return move_to(r, next >= r->LastIndex ? r->LastIndex : static_cast<uint32_t>(next));
}

int ScrollPageBack(ScrollbarRecord* r) {
    if (!r->InputEnabled || r->KnobIndex == 0)
        return 0;
    const double next = std::trunc(r->KnobIndex - static_cast<double>(r->LastIndex) * PageShare);
    // The sign is tested before the cast, because converting a negative double to an unsigned
    // integer is undefined in C++.
    return move_to(r, next < 0 ? 0u : static_cast<uint32_t>(next));
}

int ScrollToEnd(ScrollbarRecord* r) {
    if (!r->InputEnabled || r->KnobIndex == r->LastIndex)
        return 0;
    return move_to(r, r->LastIndex);
}

int ScrollToStart(ScrollbarRecord* r) {
    if (!r->InputEnabled || r->KnobIndex == 0)
        return 0;
    return move_to(r, 0);
}

// Moves the picture only and leaves KnobIndex alone, so a caller can show the knob at an index
// other than the stored one. Without a knob or track points it does nothing.
void PlaceScrollbarKnobAt(ScrollbarRecord* r, uint32_t index) {
    Sprite* knob = r->Knob;
    if (!knob || !r->TrackPoints)
        return;
    index = index > r->LastIndex ? r->LastIndex : index;
    // The place the knob leaves is drawn again as well, or its picture would stay behind there.
    AddDirtySprite(knob);
    knob->X = r->TrackPoints[index].x;
    knob->Y = r->TrackPoints[index].y;
    // Done after X and Y have changed and before the second dirty mark, so that mark covers the
    // knob at its new place.
    if (knob->Transform)
        ProjectSprite(knob->Transform, nullptr, SpanTableRows, knob->X, knob->Y);
    AddDirtySprite(knob);
}

// Each range includes its start and leaves out its end: a knob of 20 at 100 is hit from 100 to
// 119.
int ScrollCursorOnKnob(const ScrollbarRecord* r, int32_t x, int32_t y) {
    const Axis a = axis_of(r, x, y);
    return a.kc <= a.c && a.c < a.kc + a.size && a.kd <= a.d && a.d < a.kd + a.across;
}

// Pages the knob towards a pointer that is held beside it on the track. 1 means the knob has not
// reached the pointer yet; once it has, Dragging is set and 0 is returned, and the next held look
// follows the pointer directly.
int ScrollTrackClick(ScrollbarRecord* r, int32_t x, int32_t y) {
    if (r->Orientation != ScrollHorizontal && r->Orientation != ScrollVertical)
        return 0;
    const Axis a = axis_of(r, x, y);
    const bool acrossKnob = a.kd <= a.d && a.d < a.kd + a.across;
    if (!acrossKnob)
        return 0;
    if (a.c < a.kc + a.size) {
        if (a.c < a.min)
            return 0;
        r->InputEnabled = 1;
        r->PageBack(r);
        // With the pointer at 50, a page that brings the knob to 85 returns 1 and leaves more to
        // do. A page that brings it to 40 has reached the pointer, so the drag starts.
        if (a.c < knob_along(r))
            return 1;
        r->Dragging = 1;
        return 0;
    }
    // The upper limit includes one knob size past the track's end, since the knob covers that
    // stretch when it stands at its last place.
    if (a.c > a.kc && int64_t{a.c} <= int64_t{a.max} + a.size) {
        r->InputEnabled = 1;
        r->PageForward(r);
        if (a.c > knob_along(r) + a.size)
            return 1;
        r->Dragging = 1;
        return 0;
    }
    return 0;
}

// Gives the creation number of the node that owns the knob, or 0 if the record, the knob or the
// owner is missing.
int32_t ScrollbarPressNumber(const ScrollbarRecord* r) {
    const SceneNode* node = r && r->Knob ? r->Knob->Owner : nullptr;
    return node ? node->CreationSequence : 0;
}

ScrollPointer CurrentScrollPointer(const ScrollbarRecord* r, int held) {
    ScrollPointer p{};
    p.Held = held;
    // The press first: one made after it is one this look does not know of yet.
    Press press{};
    PressMark all{0};
    // When there is no press to report, the press number, the release point and the on-knob mark
    // all stay 0 from the initialisation.
    if (NewPresses(&all, PressClick, &press, 1) == 1) {
        p.Press = press.Serial;
        p.PressOnKnob = PressShowed(press.Serial, r, ScrollbarPressNumber(r));
        p.ReleaseX = press.Up.X;
        p.ReleaseY = press.Up.Y;
    }
    int x = 0;
    int y = 0;
    GetGameCursorPos(WindowState.GameWindow, &x, &y);
    p.X = x;
    p.Y = y;
    return p;
}

// Builds a pointer state from plain coordinates: the release point is the same as the current one,
// and press number 0 stands for no recorded press.
ScrollPointer ScrollPointerAt(const ScrollbarRecord* r, int held, int32_t x, int32_t y) {
    return ScrollPointer{held, x, y, ScrollCursorOnKnob(r, x, y), x, y, 0};
}

// The second test covers a pointer that has left the knob by the time it is looked at: the press
// began on the knob, so the drag still counts.
int ScrollDragTakesKnob(const ScrollbarRecord* r, const ScrollPointer& p) {
    return ScrollCursorOnKnob(r, p.X, p.Y) || p.PressOnKnob;
}

// Dragging is cleared in either case, but the result is 1 only for the press that was being
// dragged. If press 7 dragged the knob and press 8 has come and gone since, the numbers differ and
// the knob is not sent to the release point of press 8.
int ScrollDragEndsAtRelease(ScrollbarRecord* r, const ScrollPointer& p) {
    const int ends = r->Dragging && p.Press == r->DragPress;
    r->Dragging = 0;
    return ends;
}

int ScrollDragAt(ScrollbarRecord* r, const ScrollPointer& p) {
    if (!p.Held) {
        // However fast the pointer went, the knob ends where the button was let go.
        if (!ScrollDragEndsAtRelease(r, p) || !known_orientation(r))
            return 0;
        follow_pointer(r, p.ReleaseX, p.ReleaseY);
        return 1;
    }
    if (!known_orientation(r))
        return 0;
    // Noted on each held look, so that the release can be matched with the press that was last
    // seen held.
    r->DragPress = p.Press;
    // Once a drag has begun it goes on wherever the pointer is, even off the knob, until the
    // button is let go. Any other press is treated as a click on the track.
    if (r->Dragging || ScrollDragTakesKnob(r, p)) {
        follow_pointer(r, p.X, p.Y);
        r->Dragging = 1;
        return 1;
    }
    return ScrollTrackClick(r, p.X, p.Y);
}

int ScrollDragAt(ScrollbarRecord* r, int held, int32_t x, int32_t y) {
    return ScrollDragAt(r, ScrollPointerAt(r, held, x, y));
}

int ScrollDrag(ScrollbarRecord* r, int held) {
    return ScrollDragAt(r, CurrentScrollPointer(r, held));
}

int FreeScrollbar(ScrollbarRecord** record) {
    if (!record || !*record)
        return 1;
    ScrollbarRecord* r = *record;
    // Must come before the record is freed, because the call works on the pointer inside it. This
    // is the same sprite that the node's Sprite field points to.
    if (r->Knob && r->Knob->SpriteDestroy)
        r->Knob->SpriteDestroy(&r->Knob);
    FreeBlock(r->TrackPoints);
    FreeBlock(r);
    *record = nullptr;
    return 1;
}

// Takes over the knob even when it fails: a track of length 0 destroys it here, and the kind's
// table hands discard_knob to the node creator. The track description lives on this stack frame,
// so nothing may keep a pointer to it after the call.
int CreateScrollbarNode(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t knobPerMille,
                        const char* orientation, Sprite* knob, const NodeCreateArgs& args) {
    TrackSpec track{x1, y1, x2, y2, knobPerMille, orientation};
    if (track_length(track) == 0) {
        if (knob)
            discard_knob(knob);
        return 0;
    }
    return CreateNodeOfKind(ScrollbarKind, args, knob, &track);
}

// Words that are not scroll moves, and nodes without a scroll bar, go on to the sprite's handler.
// The result is the move's own, so 0 can also mean that the knob already stood at that end.
int ScrollbarRequestHandler(SceneNode* node, const char* word) {
    ScrollbarRecord* r = node ? node->ScrollbarRecord : nullptr;
    if (!r || !word)
        return SpriteRequestHandler(node, word);
    ScrollMove move = RequestWordIs(word, "Increment")   ? r->StepForward
                      : RequestWordIs(word, "Decrement") ? r->StepBack
                      : RequestWordIs(word, "Next")      ? r->PageForward
                      : RequestWordIs(word, "Prev")      ? r->PageBack
                                                         : nullptr;
    if (!move)
        return SpriteRequestHandler(node, word);
    LockScene();
    // Requests from outside the mouse routine turn input on themselves; otherwise the moves would
    // refuse on a bar that has not been clicked yet.
    r->InputEnabled = 1;
    const int moved = move(r);
    UnlockScene();
    return moved;
}

// Gives the knob's place as a share from 0 to 1: index 149 of 299 is about 0.498. A path that
// leads to no scroll bar also gives 0, so the result can't tell that from a knob at the start.
double ScrollbarPosition(const char* path) {
    if (!path || !*path)
        return 0;
    LockScene();
    double value = 0;
    for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
        if (tree->Key == -1)
            continue;
        SceneNode* node = FindNodeByPath(tree->Root.FirstChild, path);
        // A node of that path without a scroll bar does not end the search; the following trees
        // are still tried.
        if (node && node->ScrollbarRecord) {
            const ScrollbarRecord* r = node->ScrollbarRecord;
            // A track of a single point has LastIndex 0 and would otherwise divide by zero.
            value = r->LastIndex ? static_cast<double>(r->KnobIndex) / r->LastIndex : 0.0;
            break;
        }
    }
    UnlockScene();
    return value;
}

} // namespace q2
