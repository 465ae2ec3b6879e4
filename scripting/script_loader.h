#pragma once
// Loading script files into contexts and finding the blocks they define.

#include <cstdint>

#include "core/text_helpers.h"
#include "scripting/script_context.h"

namespace q2 {

constexpr int ScriptPathSize = 260;

// Loads `path` into a new context appended to the current chain. With an entry name, the first
// chapter or scene of that name becomes EntryBlock (none rejects the context). Null on failure.
ScriptContext* LoadScriptContext(const char* path, const char* entryName, ScriptContext* caller);
// Why the last LoadScriptContext of the calling thread refused its file, in words for a message
// about that file ("it has no chapter or scene main", "the block main is not closed by a "}"
// (line 2)"); empty when it did not fail for a fault of the text.
const char* LastScriptLoadFault();

// Loads one more file into a context (includes, calls into other files): the slot, or -1.
int AddScriptFile(const char* path, ScriptContext* context);

// Registers a file whose text comes from a script snapshot: the slot is bound to `path` and holds
// a copy of `length` bytes of `text`; includes and blocks are processed as for a loaded file.
int AddSnapshotFile(const char* path, const char* text, uint32_t length, ScriptContext* context);

int LoadIncludes(ScriptContext* context, const char* text);
int ParseBlocks(ScriptContext* context, int fileIndex, const char* text);

// Sets $SYSTEM_present_preprocess and $SYSTEM_present_text from the first label of the section;
// 0 when no label has that section index.
int EnterPreText(const PreTextEntry* preTexts, int sectionIndex);

// Skips a comment, a line end (with a following "." line) at *cursor: 1 when the cursor moved.
int SkipComment(const char** cursor);
// The '}' closing the first '{' at or after text; null when there is none.
const char* FindBlockEnd(const char* text);

// Builds the path of a script file ("file:" literal, else CurrentPath in front) into out
// (ScriptPathSize bytes). 0 for an empty path or one that does not fit.
int BuildScriptPath(const char* path, char* out);

// 1 when p starts with the full-width space (0x81 0x40).
inline bool IsFullWidthSpace(const char* p) {
    return static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40;
}

} // namespace q2
