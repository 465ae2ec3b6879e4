#pragma once
// Scroll-bar nodes: a knob sprite sliding along a straight track of points, moved by steps,
// pages and jumps, by dragging and by clicks on the track.

#include <cstdint>

namespace q2 {

struct Sprite;
struct SourcePoint;
struct SceneNode;
struct NodeCreateArgs;

inline constexpr int32_t ScrollHorizontal = 4097; // the knob follows the mouse's x
inline constexpr int32_t ScrollVertical = 4098;   // and y
inline constexpr int32_t ScrollTrackCapacity = 16000;
inline constexpr int32_t ScrollNoPoint = -32768;

struct ScrollbarRecord;
using ScrollMove = int (*)(ScrollbarRecord* record);

// Owned by its node. Invariant: KnobIndex <= LastIndex and the knob sits on
// TrackPoints[KnobIndex].
struct ScrollbarRecord {
    int32_t Orientation;
    int32_t InputEnabled; // the move operations do nothing while 0
    int32_t Dragging;
    uint32_t DragPress; // the press (core's press record) whose hold the drag follows
    int32_t LastMouseX;
    int32_t LastMouseY;
    uint32_t LastIndex;
    uint32_t KnobIndex;
    int32_t TrackMinX;
    int32_t TrackMinY;
    int32_t TrackMaxX;
    int32_t TrackMaxY;
    SourcePoint* TrackPoints; // ScrollTrackCapacity points
    Sprite* Knob;             // also the node's sprite
    ScrollMove StepBack;
    ScrollMove StepForward;
    ScrollMove PageBack;
    ScrollMove PageForward;
    ScrollMove ToEnd;
    ScrollMove ToStart;
    int (*Drag)(ScrollbarRecord* record, int held);
    int (*Destroy)(ScrollbarRecord** record);
};

// What a drag routine goes by, in picture positions: the held flag of the case that tests the
// bar, the pointer now, whether the knob was under the last press of Enter or the left button as
// it went down, where that press came up, and the press itself (its serial in core's press
// record).
struct ScrollPointer {
    int Held;
    int32_t X, Y;
    int32_t PressOnKnob;
    int32_t ReleaseX, ReleaseY;
    uint32_t Press;
};
// The pointer for the bar as the press record has it now.
ScrollPointer CurrentScrollPointer(const ScrollbarRecord* record, int held);
// A pointer that did all at one point: pressed there, is there, was let go there.
ScrollPointer ScrollPointerAt(const ScrollbarRecord* record, int held, int32_t x, int32_t y);
// The bar as a press finds it under its point (PressTarget): its record and its node's creation
// number.
int32_t ScrollbarPressNumber(const ScrollbarRecord* record);
// A drag takes the knob when the pointer is on it, or when the press that holds the button went
// down on it: the pointer may have left the knob before the routine first looked.
int ScrollDragTakesKnob(const ScrollbarRecord* record, const ScrollPointer& pointer);
// The button is up: whether the drag in progress ends at the place the hold ended (its own hold,
// not one of a later press). Either way the drag is over afterwards.
int ScrollDragEndsAtRelease(ScrollbarRecord* record, const ScrollPointer& pointer);

// The move operations: 1 when the knob moved, 0 at a bound or before the bar took input.
int ScrollStepBack(ScrollbarRecord* record);
int ScrollStepForward(ScrollbarRecord* record);
int ScrollPageBack(ScrollbarRecord* record);
int ScrollPageForward(ScrollbarRecord* record);
int ScrollToEnd(ScrollbarRecord* record);
int ScrollToStart(ScrollbarRecord* record);
// The mouse routine: follows a drag or a press on the knob (1), pages on a click on the track
// beside the knob (1 while the knob has not reached the cursor, then the drag takes over). Not
// held, a drag ends with the knob where the button was let go (1); otherwise 0.
int ScrollDrag(ScrollbarRecord* record, int held);
int ScrollDragAt(ScrollbarRecord* record, const ScrollPointer& pointer);
int ScrollDragAt(ScrollbarRecord* record, int held, int32_t x, int32_t y);
// Puts the knob sprite on the track point (at most the last), projects it and marks it dirty;
// the knob index is left as it is.
void PlaceScrollbarKnobAt(ScrollbarRecord* record, uint32_t index);
// 1 when the point lies on the knob's box.
int ScrollCursorOnKnob(const ScrollbarRecord* record, int32_t x, int32_t y);
// A press at the point on the track beside the knob: enables input and pages once towards the
// point through the record's page operations; 1 while the knob has not reached the point, 0
// (and the drag takes over) once it has, 0 off the track or for an unknown orientation.
int ScrollTrackClick(ScrollbarRecord* record, int32_t x, int32_t y);
// Destroys the knob sprite, the track and the record; the pointer becomes null. 1.
int FreeScrollbar(ScrollbarRecord** record);

// A scroll-bar node with its record: the track from (x1, y1) to (x2, y2), the knob at the
// per-mille position, horizontal when the orientation text begins with HORIZON (exact case,
// more than six bytes). The track is cut to ScrollTrackCapacity points and the knob kept on
// it; a track of zero length makes nothing. Takes the knob sprite in every case.
int CreateScrollbarNode(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t knobPerMille,
                        const char* orientation, Sprite* knob, const NodeCreateArgs& args);

// Increment, Decrement, Next and Prev (which also enable the bar's input), else the words of
// sprite nodes.
int ScrollbarRequestHandler(SceneNode* node, const char* word);

// The knob position (knob index / last index) of the first scroll bar at the path in any tree;
// 0 without one, and 0 for a track of one point.
double ScrollbarPosition(const char* path);

} // namespace q2
