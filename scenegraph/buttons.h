#pragma once
// Buttons as the select statement sees them: the button under the mouse, the held flag, the
// hover bookkeeping and the test of one case's button.

#include <cstdint>

namespace q2 {

struct ScriptBlock;
struct SceneNode;
struct NodeRequest;

// The per-frame button callback: never passed on to children.
int ButtonUpdate(SceneNode* node, NodeRequest* request);

// Forgets the button group under the mouse (CurrentButton).
void ClearCurrentButton();
// 1 while a key or mouse button is down (InputHeld).
int IsInputHeld();
// Every node of the scene being shown loses its hover state. 1.
int ResetButtonHover();
// Hit-tests and steps the button at the path of the key's tree with the block's noted cursor
// position; 1 when the button was chosen (pressed and released over it).
int TestButton(int32_t key, const char* path, ScriptBlock* block, int held);

} // namespace q2
