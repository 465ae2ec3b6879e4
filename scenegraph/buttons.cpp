// Choice buttons: the state machine driven by the select statement's tests, the looks of the
// four state groups, the hover bookkeeping and the focus links between buttons.
#include "scenegraph/buttons.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/text_helpers.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/window.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_input.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"
#include "sound/sound_channel.h"

namespace q2 {

namespace {

std::atomic<SceneNode*> g_current{nullptr};

// Who answers "is the game window in front". Tests replace it.
int game_window_in_front() {
    return WindowState.GameWindow && plat::ActiveWindow() == WindowState.GameWindow ? 1 : 0;
}
int (*g_foreground)() = game_window_in_front;

struct SceneGuard {
    SceneGuard() { LockScene(); }
    ~SceneGuard() { UnlockScene(); }
    SceneGuard(const SceneGuard&) = delete;
    SceneGuard& operator=(const SceneGuard&) = delete;
};

const char* group_name(int32_t code) {
    switch (code) {
    case ButtonGroupUsual:
        return "MouseUsual";
    case ButtonGroupOver:
        return "MouseOver";
    case ButtonGroupClick:
        return "MouseClick";
    case ButtonGroupLeave:
        return "MouseLeave";
    default:
        return nullptr;
    }
}

void set_cursor(uint32_t shape) {
    SetCursorId(shape);
}

// Runs the callback on every child of the group (a propagating child's descendants too).
void each_child(SceneNode* group, NodeRequest* request) {
    if (!group)
        return;
    for (SceneNode* child = group->FirstChild; child; child = child->NextSibling) {
        std::memcpy(request->Pattern, child->Name, NodeNameSize);
        request->Pattern[NodeNameSize - 1] = 0;
        ForEachMatchingSibling(child, request);
    }
}

void show_or_hide(SceneNode* group, int show, NodeStepSlot filter) {
    NodeRequest request{};
    request.Flag = show;
    request.WaitKindSlot = reinterpret_cast<void*>(filter);
    request.Callback = ApplyButtonGroupState;
    each_child(group, &request);
}

// A fade of every child of the group to the value (0..1000) over the duration (0: at once).
void fade_group(SceneNode* group, int value, int32_t duration) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    for (SceneNode* child = group->FirstChild; child; child = child->NextSibling) {
        char path[NodeNameSize];
        if (NodePath(child, path, sizeof path))
            StartFade(NodeTreeKey(child), nullptr, path, duration, text, nullptr, nullptr);
    }
}

// Flag 1: the node's sound starts again from its start; 0: it stops when it may be suspended.
int apply_sound(SceneNode* node, NodeRequest* request) {
    SoundChannel* channel = node->SoundChannel;
    if (!channel || node->TextObject)
        return 0;
    if (request->Flag) {
        StopChannel(channel);
        PlayChannel(channel);
    } else if (channel->SuspendFlag) {
        StopChannel(channel);
    }
    return 1;
}

// The process request word (Open: back to its start, Start: on from begin:).
int apply_process(SceneNode* node, NodeRequest* request) {
    if (!node->NodeProcess || !node->NodeSlots.RequestHandler)
        return 0;
    return node->NodeSlots.RequestHandler(node, request->RequestWord);
}

constexpr int32_t LookFadeMs = 150;
// A fade duration standing for "LookFadeMs, but at once when the button was pressed".
constexpr int16_t FadeUnlessPressed = -2;

enum : int8_t { Keep = -1, Hide = 0, Show = 1 };
enum : int8_t { NoSound, SoundStop, SoundRestart };
enum : int8_t { NoProcess, ProcessOpen, ProcessStart };

// What a transition does to one group's children, in this order: show or hide, the dirty
// area, one or two fades (value -1: none), the sound; the process word comes after every group.
struct GroupLook {
    int8_t Visibility;
    bool Dirty;
    int16_t Fade1, Ms1, Fade2, Ms2;
    int8_t Sound;
    int8_t Process;
};

// The groups in the order the work is done.
constexpr int32_t GroupOrder[4] = {ButtonGroupUsual, ButtonGroupOver, ButtonGroupLeave,
                                   ButtonGroupClick};

using Transition = GroupLook[4];

constexpr Transition EnterLooks = {
    {Keep, false, 0, LookFadeMs, -1, 0, SoundStop, ProcessOpen},
    {Show, false, 0, 0, 1000, 0, SoundRestart, ProcessStart},
    {Keep, false, 0, 0, -1, 0, SoundStop, ProcessOpen},
    {Keep, false, 0, 0, -1, 0, SoundStop, ProcessOpen},
};
constexpr Transition LeaveLooks = {
    {Keep, false, 1000, FadeUnlessPressed, -1, 0, NoSound, NoProcess},
    {Keep, true, 0, LookFadeMs, -1, 0, SoundStop, ProcessOpen},
    {Show, false, 0, 0, 1000, LookFadeMs, SoundRestart, ProcessStart},
    {Keep, false, 0, LookFadeMs, -1, 0, SoundStop, ProcessOpen},
};
constexpr Transition PressLooks = {
    {Keep, false, 0, 0, -1, 0, NoSound, NoProcess},
    {Hide, false, 0, 0, -1, 0, NoSound, ProcessOpen},
    {Hide, false, 0, 0, -1, 0, SoundStop, ProcessOpen},
    {Show, false, 1000, 0, -1, 0, SoundRestart, ProcessStart},
};
constexpr Transition ClickLooks = {
    {Keep, false, 1000, 0, -1, 0, NoSound, NoProcess},
    {Show, false, 0, 0, -1, 0, NoSound, ProcessOpen},
    {Show, false, 0, 0, -1, 0, NoSound, ProcessOpen},
    {Keep, false, -1, 0, -1, 0, NoSound, ProcessOpen},
};

void walk_group(SceneNode* group, NodeCallback callback, int flag, const char* word) {
    NodeRequest request{};
    request.Flag = flag;
    request.RequestWord = word;
    request.Callback = callback;
    each_child(group, &request);
}

void play_transition(SceneNode* button, const Transition& looks) {
    LockScene();
    const bool pressed = button->ButtonStateBits == ButtonPressed;
    SceneNode* groups[4];
    for (int i = 0; i < 4; ++i)
        groups[i] = FindButtonGroup(GroupOrder[i], button);
    for (int i = 0; i < 4; ++i) {
        SceneNode* group = groups[i];
        const GroupLook& look = looks[i];
        if (!group)
            continue;
        if (look.Visibility != Keep)
            show_or_hide(group, look.Visibility, nullptr);
        if (look.Dirty)
            for (SceneNode* child = group->FirstChild; child; child = child->NextSibling)
                InvalidateNode(child);
        if (look.Fade1 >= 0)
            fade_group(group, look.Fade1,
                       look.Ms1 == FadeUnlessPressed ? (pressed ? 0 : LookFadeMs) : look.Ms1);
        if (look.Fade2 >= 0)
            fade_group(group, look.Fade2, look.Ms2);
        if (look.Sound != NoSound)
            walk_group(group, apply_sound, look.Sound == SoundRestart, nullptr);
    }
    for (int i = 0; i < 4; ++i)
        if (groups[i] && looks[i].Process != NoProcess)
            walk_group(groups[i], apply_process, 0,
                       looks[i].Process == ProcessStart ? "Start" : "Open");
    UnlockScene();
}

bool hit_child(const SceneNode* child, int32_t x, int32_t y) {
    const Sprite* sprite = child->Sprite;
    const Image* image = sprite ? sprite->Picture : nullptr;
    if (!image || !image->rows)
        return false;
    if (y < sprite->Y || y >= sprite->Y + image->height || x < sprite->X ||
        x >= sprite->X + image->width)
        return false;
    return (ImagePixel(image, x - sprite->X, y - sprite->Y) >> 24) != 0;
}

bool has_usual_picture(const SceneNode* node) {
    const SceneNode* usual = node->FirstChild;
    return usual && usual->FirstChild && usual->FirstChild->Sprite;
}

bool testable(const SceneNode* node) {
    return has_usual_picture(node) && g_foreground();
}

bool hit_button(const SceneNode* node, int32_t x, int32_t y) {
    for (const SceneNode* child = node->FirstChild->FirstChild; child; child = child->NextSibling)
        if (child->Sprite && hit_child(child, x, y))
            return true;
    return false;
}

bool draws(const SceneNode* n) {
    const NodeRenderSlot slot = n->NodeSlots.RenderSlot;
    return n->Sprite && slot && slot != SlotIdle && slot != SlotPending && slot != SlotHidden &&
           slot != SlotFinished;
}

// A look that shows: it draws, and it is not faded out or disabled, or a fade is bringing it in
// or taking it away right now.
bool look_shows(const SceneNode* n) {
    return draws(n) &&
           (n->Sprite->Opacity > 0 || (n->NodeSlots.FadeSlot && n->NodeSlots.FadeSlot != SlotIdle));
}

// The button shows at the point: a picture of its usual look that is not erased or hidden is hit
// there, and the button is not faded out or disabled. Its own looks fade as the pointer comes
// and goes (one without an over look fades out under the pointer), so a button the pointer is on
// or has just left shows whatever its opacities are.
bool shown_at(const SceneNode* node, int32_t x, int32_t y) {
    bool hit = false;
    for (const SceneNode* child = node->FirstChild->FirstChild; child && !hit;
         child = child->NextSibling)
        hit = draws(child) && hit_child(child, x, y);
    if (!hit)
        return false;
    if (node->ButtonStateBits != ButtonIdle)
        return true;
    for (const SceneNode* group = node->FirstChild; group; group = group->NextSibling)
        for (const SceneNode* look = group->FirstChild; look; look = look->NextSibling)
            if (look_shows(look))
                return true;
    return false;
}

// Everything a press at the point finds shown under it in the nodes from first on.
void note_shown(SceneNode* first, int32_t x, int32_t y, std::vector<PressTarget>* out) {
    for (SceneNode* node = first; node; node = node->NextSibling) {
        if (ScrollbarRecord* bar = node->ScrollbarRecord) {
            if (ScrollCursorOnKnob(bar, x, y))
                out->push_back(PressTarget{bar, node->CreationSequence});
        } else if (has_usual_picture(node) && shown_at(node, x, y)) {
            out->push_back(PressTarget{node, node->CreationSequence});
        }
        if (node->FirstChild)
            note_shown(node->FirstChild, x, y, out);
    }
}

// Whether the press the select follows may press and click the button tested at the point: it
// went down where the button was shown and chose no case yet, and the button still shows there.
// The press as the record has it now goes to press.
bool follows_own_press(const SceneNode* node, const ScriptBlock* block, int32_t x, int32_t y,
                       Press* press) {
    const uint32_t serial = block->FollowedPress;
    return serial && serial != block->ChosenByPress && FindPress(serial, press) &&
           PressShowed(serial, node, node->CreationSequence) && has_usual_picture(node) &&
           shown_at(node, x, y);
}

// The held flag the button is stepped with at the point: the select's press presses and clicks
// it only when it may (follows_own_press).
ButtonHeldFlag flag_for_button(const SceneNode* node, const ScriptBlock* block, ButtonHeldFlag held,
                               int32_t x, int32_t y) {
    if (held == ButtonHeldElsewhere || held == ButtonUpUnpressed)
        return held;
    Press press{};
    const bool ours = follows_own_press(node, block, x, y, &press);
    if (OwnPressDown(held))
        return ours ? held : ButtonHeldElsewhere;
    return ours && press.Released ? held : ButtonUpUnpressed;
}

// One step of the button at the point with the held flag as the select's press allows it.
int step_button(SceneNode* node, const ScriptBlock* block, ButtonHeldFlag held, int32_t x,
                int32_t y) {
    NodeRequest request{};
    request.PointX = x;
    request.PointY = y;
    request.Flag = flag_for_button(node, block, held, x, y);
    return ButtonUpdate(node, &request);
}

} // namespace

