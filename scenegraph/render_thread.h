#pragma once
// The scene and the render thread that draws it.

namespace q2 {

// Game start: the scene with its render thread (suspended), input events and cursor thread.
// 0 on failure.
int StartScene();
// Stops the render thread and deletes every node. Tolerates a scene never started. 1.
int StopScene();

} // namespace q2
