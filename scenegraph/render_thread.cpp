#include "scenegraph/render_thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_input.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/view_region.h"
#include "sound/sound_channel.h"
#include "text/text_layout.h"
#include "text/text_reveal.h"
#include "text/wait_icon.h"

namespace q2 {

namespace {

std::atomic<plat::Handle> g_render_thread{plat::kNoHandle};
std::atomic<int32_t> g_running{0}; // RenderRunningFlag
std::atomic<int32_t> g_paused{0};  // RenderPauseFlag
std::atomic<int32_t> g_started{0}; // SceneStartedFlag
std::atomic<plat::Handle> g_frame_event{plat::kNoHandle};
std::atomic<plat::Handle> g_tree_change_event{plat::kNoHandle};

// A system screen opened over the game at this time of the reveal's clock and has shown no frame
// yet: until it does, the game's picture stands in view.
std::atomic<uint32_t> g_screen_opened_at{0};
std::atomic<int32_t> g_screen_unshown{0};

constexpr uint32_t StopPollMs = 5000;
constexpr uint32_t StopJoinMs = 10000;
// Walks over a draw list stop here at the latest.
constexpr long MaxListSteps = 1L << 22;

int32_t frame_time_ms() {
    const ScreenRecord& screen = Screen();
    return screen.FrameTimes[screen.FrameRateIndex % FrameTableSize];
}

// A frame was shown at that time of the reveal's clock: the first one of a system screen ends the
// time the game's picture stood in view waiting for it, which the game's reveals count as their
// own. Under SceneLock.
void frame_shown(uint32_t shownAt) {
    if (!g_screen_unshown.exchange(0) || Core.EngineState.load() != StateSystemScreen)
        return;
    const uint32_t opened = g_screen_opened_at.load();
    long steps = 0;
    for (DrawListEntry* e = MainDrawList.Head.Next; e && ++steps < MaxListSteps; e = e->Next)
        CountTextClockSpan(e->Node->TextObject, opened, shownAt);
}

// A frame with nothing to draw waits one whole frame time, cut short by a quit or a state change.
void idle_frame() {
    const int32_t ms = frame_time_ms();
    EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle,
               static_cast<uint32_t>(ms > 0 ? ms : 16));
    Screen().last_tick = plat::TimeMs();
}

// Clears the part of the back buffer a frame draws (the dirty rectangle, its right column and
// bottom row included); the rest keeps the picture it holds. A whole-screen rectangle goes
// through the presenter's clear.
void clear_dirty_area() {
    const DirtyRect& area = Screen().dirty;
    if (area.left <= 0 && area.top <= 0 && area.right >= ScreenWidth - 1 &&
        area.bottom >= ScreenHeight - 1) {
        if (Screen().slots.ScreenClearSlot)
            Screen().slots.ScreenClearSlot();
        return;
    }
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &pixels, &dirty);
    if (pixels && dirty && !DirtyRectIsEmpty(*dirty)) {
        const int32_t left = std::max(dirty->left, 0);
        const int32_t right = std::min(dirty->right, width - 1);
        const int32_t bottom = std::min(dirty->bottom, height - 1);
        for (int32_t y = std::max(dirty->top, 0); y <= bottom && left <= right; ++y)
            std::memset(pixels + static_cast<size_t>(y) * width + left, 0,
                        static_cast<size_t>(right - left + 1) * 4);
    }
    UnlockBackBuffer();
}

bool is_marker(NodeRenderSlot slot) {
    return slot == SlotIdle || slot == SlotPending || slot == SlotHidden;
}

struct Box {
    int32_t left, top, right, bottom;
};

// The screen box of an axis-aligned, non-empty projected quad.
bool sprite_box(const Sprite* sprite, Box* box) {
    if (!sprite->Transform)
        return false;
    const SpriteTransform& t = *sprite->Transform;
    if (t.CornerCount == 3)
        return false;
    if (t.ScreenY[0] != t.ScreenY[1] && t.ScreenY[0] != t.ScreenY[3])
        return false;
    box->left = std::min(t.ScreenX[0], t.ScreenX[1]);
    box->right = std::max(t.ScreenX[0], t.ScreenX[1]);
    box->top = std::min(t.ScreenY[0], t.ScreenY[2]);
    box->bottom = std::max(t.ScreenY[0], t.ScreenY[2]);
    return box->right > box->left && box->bottom > box->top;
}

