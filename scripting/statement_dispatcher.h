#pragma once
// The dispatcher of the built-in statements.

#include "scripting/script_context.h"

namespace q2 {

// 1 when a built-in keyword matched at *cursor (the cursor becomes the handler's result);
// 0 when none matched.
int DispatchBuiltinStatement(ScriptBlock* block, ScriptContext* context, const char** cursor);

} // namespace q2
