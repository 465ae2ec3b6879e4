#pragma once
// The game-state, file and system statements: Reset, Exit, ClearScore, CursorPosition,
// DateTime, WriteFile, System and LoadQMT. (Save, Load and DeleteSaveFile belong to the save
// slots.)

#include "scripting/script_context.h"

namespace q2 {

// Fills the family's rows of the keyword table.
void RegisterStateStatements();

const char* ResetStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* ExitStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* ClearScoreStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* CursorPositionStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword);
const char* DateTimeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* WriteFileStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* SystemStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* LoadQmtStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);

// WriteFile's work: the text (null counts as empty) packed into a QMSF container at the path,
// which must stay inside the game folder (no absolute path, drive letter, "..", or mounted
// archive name). The file is replaced only when complete. 1 when it was written.
int WriteScriptFile(const char* path, const char* text);

// System's work: a command "OPEN:<target>" hands an http:// or https:// address, or a file of
// the game folder, to the desktop's opener; a local file that is missing is looked for on the
// mounted volume with the label, at the path on disc. 1 when an opener was started.
int RunSystemCommand(const char* command, const char* volumeLabel, const char* discPath);

} // namespace q2