bool opaque_candidate(const SceneNode* node) {
    const Sprite* sprite = node->Sprite;
    if (!sprite || !(sprite->BlendMode & 0x100) || !sprite->Picture ||
        (sprite->Picture->format & ImageAlphaFlag))
        return false;
    if (is_marker(node->NodeSlots.RenderSlot) || !node->NodeSlots.RenderSlot)
        return false;
    if (sprite->Opacity != 255 || node->NodeSlots.DrawRoutine != DrawSpriteByOpacity)
        return false;
    if (node->MaskBuffer || (node->Hideable && Core.TextHidden.load()))
        return false;
    // A wave moves the sprite's rows off its box: what lies behind shows where they left.
    if (node->EffectState && node->EffectUpdate == UpdateWaveEffect)
        return false;
    return true;
}

DrawListEntry* find_draw_start(int* clearFirst, bool* covered);

bool region_contains(const SceneNode* node, int32_t left, int32_t top, int32_t w, int32_t h) {
    const ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    const RegionRect& v = region->Visible;
    return v.X <= left && v.Y <= top && left + w <= v.X + v.Width && top + h <= v.Y + v.Height;
}

// The dirty rectangle's right column is drawn, a sprite's right edge column is not: a cover
// must reach past the last column drawn.
bool box_covers(const Box& box, const DirtyRect& dirty) {
    const int32_t last_column = std::min(dirty.right, ScreenWidth - 1);
    return dirty.left >= box.left && last_column < box.right && dirty.top >= box.top &&
           dirty.bottom <= box.bottom;
}

// Whether the node is the draw start of a search without a flag: it hides the whole dirty
// rectangle, and its region holds a screen-sized area from the rectangle's corner.
bool covers_without_flag(const SceneNode* node, const DirtyRect& dirty) {
    Box box;
    return opaque_candidate(node) && sprite_box(node->Sprite, &box) && box_covers(box, dirty) &&
           region_contains(node, dirty.left, dirty.top, ScreenWidth, ScreenHeight);
}

// The draw start that invalidations go by, found a few times per frame instead of at every
// invalidation. What it keeps is only ever used to leave out nodes behind a node that covers
// the dirty rectangle now, which the search would leave out as well; where it knows no cover,
// every node of the list counts, which draws more but never less than the search.
struct InvalidationStart {
    bool known = false;
    const DrawList* list = nullptr;
    uint64_t cover_removals = 0;
    DirtyRect dirty{};
    DrawListEntry* cover = nullptr; // null: no node is left out
    int searches_left = 0;
};

InvalidationStart g_invalidation_start;
constexpr int SearchesPerFrame = 3;

