#pragma once
// Buttons as the select statement sees them: the button under the mouse, the held flag, the
// hover bookkeeping, the test of one case's button, its state groups and the focus links.

#include <cstdint>
#include <vector>

#include "core/button_held_flag.h"

namespace q2 {

struct ScriptBlock;
struct SceneNode;
struct NodeRequest;
struct PressTarget;

// The state groups of a button, by the byte sums of their names after "Mouse".
inline constexpr int32_t ButtonGroupUsual = 522;
inline constexpr int32_t ButtonGroupOver = 412;
inline constexpr int32_t ButtonGroupClick = 486;
inline constexpr int32_t ButtonGroupLeave = 493;

// ButtonStateBits, one value at a time.
inline constexpr int32_t ButtonIdle = 0;
inline constexpr int32_t ButtonHovered = 0x10;
inline constexpr int32_t ButtonLeft = 0x100;
inline constexpr int32_t ButtonPressed = 0x1000;
inline constexpr int32_t ButtonClicked = 0x10000;

// One step of the button's state machine for the request's point (PointX, PointY) and held
// flag (Flag, a ButtonHeldFlag; a fresh click steps as a fresh press); 1 when the button was
// clicked now. The walk that reached it ends there.
int ButtonUpdate(SceneNode* node, NodeRequest* request);

// The looks of the transitions (each on the four groups). 1.
int ButtonEnter(SceneNode* button);
int ButtonLeave(SceneNode* button);
int ButtonPress(SceneNode* button);
int ButtonClick(SceneNode* button);
// Hides the over, leave and click children that are not fading. 1.
int ResetButtonGroups(SceneNode* button);
// The button's child group of that code (ButtonGroup*), or null.
SceneNode* FindButtonGroup(int32_t code, SceneNode* button);
// Walk callback: Flag 1 shows a hidden sprite node; Flag 0 hides it (unless pending) when
// WaitKindSlot is null or its fade slot. 0 for nodes without a sprite, else 1.
int ApplyButtonGroupState(SceneNode* node, NodeRequest* request);

// The button the mouse is on or was last on; null for none.
SceneNode* CurrentButton();
// Forgets the button group under the mouse (CurrentButton).
void ClearCurrentButton();
// 1 while a key or mouse button is down (InputHeld).
int IsInputHeld();
// Every node of the scene being shown loses its hover state. 1.
int ResetButtonHover();
// Hit-tests and steps the button at the path of the key's tree with the block's noted cursor
// position; 1 when the button was chosen (pressed and released over it). The press the block's
// select follows (FollowedPress) presses and clicks the button only when the button was shown
// under it as it went down and still shows, and when it has chosen no case yet
// (ChosenByPress); an own press down without that counts as ButtonHeldElsewhere, up as
// ButtonUpUnpressed. A fresh click presses where it went down and clicks where it came up.
int TestButton(int32_t key, const char* path, ScriptBlock* block, ButtonHeldFlag held);

// What a press at the point finds shown in the scene in view, added to out: every button hit
// there whose looks draw (by node and creation number) and every scroll bar whose knob is there
// (by ScrollbarRecord and the node's creation number), however many lie there.
void ShownPressTargetsAt(int32_t x, int32_t y, std::vector<PressTarget>* out);

// Links from's neighbour in the direction (UP, DOWN, LEFT, RIGHT by their whole word, any
// case, later letters ignored) to the node at to; both paths in the key's tree. 1 when linked.
int LinkFocusNeighbour(const char* direction, int32_t key, const char* from, const char* to);

// A node going away stops being CurrentButton.
void ForgetButton(const SceneNode* dying);

// Replaces the "game window is in front" check (null: the real one). For tests.
void SetForegroundCheckForTest(int (*check)());

} // namespace q2
