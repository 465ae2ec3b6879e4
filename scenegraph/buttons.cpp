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
    case ButtonGroupUsual: return "MouseUsual";
    case ButtonGroupOver: return "MouseOver";
    case ButtonGroupClick: return "MouseClick";
    case ButtonGroupLeave: return "MouseLeave";
    default: return nullptr;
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
    if (!group)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    for (SceneNode* child = group->FirstChild; child; child = child->NextSibling) {
        char path[NodeNameSize];
        if (NodePath(child, path, sizeof path))
            StartFade(NodeTreeKey(child), nullptr, path, duration, text, nullptr, nullptr);
    }
}

constexpr int32_t LookFadeMs = 150;

struct Groups {
    SceneNode* Usual;
    SceneNode* Over;
    SceneNode* Leave;
    SceneNode* Click;
};

Groups groups_of(SceneNode* button) {
    return {FindButtonGroup(ButtonGroupUsual, button), FindButtonGroup(ButtonGroupOver, button),
            FindButtonGroup(ButtonGroupLeave, button), FindButtonGroup(ButtonGroupClick, button)};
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
        if (slots.RenderSlot == SlotHidden)
            slots.RenderSlot = RenderSprite;
    } else if (slots.RenderSlot != SlotPending) {
        auto filter = reinterpret_cast<NodeStepSlot>(request->WaitKindSlot);
        if (!filter || filter == slots.FadeSlot)
            slots.RenderSlot = SlotHidden;
    }
    return 1;
}

int ButtonEnter(SceneNode* button) {
    SceneGuard lock;
    const Groups g = groups_of(button);
    if (!g.Over)
        return 1;
    fade_group(g.Usual, 0, LookFadeMs);
    show_or_hide(g.Over, 1, nullptr);
    fade_group(g.Over, 0, 0);
    fade_group(g.Over, 1000, 0);
    fade_group(g.Leave, 0, 0);
    fade_group(g.Click, 0, 0);
    return 1;
}

int ButtonLeave(SceneNode* button) {
    SceneGuard lock;
    const Groups g = groups_of(button);
    fade_group(g.Usual, 1000, button->ButtonStateBits == ButtonPressed ? 0 : LookFadeMs);
    if (g.Over) {
        for (SceneNode* child = g.Over->FirstChild; child; child = child->NextSibling)
            InvalidateNode(child);
    }
    fade_group(g.Over, 0, LookFadeMs);
    show_or_hide(g.Leave, 1, nullptr);
    fade_group(g.Leave, 0, 0);
    fade_group(g.Leave, 1000, LookFadeMs);
    fade_group(g.Click, 0, LookFadeMs);
    return 1;
}

int ButtonPress(SceneNode* button) {
    SceneGuard lock;
    const Groups g = groups_of(button);
    if (!g.Click)
        return 1;
    fade_group(g.Usual, 0, 0);
    show_or_hide(g.Over, 0, nullptr);
    fade_group(g.Over, 0, 0);
    show_or_hide(g.Leave, 0, nullptr);
    fade_group(g.Leave, 0, 0);
    show_or_hide(g.Click, 1, nullptr);
    fade_group(g.Click, 1000, 0);
    return 1;
}

int ButtonClick(SceneNode* button) {
    SceneGuard lock;
    const Groups g = groups_of(button);
    fade_group(g.Usual, 1000, 0);
    show_or_hide(g.Over, 1, nullptr);
    fade_group(g.Over, 0, 0);
    show_or_hide(g.Leave, 1, nullptr);
    fade_group(g.Leave, 0, 0);
    return 1;
}

int ResetButtonGroups(SceneNode* button) {
    SceneGuard lock;
    const Groups g = groups_of(button);
    show_or_hide(g.Over, 0, SlotIdle);
    show_or_hide(g.Leave, 0, SlotIdle);
    show_or_hide(g.Click, 0, SlotIdle);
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
        return bar->Drag ? bar->Drag(bar, request->Flag) : 0;
    if (!g_current.load())
        g_current = node;
    const bool canTest = testable(node);
    const int held = request->Flag;
    int32_t& state = node->ButtonStateBits;
    if (canTest && hit_button(node, request->PointX, request->PointY)) {
        if (held) {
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
