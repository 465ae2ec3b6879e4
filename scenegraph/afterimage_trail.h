// The afterimage trail of a sprite node: up to three lagging copies of its picture.
#pragma once

#include <cstdint>

namespace q2 {

struct SpriteTransform;

struct AfterimageTrail {
    int32_t TrailActive;
    int32_t CopyCount;   // 0..3
    int32_t CopyOpacity; // per mille of the node's opacity
    int32_t LagMs;
    uint32_t MoveClock;
    uint32_t RotateClock;
    uint32_t ZoomClock;
    int32_t MoveLag;
    int32_t RotateLag;
    int32_t ZoomLag;
    uint8_t TrailRunning[4]; // move, rotate, zoom
    int32_t CopyX[4];
    int32_t CopyY[4];
    SpriteTransform* CopyTransforms; // heap block of four transforms
};

struct Sprite;
struct SceneNode;
struct NodeRequest;
using NodeStepSlotFn = int (*)(SceneNode* node);

// Starts the trail of the sprite: copies 0..3, opacity 1..1000 per mille of the node's, lag in
// ms between one copy and the next. 0 (the trail left as it was) for no sprite, a count or an
// opacity out of range, or no memory; a trail started again gets a new copy buffer.
int StartAfterimage(AfterimageTrail* trail, Sprite* sprite, int32_t copies, int32_t opacity,
                    int32_t lagMs);
// The trail's step for the action whose step routine is given (StepMove, StepRotate, StepZoom),
// called by that step before it changes the node: 1 when any copy changed (the copies are then
// projected and their areas made dirty).
int StepAfterimage(SceneNode* node, NodeStepSlotFn routine);
// Snaps the copies of the action to the node and gives it the full lag again. 1.
int CaptureAfterimageTargets(SceneNode* node, NodeStepSlotFn routine);
// 1 while the trail is on and the copies of that action have not all reached the node.
int TrailCatchingUp(const SceneNode* node, NodeStepSlotFn routine);
// Frees the copy buffer and clears the trail (the node's deletion).
void FreeAfterimage(SceneNode* node);

// The per-node operation of SetBlur: request Flag on/off, CopyCount, OpacityScale, Duration (the
// lag). 0 for a node without a sprite (not counted).
int ApplyBlur(SceneNode* node, NodeRequest* request);
// SetBlur on the nodes of the pattern in the tree of the key: the number of sprite nodes.
int SetNodeBlur(int32_t key, const char* pattern, int on, int32_t copies, int32_t opacity,
                int32_t lagMs);

} // namespace q2