bool same_rect(const DirtyRect& a, const DirtyRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether b is inside a: the rectangle only grew since b was taken (an empty b always is).
bool holds(const DirtyRect& a, const DirtyRect& b) {
    if (DirtyRectIsEmpty(b))
        return true;
    return !DirtyRectIsEmpty(a) && a.left <= b.left && a.top <= b.top && a.right >= b.right &&
           a.bottom >= b.bottom;
}

// The entry the nodes behind which add nothing when invalidated; null when none is left out.
DrawListEntry* invalidation_cover() {
    InvalidationStart& k = g_invalidation_start;
    const DirtyRect& dirty = Screen().dirty;
    const DrawList* list = CurrentDrawList();
    // The rectangle was emptied since: a new frame's changes begin.
    if (!k.known || !holds(dirty, k.dirty))
        k.searches_left = SearchesPerFrame;
    // The cover went from the list, or another list is drawn: what is known is of no use, and a
    // search may find the start anew.
    const bool lost = k.known && (k.list != list || k.cover_removals != WatchedEntryRemovals());
    if (lost) {
        k.cover = nullptr;
        k.searches_left = std::max(k.searches_left, 1);
    }
    const bool cover_gone = k.cover && !covers_without_flag(k.cover->Node, dirty);
    const bool stale = !k.known || lost || !same_rect(dirty, k.dirty) || cover_gone;
    if (stale && k.searches_left > 0) {
        --k.searches_left;
        bool covered = false;
        DrawListEntry* start = find_draw_start(nullptr, &covered);
        k.cover = covered ? start : nullptr;
    } else if (cover_gone) {
        k.cover = nullptr;
    }
    k.known = true;
    k.list = list;
    WatchDrawListEntry(k.cover);
    k.cover_removals = WatchedEntryRemovals();
    k.dirty = dirty;
    return k.cover;
}

void render_from(DrawListEntry* start, bool apply_trims) {
    DirtyRect& dirty = Screen().dirty;
    long steps = 0;
    for (DrawListEntry* e = start; e && ++steps < MaxListSteps; e = e->Next) {
        SceneNode* node = e->Node;
        if (apply_trims && !dirty.empty) {
            dirty.top -= node->TrimAbove;
            dirty.bottom += node->TrimBelow;
        }
        if (node->NodeSlots.RenderSlot)
            node->NodeSlots.RenderSlot(node);
    }
}

int call_slot(NodeStepSlot slot, SceneNode* node) {
    return slot ? slot(node) : SlotResultIdle;
}

void camera_follow_up(SceneNode* node) {
    InvalidateNode(node);
    if (node->ViewRegion && node->ViewRegion != &ScreenRegion && node->ViewRegion->Owner == node)
        UpdateWindowClip(node);
    if (Sprite* sprite = node->Sprite) {
        if (sprite->Transform)
            ProjectSprite(sprite->Transform, node->CameraRecord, SpanTableRows, sprite->X,
                          sprite->Y);
        if (node->NodeSlots.MaskComposer)
            node->NodeSlots.MaskComposer(node->MaskBuffer,
                                         node->Parent ? node->Parent->MaskBuffer : nullptr);
    }
    InvalidateNode(node);
}

void close_event(std::atomic<plat::Handle>& slot) {
    plat::Handle h = slot.exchange(plat::kNoHandle);
    if (h != plat::kNoHandle)
        plat::CloseHandle(h);
}

// Stops the render thread: lets it leave its loop, waits for it, and gives it up if it will not
// end (a thread cannot be killed here; it is detached and left running).
void end_render_thread() {
    plat::Handle thread = g_render_thread.exchange(plat::kNoHandle);
    if (thread == plat::kNoHandle)
        return;
    if (GetThreadState(thread, nullptr) == ThreadSuspended)
        ResumeEngineThread(thread, nullptr);
    for (uint32_t waited = 0; waited < StopPollMs && plat::IsThreadAlive(thread); waited += 10)
        plat::SleepMs(10);
    if (!plat::JoinThread(thread, StopJoinMs))
        plat::RequestStop(thread);
    ForgetThread(thread);
}

} // namespace

void LockScene() {
    AcquireLock(SceneLock);
}

void UnlockScene() {
    ReleaseLock(SceneLock);
}

int IsSceneRunning() {
    return g_started.load() && g_running.load() ? 1 : 0;
}

plat::Handle FrameEvent() {
    return g_frame_event.load();
}

plat::Handle TreeChangeEvent() {
    return g_tree_change_event.load();
}

int StartScene() {
    LockScene();
    RestoringNodeName[0] = '\0';
    ClearFirstNodeTree();
    ClearDrawLists();
    InitScreenRegion();
    ClearWaitIconStates();
    auto fail = [] {
        end_render_thread();
        close_event(g_frame_event);
        close_event(g_tree_change_event);
        CloseInputEvents();
        UnlockScene();
        return 0;
    };
    RegisterSceneInput();
    if (!CreateInputEvents())
        return fail();
    SetRenderThreadEntry(RenderThreadMain);
    // Effects hand pictures back and change them; the nodes showing them are the scene's.
    static const PictureViewerHooks viewers{RedirectPictureViewers, InvalidatePictureViewers};
    SetPictureViewerHooks(&viewers);
    g_running = 0;
    plat::Handle thread = StartThread(RenderThreadMain, nullptr, 0);
    if (thread == plat::kNoHandle)
        return fail();
    g_render_thread = thread;
    if (Core.LowThreadPriority.load())
        plat::SetThreadPriority(thread, plat::kPriorityBelowNormal);
    g_frame_event = plat::CreateEvent(1);
    g_tree_change_event = plat::CreateEvent(1);
    if (g_frame_event.load() == plat::kNoHandle || g_tree_change_event.load() == plat::kNoHandle)
        return fail();
    g_paused = 0;
    g_running = 1;
    g_started = 1;
    UnlockScene();
    return 1;
}

