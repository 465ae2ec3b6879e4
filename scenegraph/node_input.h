#pragma once
// Input handed from the window procedures to the nodes of every tree: text reveals finished
// at once, focus moves and scroll-bar steps. Both sweeps take SceneLock for their walk.
#include <cstdint>

namespace q2 {

// Finishes every text still being revealed; 1 when one was (a typing text is then used up).
int FinishTextNodes();
// Offers an input code to the buttons and scroll bars; 1 whenever the sweep ran (the render
// thread runs), whether or not a node used the code.
int DispatchNodeInput(int32_t code);

} // namespace q2