void SetForegroundCheckForTest(int (*check)()) {
    g_foreground = check ? check : game_window_in_front;
}

SceneNode* CurrentButton() {
    return g_current.load();
}

void ClearCurrentButton() {
    g_current = nullptr;
}

void ForgetButton(const SceneNode* dying) {
    SceneNode* expected = const_cast<SceneNode*>(dying);
    g_current.compare_exchange_strong(expected, nullptr);
}

int IsInputHeld() {
    return ClickHeld.load();
}

SceneNode* FindButtonGroup(int32_t code, SceneNode* button) {
    const char* name = group_name(code);
    if (!name || !button)
        return nullptr;
    for (SceneNode* child = button->FirstChild; child; child = child->NextSibling)
        if (StringsEqual(child->Name, name))
            return child;
    return nullptr;
}

int ApplyButtonGroupState(SceneNode* node, NodeRequest* request) {
    if (!node->Sprite)
        return 0;
    NodeSlots& slots = node->NodeSlots;
    if (request->Flag) {
        if (slots.RenderSlot == SlotHidden) {
            slots.RenderSlot = RenderSprite;
            InvalidateNode(node);
        }
    } else if (slots.RenderSlot != SlotPending) {
        auto filter = reinterpret_cast<NodeStepSlot>(request->WaitKindSlot);
        if (!filter || filter == slots.FadeSlot) {
            // While the node still draws: a hidden node adds no area, and its look must go even
            // where the look shown in its place is smaller.
            InvalidateNode(node);
            slots.RenderSlot = SlotHidden;
        }
    }
    return 1;
}

