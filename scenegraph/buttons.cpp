// Choice buttons: the state machine driven by the select statement's tests, the looks of the
// four state groups, the hover bookkeeping and the focus links between buttons.
#include "scenegraph/buttons.h"

#include <atomic>
#include <cstdio>
#include <cstring>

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

bool testable(const SceneNode* node) {
    const SceneNode* usual = node->FirstChild;
    return usual && usual->FirstChild && usual->FirstChild->Sprite && g_foreground();
}

bool hit_button(const SceneNode* node, int32_t x, int32_t y) {
    for (const SceneNode* child = node->FirstChild->FirstChild; child; child = child->NextSibling)
        if (child->Sprite && hit_child(child, x, y))
            return true;
    return false;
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
    if (ScrollbarRecord* bar = node->ScrollbarRecord)
        return bar->Drag ? bar->Drag(bar, request->Flag ? 1 : 0) : 0;
    if (!g_current.load())
        g_current = node;
    const bool canTest = testable(node);
    const int held = request->Flag;
    int32_t& state = node->ButtonStateBits;
    if (canTest && hit_button(node, request->PointX, request->PointY)) {
        if (held) {
            if (held == ButtonFreshPress && state != ButtonHovered && state != ButtonPressed) {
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
        if (state == ButtonPressed) {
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

int TestButton(int32_t key, const char* path, ScriptBlock* block, int held) {
    if (key == -1 || !path || !block)
        return 0;
    SceneGuard lock;
    SceneNode* node = FindNodeByPath(FindTreeFirstNode(key), path);
    if (!node)
        return 0;
    NodeRequest request{};
    request.PointX = block->SelectMouseX;
    request.PointY = block->SelectMouseY;
    request.Flag = held;
    return ButtonUpdate(node, &request);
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
