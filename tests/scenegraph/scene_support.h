// Stand-in sprite nodes, a stand-in back buffer and engine set-up for the scene tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/thread_list.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/view_region.h"
#include "tests/support/poll_until.h"

namespace q2::test {

// Draws the node's sprite through its draw routine, as a sprite node's render slot does.
inline int DrawNodeSprite(SceneNode* node) {
    if (!node->Sprite)
        return 0;
    return node->NodeSlots.DrawRoutine(node->Sprite, node->MaskBuffer, &node->TransitionChannel,
                                       node->EffectState);
}

// Gives the node a blank sprite of its own at (x, y), drawn by DrawNodeSprite.
inline Sprite* AttachBlankSprite(SceneNode* node, int32_t x, int32_t y, int32_t w, int32_t h,
                                 uint32_t colour, int32_t alpha = 255) {
    Sprite* sprite = CreateBlankSprite(w, h, colour, alpha);
    if (!sprite)
        return nullptr;
    SetBlendMode(sprite, BlendNormal);
    sprite->Opacity = 255;
    sprite->Owner = node;
    sprite->X = x;
    sprite->Y = y;
    ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    sprite->Clip24 = &region->ClipBytes24;
    sprite->Clip32 = &region->ClipBytes32;
    ProjectSprite(sprite->Transform, nullptr, SpanTableRows, x, y);
    node->Sprite = sprite;
    node->Active = 1;
    node->NodeSlots.RenderSlot = DrawNodeSprite;
    return sprite;
}

// An 800x600 picture behind the display record's slots; LockBackBuffer hands it out.
class BackBuffer {
  public:
    BackBuffer() : pixels_(static_cast<size_t>(ScreenWidth) * ScreenHeight, 0x00123456u) {
        // A running render thread reads the slots and the dirty rectangle under the scene lock.
        const bool locked = IsSceneRunning() != 0;
        if (locked)
            LockScene();
        active_ = this;
        saved_ = Screen().slots;
        Screen().slots = ScreenSlots{};
        Screen().slots.ScreenLockSlot = [](int32_t* w, int32_t* h, uint32_t** p) {
            *w = ScreenWidth;
            *h = ScreenHeight;
            *p = active_->pixels_.data();
        };
        Screen().slots.ScreenUnlockSlot = [] {};
        Screen().slots.ScreenPresentSlot = [] { ++active_->presents_; };
        Screen().slots.ScreenClearSlot = [] {
            ++active_->clears_;
            std::fill(active_->pixels_.begin(), active_->pixels_.end(), 0u);
        };
        InitFrameRates(Screen());
        ClearDirtyRect(Screen().dirty);
        if (locked)
            UnlockScene();
    }
    ~BackBuffer() {
        const bool locked = IsSceneRunning() != 0;
        if (locked)
            LockScene();
        Screen().slots = saved_;
        ClearDirtyRect(Screen().dirty);
        active_ = nullptr;
        if (locked)
            UnlockScene();
    }
    // The pixel word at (x, y) without its alpha byte, read through LockBackBuffer.
    uint32_t At(int x, int y) const {
        int32_t w = 0, h = 0;
        uint32_t* p = nullptr;
        LockBackBuffer(&w, &h, &p, nullptr);
        uint32_t word = p && x < w && y < h ? p[static_cast<size_t>(y) * w + x] : 0xDEADBEEFu;
        UnlockBackBuffer();
        return word & 0x00FFFFFFu;
    }
    int presents() const { return presents_.load(); }
    int clears() const { return clears_.load(); }

  private:
    static inline BackBuffer* active_ = nullptr;
    std::vector<uint32_t> pixels_;
    std::atomic<int> presents_{0};
    std::atomic<int> clears_{0};
    ScreenSlots saved_{};
};

// Frames pace on a clock of their own: no real waiting.
inline void UseInstantPacer() {
    static const FramePacer pacer{[] { return 0u; }, [] { return 1.0; }, [](uint32_t) {}};
    SetFramePacer(&pacer);
}

// The engine pieces the scene needs: the record, its events, the thread list and the cursor.
inline bool StartEngineForScene() {
    ResetCoreRecord();
    if (!InitEngineEvents() || !InitThreadsAndLocks() || !InitCursor(&Core.Cursor))
        return false;
    Core.Initialised = 1;
    SetEngineState(StateRunning);
    return true;
}

// The engine pieces and the scene with its render thread held, so that the test draws the
// frames itself; the compositor's tables are built.
inline bool StartSceneWithoutFrames() {
    if (!StartEngineForScene() || StartScene() != 1)
        return false;
    BuildRenderTables();
    return true;
}

// One frame drawn here under SceneLock with every node's actions running, as while a script
// waits: of the whole screen, or of only what the nodes marked.
inline void DrawLockedFrame(bool wholeScreen = true) {
    LockScene();
    SetActionsRunning(1);
    if (wholeScreen)
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    UpdateAllNodes();
    DrawFrame();
    UnlockScene();
}

inline void StopEngineForScene() {
    StopScene();
    StopAllThreads();
    CloseCursor();
}

} // namespace q2::test
