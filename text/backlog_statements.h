#pragma once
// The script statements that write into and empty the backlog.

namespace q2 {

struct ScriptBlock;
struct ScriptContext;

// SetBacklog(text, voice, voice class): the voice's block (unless the voice is absent or begins
// with NULL), then the text's characters and a line end; the text also becomes the last text.
// Nothing in a system screen.
const char* SetBacklogStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
// ClearBacklog(): empties the backlog.
const char* ClearBacklogStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);

} // namespace q2
