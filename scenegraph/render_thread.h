#pragma once
// The scene and the render thread that steps and draws it.

#include "platform/sync.h"

namespace q2 {

struct SceneNode;
struct DrawListEntry;

// Game start: the scene with its render thread (suspended), input events and cursor thread.
// 0 on failure.
int StartScene();
// Ends the render thread and closes the scene's events and the input events. Tolerates a scene
// never started. 1.
int StopScene();
// Marks the whole screen dirty and draws every node of the current list into the back buffer
// without presenting (before a capture); nothing while the scene is not running.
int RepaintAllNodes();
// 1: let the render thread run frames; 0: stop it after its current frame. Always 1.
int SetRenderActive(int on);
// Render thread priority below normal (low != 0) or normal; 0 when there is no thread.
int SetRenderPriority(int low);
// 1 while the render thread's state in the thread list is running.
int IsRenderThreadRunning();
// Restarts the clocks of every node of the current list (the paused time is not counted) and
// resumes media suspended under a system screen. 1.
int ResetNodeClocks();
// Pauses the media of the current list before a system screen opens. The game's picture stands
// in view from now until the screen's first frame is shown, and its reveals count that time. 1.
int SuspendMediaForOverlay();

// SceneLock; both do nothing once the quit flag is set.
void LockScene();
void UnlockScene();
// 1 between StartScene and StopScene.
int IsSceneRunning();
// The frame gate (reset while a frame is made) and the tree-change gate (reset while nodes are
// deleted); kNoHandle while the scene is stopped.
plat::Handle FrameEvent();
plat::Handle TreeChangeEvent();

uint32_t RenderThreadMain(void* argument);
// One frame's steps and drawing, with SceneLock held.
void UpdateAllNodes();
void DrawFrame();
// Draws the whole current list on the calling thread, presents and paces; 0 for an empty list.
int DrawAllNow();
// The entry drawing starts from: the front-most opaque node covering the dirty rectangle, else
// the first entry (*clearFirst 1 when the back buffer must be cleared). Null for an empty list.
DrawListEntry* FindDrawStart(int* clearFirst);
// Adds the node's screen area to the dirty rectangle.
void InvalidateNode(SceneNode* node);
// 1 when a node of the current list has a sprite with opacity above 0.
int AnyNodeVisible();

} // namespace q2