int ButtonEnter(SceneNode* button) {
    // Nothing at all without the over look.
    if (FindButtonGroup(ButtonGroupOver, button))
        play_transition(button, EnterLooks);
    return 1;
}

int ButtonLeave(SceneNode* button) {
    play_transition(button, LeaveLooks);
    return 1;
}

int ButtonPress(SceneNode* button) {
    // Nothing at all without the pressed look.
    if (FindButtonGroup(ButtonGroupClick, button))
        play_transition(button, PressLooks);
    return 1;
}

int ButtonClick(SceneNode* button) {
    play_transition(button, ClickLooks);
    return 1;
}

int ResetButtonGroups(SceneNode* button) {
    SceneGuard lock;
    for (int32_t code : {ButtonGroupOver, ButtonGroupLeave, ButtonGroupClick})
        if (SceneNode* group = FindButtonGroup(code, button))
            show_or_hide(group, 0, SlotIdle);
    return 1;
}

int ButtonUpdate(SceneNode* node, NodeRequest* request) {
    SceneGuard lock;
    if (!node->HoverInitialised) {
        node->HoverInitialised = 1;
        if (SceneNode* usual = node->FirstChild) {
            usual->HoverInitialised = 1;
            if (usual->FirstChild)
                usual->FirstChild->HoverInitialised = 1;
        }
    }
    request->Callback = ReturnZero;
    if (ScrollbarRecord* bar = node->ScrollbarRecord) {
        // A bar goes by the select's own press being down (its drag judges where the press went
        // down); a press held from elsewhere, one made before the bar or its select, moves it
        // not.
        const int down = OwnPressDown(static_cast<ButtonHeldFlag>(request->Flag)) ? 1 : 0;
        return bar->Drag ? bar->Drag(bar, down) : 0;
    }
    if (!g_current.load())
        g_current = node;
    const bool canTest = testable(node);
    const auto flag = static_cast<ButtonHeldFlag>(request->Flag);
    const bool held = AnyPressDown(flag);
    int32_t& state = node->ButtonStateBits;
    if (canTest && hit_button(node, request->PointX, request->PointY)) {
        if (held) {
            if (flag == ButtonHeldElsewhere)
                return 0;
            if (IsFreshPress(flag) && state != ButtonHovered && state != ButtonPressed) {
                // The press came with the pointer's arrival: it enters and presses at once.
                ButtonEnter(node);
                state = ButtonHovered;
                set_cursor(plat::CursorHand);
                g_current = node;
            }
            if (state == ButtonHovered) {
                ButtonPress(node);
                state = ButtonPressed;
            }
            return 0;
        }
        if (state == ButtonPressed && flag != ButtonUpUnpressed) {
            ButtonClick(node);
            state = ButtonClicked;
            set_cursor(plat::CursorArrow);
            g_current = node;
            return 1;
        }
        if (state != ButtonHovered) {
            ButtonEnter(node);
            state = ButtonHovered;
            set_cursor(plat::CursorHand);
            g_current = node;
        }
        return 0;
    }
    if (state == ButtonIdle)
        return 0;
    if (state != ButtonLeft) {
        ButtonLeave(node);
        if (node == g_current.load())
            set_cursor(plat::CursorArrow);
        state = ButtonLeft;
        return 0;
    }
    ResetButtonGroups(node);
    if (node == g_current.load()) {
        set_cursor(plat::CursorArrow);
        if (canTest && !held)
            g_current = nullptr;
    }
    state = ButtonIdle;
    return 0;
}