int StopScene() {
    if (!g_started.load()) {
        CloseInputEvents();
        return 1;
    }
    g_running = 0;
    plat::SleepMs(10);
    end_render_thread();
    close_event(g_tree_change_event);
    close_event(g_frame_event);
    CloseInputEvents();
    Core.LowThreadPriority = 0;
    g_started = 0;
    return 1;
}

int SetRenderPriority(int low) {
    plat::Handle thread = g_render_thread.load();
    if (thread == plat::kNoHandle)
        return 0;
    return plat::SetThreadPriority(thread,
                                   low ? plat::kPriorityBelowNormal : plat::kPriorityNormal);
}

int IsRenderThreadRunning() {
    return GetThreadState(plat::kNoHandle, RenderThreadEntry()) == ThreadRunning ? 1 : 0;
}

uint32_t RenderThreadMain(void*) {
    LockScene();
    ResetNodeClocks();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    UnlockScene();
    while (g_running.load() && IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load()) {
        plat::ResetEvent(g_frame_event.load());
        const bool paused = g_paused.load() != 0;
        if (!paused) {
            LockScene();
            if (!Core.QuitFlag.load()) {
                UpdateAllNodes();
                DrawFrame();
            }
            UnlockScene();
        }
        plat::SetEvent(g_frame_event.load());
        plat::SuspensionPoint();
        if (paused)
            plat::SleepMs(1); // about to be suspended: do not spin meanwhile
    }
    return 0;
}

void UpdateAllNodes() {
    SortDrawList();
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next) {
        SceneNode* node = e->Node;
        NodeSlots& slots = node->NodeSlots;
        const uint32_t now = plat::TimeMs();
        call_slot(slots.MovieSlot, node);
        call_slot(slots.FadeSlot, node);
        const int moved = call_slot(slots.MoveSlot, node);
        const int zoomed = call_slot(slots.ZoomSlot, node);
        const int rotated = call_slot(slots.RotateSlot, node);
        const int transitioned = call_slot(slots.TransitionSlot, node);
        const int text = call_slot(slots.TextSlot, node);
        const int shaken = call_slot(slots.ShakeSlot, node);
        const bool changed = moved > 0 || zoomed > 0 || rotated > 0 || transitioned > 0;
        if (text <= 0 && text != SlotResultTextWaiting && slots.TextSlot == StepText)
            slots.TextSlot = SlotFinished;
        if (shaken <= 0 && !changed && node->CameraRecord && node->CameraRecord->Changed)
            camera_follow_up(node);
        const int effect = call_slot(node->EffectUpdate, node);
        if (effect <= 0 && effect != SlotResultEffectWaiting)
            node->EffectUpdate = SlotIdle;
        node->Clock = now;
    }
    steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next)
        if (e->Node->CameraRecord)
            e->Node->CameraRecord->Changed = 0;
    // A deletion changes the list: start again from its head after each one.
    steps = 0;
    DrawListEntry* e = FirstDrawEntry();
    while (e && ++steps < MaxListSteps)
        e = DeleteIfDisused(e->Node) ? FirstDrawEntry() : e->Next;
}

void DrawFrame() {
    g_invalidation_start.searches_left = SearchesPerFrame;
    DirtyRect& dirty = Screen().dirty;
    if (DirtyRectIsEmpty(dirty)) {
        if (!StepWaitIcon()) {
            idle_frame();
            return;
        }
        SortDrawList();
    } else {
        StepWaitIcon();
    }
    int clear = 0;
    DrawListEntry* start = FindDrawStart(&clear);
    if (!start) {
        idle_frame();
        return;
    }
    if (clear)
        clear_dirty_area();
    render_from(start, true);
    DrawWaitIcon();
    const uint32_t shownAt = TextClockNow();
    PresentFrame();
    frame_shown(shownAt);
}

