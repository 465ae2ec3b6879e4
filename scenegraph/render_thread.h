#pragma once
// The scene and the render thread that draws it.

namespace q2 {

// Game start: the scene with its render thread (suspended), input events and cursor thread.
// 0 on failure.
int StartScene();
// Stops the render thread and deletes every node. Tolerates a scene never started. 1.
int StopScene();
// Marks the whole screen dirty and draws every node of the current list into the back buffer
// without presenting (before a capture); nothing while the scene is not running.
int RepaintAllNodes();
// 1: let the render thread run frames; 0: stop it after its current frame. Always 1.
int SetRenderActive(int on);
// 1 while the render thread's state in the thread list is running.
int IsRenderThreadRunning();
// Restarts the clocks of every node of the current list (the paused time is not counted) and
// resumes media suspended under a system screen. 1.
int ResetNodeClocks();
// Pauses the media of the current list before a system screen opens. 1.
int SuspendMediaForOverlay();

} // namespace q2