int TestButton(int32_t key, const char* path, ScriptBlock* block, ButtonHeldFlag held) {
    if (key == -1 || !path || !block)
        return 0;
    SceneGuard lock;
    SceneNode* node = FindNodeByPath(FindTreeFirstNode(key), path);
    if (!node)
        return 0;
    const int32_t x = block->SelectMouseX;
    const int32_t y = block->SelectMouseY;
    if (node->ScrollbarRecord) {
        NodeRequest request{};
        request.PointX = x;
        request.PointY = y;
        request.Flag = held;
        return ButtonUpdate(node, &request);
    }
    Press press{};
    if (held != ButtonFreshClick || !FindPress(block->FollowedPress, &press))
        return step_button(node, block, held, x, y);
    // Pressed and let go again before the look: pressed where it went down, then let go where
    // it came up, in one test, so that the click chooses as soon as the select hears of its
    // release.
    step_button(node, block, ButtonFreshPress, x, y);
    return step_button(node, block, ButtonNotHeld, press.Up.X, press.Up.Y);
}

void ShownPressTargetsAt(int32_t x, int32_t y, std::vector<PressTarget>* out) {
    SceneGuard lock;
    if (Core.QuitFlag.load())
        return;
    for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
        SceneNode* first = tree->Root.FirstChild;
        if (tree->Key == -1 || !first || !FindDrawListEntry(first))
            continue;
        note_shown(first, x, y, out);
    }
}