int DrawAllNow() {
    SortDrawList();
    DrawListEntry* start = FindDrawStart(nullptr);
    if (!start)
        return 0;
    ScreenRecord& screen = Screen();
    if (screen.slots.ScreenClearSlot)
        screen.slots.ScreenClearSlot();
    render_from(start, false);
    screen.drawn = 1;
    const uint32_t shownAt = TextClockNow();
    if (screen.slots.ScreenPresentSlot)
        screen.slots.ScreenPresentSlot();
    frame_shown(shownAt);
    ClearDirtyRect(screen.dirty);
    screen.drawn = 0;
    return static_cast<int>(PaceFrame());
}

DrawListEntry* FindDrawStart(int* clearFirst) {
    return find_draw_start(clearFirst, nullptr);
}

namespace {

DrawListEntry* find_draw_start(int* clearFirst, bool* covered) {
    if (covered)
        *covered = false;
    DrawListEntry* first = FirstDrawEntry();
    if (!IsSceneRunning() || !first)
        return nullptr;
    long steps = 0;
    DrawListEntry* last = first;
    for (DrawListEntry* e = first; e && ++steps < MaxListSteps; e = e->Next) {
        e->Node->TrimAbove = 0;
        e->Node->TrimBelow = 0;
        last = e;
    }
    DirtyRect& dirty = Screen().dirty;
    const bool have_dirty = !DirtyRectIsEmpty(dirty);
    // The area drawn: the dirty rectangle with its right column and bottom row (on the screen).
    auto area = [&](int32_t* w, int32_t* h) {
        if (clearFirst && have_dirty) {
            *w = std::min(dirty.right, ScreenWidth - 1) - dirty.left + 1;
            *h = std::min(dirty.bottom, ScreenHeight - 1) - dirty.top + 1;
        } else {
            *w = ScreenWidth;
            *h = ScreenHeight;
        }
    };
    int32_t w = 0, h = 0;
    area(&w, &h);
    steps = 0;
    for (DrawListEntry* e = last; e != nullptr && e->Node && ++steps < MaxListSteps;
         e = e->Previous == &CurrentDrawList()->Head ? nullptr : e->Previous) {
        SceneNode* node = e->Node;
        Box box;
        if (!opaque_candidate(node) || !sprite_box(node->Sprite, &box))
            continue;
        const bool inside = region_contains(node, dirty.left, dirty.top, w, h);
        const int32_t last_column = std::min(dirty.right, ScreenWidth - 1);
        if (box_covers(box, dirty) && inside) {
            if (clearFirst)
                *clearFirst = 0;
            if (covered)
                *covered = true;
            return e;
        }
        if (!clearFirst || !have_dirty || !inside || box.left > dirty.left ||
            box.right <= last_column)
            continue;
        if (box.top <= dirty.top && dirty.top <= box.bottom && box.bottom <= dirty.bottom) {
            node->TrimAbove = box.bottom - dirty.top;
            dirty.top = box.bottom;
        } else if (dirty.top <= box.top && box.top <= dirty.bottom && dirty.bottom <= box.bottom) {
            node->TrimBelow = dirty.bottom - box.top;
            dirty.bottom = box.top;
        }
        area(&w, &h);
    }
    if (clearFirst)
        *clearFirst = have_dirty ? 1 : 0;
    return first;
}

} // namespace

void InvalidateNode(SceneNode* node) {
    if (!node)
        return;
    MaskBuffer* mask = node->MaskBuffer;
    if (mask && node->NodeSlots.RenderSlot == RenderMask) {
        mask->Dirty = 1;
        AddDirtySprite(mask->Sprite);
        if (node->Parent && node->Parent->MaskBuffer) {
            node->Parent->MaskBuffer->Dirty = 1;
            AddDirtySprite(node->Parent->MaskBuffer->Sprite);
        }
        return;
    }
    Sprite* sprite = node->Sprite;
    if (sprite && sprite->Opacity > 0) {
        // A cube draws its picture through its own slot.
        const NodeRenderSlot render = node->NodeSlots.RenderSlot;
        if (render != RenderSprite && render != RenderCube)
            return;
        DrawListEntry* entry = FindDrawListEntry(node);
        if (!entry || !IsSceneRunning() || !FirstDrawEntry())
            return;
        const DrawListEntry* cover = invalidation_cover();
        if (!cover || entry->Order >= cover->Order)
            AddDirtySprite(sprite);
        return;
    }
    if (node->ViewRegion && node->ViewRegion != &ScreenRegion && node->ViewRegion->Owner == node) {
        const RegionRect& c = node->ViewRegion->Clip;
        AddDirtyRect(c.X, c.Y, c.Width, c.Height);
    }
}

