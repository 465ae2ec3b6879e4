#pragma once
// The control statements: calls and shifts between chapters, scenes and cuts, break, return,
// wait, while, select/case, if/else and debugmessage.

#include "scripting/script_context.h"

namespace q2 {

// 1 when a control keyword matched at *cursor (the cursor is then where its handler left it),
// else 0. Keywords match byte by byte, with case, when followed by a blank, TAB, "(", ";",
// "{", CR, LF or the full-width space.
int DispatchControlStatement(ScriptBlock* block, const char** cursor, ScriptContext* context);

// The block-linking step every call uses: the target becomes the block's callee, starts at
// its body and runs; the block waits for it (State 2).
void LinkCallee(ScriptBlock* block, ScriptBlock* target);

// Caption of the debugmessage box.
inline constexpr const char* DebugMessageCaption = "Debug Information";

} // namespace q2