int ClearHoverInit(SceneNode* node, NodeRequest*) {
    node->HoverInitialised = 0;
    return 1;
}

int ResetButtonHover() {
    NodeRequest request{};
    request.Callback = ClearHoverInit;
    SweepShownTrees(&request);
    return 1;
}

int LinkFocusNeighbour(const char* direction, int32_t key, const char* from, const char* to) {
    if (!direction || !*direction || !from || !*from || !to || !*to)
        return 0;
    SceneGuard lock;
    SceneNode* first = FindTreeFirstNode(key);
    SceneNode* source = FindNodeByPath(first, from);
    SceneNode* target = FindNodeByPath(first, to);
    if (!source || !target)
        return 0;
    auto starts = [direction](const char* word) {
        const size_t n = std::strlen(word);
        for (size_t i = 0; i < n; ++i)
            if (!direction[i] || (direction[i] | 0x20) != (word[i] | 0x20))
                return false;
        return true;
    };
    SceneNode** link = starts("up")      ? &source->FocusUp
                       : starts("down")  ? &source->FocusDown
                       : starts("left")  ? &source->FocusLeft
                       : starts("right") ? &source->FocusRight
                                         : nullptr;
    if (!link)
        return 0;
    *link = target;
    return 1;
}

} // namespace q2
