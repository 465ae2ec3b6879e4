// Input handed from the window procedures to the nodes of the trees being shown: focus moves
// between buttons by their links.
#include "scenegraph/node_input.h"

#include <cstring>

#include "core/input_events.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scenegraph/buttons.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "sound/sound_channel.h"
#include "text/text_object.h"
#include "text/text_reveal.h"

namespace q2 {

namespace {

// Moves the cursor to the middle of the neighbour's picture; false when there is none.
bool go_to(SceneNode* neighbour) {
    const Sprite* sprite = neighbour ? neighbour->Sprite : nullptr;
    const Image* image = sprite ? sprite->Picture : nullptr;
    if (!image)
        return false;
    // The shift halves the size and drops an odd pixel: a sprite at X 100 with a picture 81 wide
    // puts the cursor at 140.
    SetGameCursorPos(WindowState.GameWindow, sprite->X + (image->width >> 1),
                     sprite->Y + (image->height >> 1));
    return true;
}

// Several codes share one link, Tab going the way of Right. An unset link and a code without a
// link both come back as null, which go_to reports as no move.
SceneNode* neighbour_for(const SceneNode* node, int32_t code) {
    switch (code) {
    case InputUp:
    case InputWheelUp:
        return node->FocusUp;
    case InputDown:
    case InputWheelDown:
        return node->FocusDown;
    case InputLeft:
        return node->FocusLeft;
    case InputRight:
    case InputTab:
        return node->FocusRight;
    default:
        return nullptr;
    }
}

// The bar's operation for a cursor, wheel or page code; null for the other codes.
ScrollMove bar_move(const ScrollbarRecord* bar, int32_t code) {
    switch (code) {
    case InputUp:
    case InputWheelUp:
        return bar->StepBack;
    case InputDown:
    case InputWheelDown:
        return bar->StepForward;
    case InputPageUp:
        return bar->PageBack;
    case InputPageDown:
        return bar->PageForward;
    case InputHome:
        return bar->ToEnd;
    case InputEnd:
        return bar->ToStart;
    default:
        return nullptr;
    }
}

// Lists the same codes as neighbour_for; a code added there but not here would be turned away in
// ApplyInput before its link is looked up.
bool focus_code(int32_t code) {
    return code == InputUp || code == InputWheelUp || code == InputDown || code == InputWheelDown ||
           code == InputLeft || code == InputRight || code == InputTab;
}

} // namespace

int IsMouseOverNode(SceneNode* node) {
    const Sprite* sprite = node ? node->Sprite : nullptr;
    const Image* image = sprite ? sprite->Picture : nullptr;
    if (!image)
        return 0;
    int x = 0;
    int y = 0;
    GetGameCursorPos(WindowState.GameWindow, &x, &y);
    // With X 100 and width 50 the columns 100 to 150 count, so two pictures that meet at 150 both
    // claim that column.
    return sprite->X <= x && x <= sprite->X + image->width && sprite->Y <= y &&
                   y <= sprite->Y + image->height
               ? 1
               : 0;
}

int ApplyInput(SceneNode* node, NodeRequest* request) {
    if (!node->HoverInitialised)
        return 0;
    const int32_t code = request->Number;
    if (ScrollbarRecord* bar = node->ScrollbarRecord) {
        if (ScrollMove move = bar_move(bar, code)) {
            // A code the bar has a move for ends here even when the bar is disabled or the move
            // returns 0, so it does not fall through to a focus move. Left, Right and Tab have no
            // bar move and go on to the links.
            if (bar->InputEnabled && move(bar))
                request->Callback = ReturnZero;
            return 1;
        }
    }
    if (!focus_code(code))
        return 1;
    // The current button is looked for two levels above this node. The null test on g keeps a node
    // without a grandparent from matching when CurrentButton gives null.
    SceneNode* g = node->Parent ? node->Parent->Parent : nullptr;
    if (!(g && g == CurrentButton()) && !IsMouseOverNode(node))
        return 1;
    // Ending the walk matters because the cursor now lies on the neighbour: if the walk went on,
    // the neighbour could pass the mouse test and move the cursor again for the same code.
    if (go_to(neighbour_for(node, code)))
        request->Callback = ReturnZero;
    return 1;
}

int SweepShownTrees(NodeRequest* request) {
    LockScene();
    int acted = 0;
    for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
        SceneNode* first = tree->Root.FirstChild;
        if (tree->Key == -1 || !first || !FindDrawListEntry(first))
            continue;
        std::memcpy(request->Pattern, "*", 2);
        request->Recurse = 1;
        if (ForEachMatchingNode(first, request))
            acted = 1;
        if (request->Callback == ReturnZero)
            break;
    }
    UnlockScene();
    return acted;
}

// A click while texts reveal: each revealing text is asked to show the rest up to its stop.
int ApplyTextSkip(SceneNode* node, NodeRequest* request) {
    // Only a node whose text slot is StepText is asked. The outcome travels in Flag, since the 0
    // returned here keeps the walk going and tells the sweep nothing.
    if (node->NodeSlots.TextSlot == StepText && RequestTextFinish(node->TextObject))
        request->Flag = 1;
    return 0;
}

int ApplyStopVoice(SceneNode* node, NodeRequest*) {
    StopNodeTextVoice(node);
    return 0;
}

int FinishTextNodes() {
    if (!IsRenderThreadRunning())
        return 0;
    NodeRequest request{};
    request.Callback = ApplyTextSkip;
    SweepShownTrees(&request);
    return request.Flag;
}

// Unlike FinishTextNodes and DispatchNodeInput, this sweeps even when the render thread is not
// running.
int StopTextVoices() {
    NodeRequest request{};
    request.Callback = ApplyStopVoice;
    SweepShownTrees(&request);
    return 1;
}

int DispatchNodeInput(int32_t code) {
    if (!IsRenderThreadRunning())
        return 0;
    NodeRequest request{};
    request.Number = code;
    request.Callback = ApplyInput;
    SweepShownTrees(&request);
    return 1;
}

void RegisterSceneInput() {
    SceneInputDispatch = DispatchNodeInput;
    RegisterPressTargetSource(ShownPressTargetsAt);
}

} // namespace q2
