#pragma once
// The waits of scripts: WaitPlay, Wait, WaitKey and Draw (the waits on timed actions and text
// reveals, WaitMove ... WaitAction and WaitText, are registered with the action statements).

#include <cstdint>

#include "scripting/script_context.h"

namespace q2 {

// Fills the family's rows of the keyword table.
void RegisterWaitStatements();

const char* WaitPlayStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* WaitStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* WaitKeyStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* DrawStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);

// Wait's work: ms divided by the current speed factor (not truncated), holding still while a
// system screen runs; ends early on quit, skip, the block's event or a load or restart. 1.
int WaitScaledTime(ScriptBlock* block, int ms);
// WaitKey's work: until a click, Enter or the wheel towards the player, the limit in ms
// (negative: none), or auto or skip mode; in auto mode the auto page wait. 1.
int WaitForKey(ScriptBlock* block, ScriptContext* context, int32_t limitMs);
// Where Draw's statement ends: after the first ";" outside double quotes (the end of the text
// when there is none).
const char* DrawStatementEnd(const char* keyword);

} // namespace q2
