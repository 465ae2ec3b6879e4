#pragma once
// The timed actions of the nodes (moves, fades, zooms, rotations, shakes, transitions).

#include <cstdint>

namespace q2 {

struct SceneNode;
struct ScriptBlock;
struct NodeRequest;

// The highest frame count of an action: one step of the clock (at most 4,096 entries) never
// carries a 16.16 table position below it past the top of its 16-bit entry number.
constexpr int32_t MaxActionFrames = 0xFFFF - 4096;

// Frames of a duration (negative counts as 0): at least 1, at most MaxActionFrames.
int32_t ActionFrameCount(int32_t durationMs);
// The frame rate and the frame time of the screen (60 and 16 before the tables are made).
double ActionFrameRate();
int32_t ActionFrameTime();
// The wait decision of an action command: 1 and *limit (-1: none) when the wait text asks for a
// wait. TRUE (any case) waits without limit unless the duration is 0; a non-zero integer text
// waits with that limit; anything else does not wait.
int ActionWaitLimit(const char* wait, int32_t duration, int32_t* limit);
// The interval in ms between two shakes at a rate of 0..1000 per mille of the frame rate; -1
// (every frame) for a rate of 0 or below.
int32_t ShakeInterval(int32_t rate);

// The action commands: each takes SceneLock, sets the action up on every node matching the
// pattern in the tree of the key, and waits as the wait text says (null: no wait). 1 when run.
int StartMove(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration, const char* x,
              const char* y, const char* z, const char* easing, const char* wait);
int StartFade(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* opacity, const char* easing, const char* wait);
int StartZoom(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* scaleX, const char* scaleY, const char* easing, const char* wait);

int StartBezierMove(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                    const char* path, const char* easing, const char* wait);
int StartRotate(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                const char* angleX, const char* angleY, const char* angleZ, const char* easing,
                const char* wait);
// Amplitudes in pixels (x clamped to -32768..32767, y to 0..65535); 0 for a rate above 1000.
int StartShake(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
               int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t rate,
               const char* easing, const char* wait);

// The common protocol of the action commands: the request (with its Callback) goes to every
// node of the pattern under SceneLock, then the wait text decides the wait on the slot kind.
// 0 for an empty pattern, or when needsTaker is set and no node took it.
int RunActionCommand(int32_t key, ScriptBlock* block, const char* pattern, int32_t kind,
                     bool needsTaker, NodeRequest* request, const char* wait);

// The per-node setups (NodeCallbacks, always 1): a new action on a channel starts from the
// node's current values; a duration of 0 places the node on the target at once.
int SetupMove(SceneNode* node, NodeRequest* request);
int SetupBezierMove(SceneNode* node, NodeRequest* request);
int SetupFade(SceneNode* node, NodeRequest* request);
int SetupZoom(SceneNode* node, NodeRequest* request);
int SetupRotate(SceneNode* node, NodeRequest* request);
int SetupShake(SceneNode* node, NodeRequest* request);

// Free what the channel owns, zero it and put SlotIdle into its slot. 1.
int ResetMove(SceneNode* node);
int ResetFade(SceneNode* node);
int ResetZoom(SceneNode* node);
int ResetRotate(SceneNode* node);
int ResetShake(SceneNode* node);

// The five resets above at once (a node being freed).
void ResetNodeActions(SceneNode* node);

// Sets the whole-degree angles of the node's window region, camera and sprite.
void SetWholeAngles(SceneNode* node, const int32_t angles[3]);

// Lets every action channel of the current draw list advance (1) or holds them (0).
// Also sets every node's Active flag; switching on shows and invalidates nodes not shown yet.
int SetActionsRunning(int on);

// The step slots of the actions.
int StepMove(SceneNode* node);
int StepFade(SceneNode* node);
int StepZoom(SceneNode* node);
int StepRotate(SceneNode* node);
int StepShake(SceneNode* node);
int StepTransition(SceneNode* node);

} // namespace q2