int AnyNodeVisible() {
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next)
        if (e->Node->Sprite && e->Node->Sprite->Opacity > 0)
            return 1;
    return 0;
}

namespace {

void hold_text_clocks() {
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next)
        HoldTextClock(e->Node->TextObject);
}

} // namespace

int SetRenderActive(int on) {
    if (!IsSceneRunning() || Core.QuitFlag.load())
        return 1;
    // One switch at a time: a pause must not interleave with a resume from another script.
    static std::mutex serial;
    std::lock_guard<std::mutex> hold(serial);
    if (on) {
        LockScene();
        SetActionsRunning(1);
        int clear = 0;
        // The search trims the dirty rectangle for a draw that puts the trims back; none follows
        // here, so the rectangle is kept as it was for the next frame.
        const DirtyRect dirty = Screen().dirty;
        FindDrawStart(&clear);
        Screen().dirty = dirty;
        if (clear) {
            AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
            DrawAllNow();
        }
        ResetNodeClocks();
        ResumeEngineThread(plat::kNoHandle, RenderThreadMain);
        plat::SleepMs(1);
        UnlockScene();
        g_paused = 0;
        return 1;
    }
    g_paused = 1;
    plat::SleepMs(10);
    // The frame in progress ends first; a quit or a render thread that already ended lets go.
    for (;;) {
        plat::Handle frame = g_frame_event.load();
        if (frame == plat::kNoHandle || plat::WaitForOne(frame, 50) != plat::kWaitTimedOut ||
            Core.QuitFlag.load() ||
            GetThreadState(plat::kNoHandle, RenderThreadMain) == ThreadEnded)
            break;
    }
    LockScene();
    // The frames ran until now, past their last steps: the reveals count that time, and only
    // what follows until the next resume is held. Frames paused already stopped at their pause.
    if (SuspendRenderThread())
        hold_text_clocks();
    UnlockScene();
    plat::SetEvent(g_frame_event.load());
    // Other threads change the list meanwhile: it is read under the lock too.
    LockScene();
    if (!AnyNodeVisible()) {
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        DrawAllNow();
    }
    UnlockScene();
    return 1;
}

int RepaintAllNodes() {
    if (!IsSceneRunning())
        return 1;
    LockScene();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next)
        if (e->Node->NodeSlots.RenderSlot)
            e->Node->NodeSlots.RenderSlot(e->Node);
    UnlockScene();
    return 1;
}

int ResetNodeClocks() {
    LockScene();
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next) {
        if (Core.QuitFlag.load())
            break;
        SceneNode* node = e->Node;
        const uint32_t now = plat::TimeMs();
        node->Clock = now;
        RestartTextClock(node->TextObject);
        if (node->AfterimageTrail.TrailActive) {
            node->AfterimageTrail.MoveClock = now;
            node->AfterimageTrail.RotateClock = now;
            node->AfterimageTrail.ZoomClock = now;
        }
        if (node->SoundChannel && node->SoundChannel->State == ChannelSuspended)
            ResumeChannel(node->SoundChannel);
        ResumeMovieAfterOverlay(node->MoviePlayer);
    }
    UnlockScene();
    return 1;
}

int SuspendMediaForOverlay() {
    LockScene();
    g_screen_opened_at = TextClockNow();
    g_screen_unshown = 1;
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxListSteps; e = e->Next) {
        if (Core.QuitFlag.load())
            break;
        SuspendMovieForOverlay(e->Node->MoviePlayer);
        SoundChannel* channel = e->Node->SoundChannel;
        if (!channel || channel->State != ChannelPlaying)
            continue;
        // Music plays on under a system screen unless it was asked to be suspended; what is
        // paused here is resumed by ResetNodeClocks when the screen closes.
        const uint32_t kind = channel->Kind & 0xF0000000u;
        if (!channel->SuspendFlag && kind != SoundKindSe && kind != SoundKindVoice)
            continue;
        PauseChannel(channel);
        channel->State = ChannelSuspended;
    }
    UnlockScene();
    return 1;
}

} // namespace q2
