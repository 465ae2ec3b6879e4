#pragma once

// Save slots: the folder tree under Settings.SavePath, and the statements Save, Load and
// DeleteSaveFile.
#include "scripting/script_context.h"

namespace q2 {

const char* SaveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* LoadStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* DeleteSaveFileStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword);

// Create, when missing, the save folder, its "common" and "images" folders and, for a slot
// above 0, the slot's "%04d" folder (every missing parent too). 1 when all exist afterwards.
int MakeSaveFolders(int slot);

// 1 when the slot's files (the thumbnail only for slots other than 9999) and the common
// variable file exist.
int SlotExists(int slot);

// The main loop in state StateLoadRequested: restores the requested slot. 1 when a load was
// carried out.
int LoadSlot();

// The last-text keeper: 0 empties it, any other value appends one character (a double-byte
// character as lead byte x 256 + trail byte). 1.
int AppendLastText(int character);

} // namespace q2
