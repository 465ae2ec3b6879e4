#pragma once

// Save slots: the folder tree under Settings.SavePath, saving a slot on a script thread, loading
// one on the UI thread, and the statements Save, Load and DeleteSaveFile.
//
// A slot is the folder "%04d" of the save folder with the files script, frames, bklg, val and
// (not for PreviousChoiceSlot) thum, all ".qmf" containers, plus the cached pictures
// "images/*_%04d.qmf"; "common/val.qmf" holds the globals. A save writes every file, its new
// pictures too, under a staged name beside its target and a journal that marks the moment the
// new save counts; the staged files are put in place only after that. A save that fails, or a
// process killed before that moment, leaves the previous slot and the common file as they were;
// one killed after it is finished by the recovery at the next start or load. Either way the
// slot, its pictures and the common file are wholly the old save or wholly the new one.
//
// Clean-up removes a file only where it knows the program made it and no whole save needs it:
// never through a link (a slot folder, "common" or "images" that is a link is left as it
// stands, and a slot behind it does not count), never in a folder it could not list whole, never
// a picture that the slot's committed frames file uses, and never because another file is
// missing.
#include <atomic>
#include <cstdint>
#include <string>

#include "scripting/script_context.h"

namespace q2 {

struct FileObject;

inline constexpr int FirstSlot = 1;
inline constexpr int LastSlot = 9999;
// The slot written at a choice for going back to it; it has no thumbnail and every load
// deletes it.
inline constexpr int PreviousChoiceSlot = 9999;

// The slot the Load statement asked for (1..9999); 0 while no load is pending.
extern std::atomic<int32_t> RequestedSlot;

const char* SaveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* LoadStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);
const char* DeleteSaveFileStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword);

// Create, when missing, the save folder, its "common" and "images" folders and, for a slot
// above 0, the slot's "%04d" folder (every missing parent too). 1 when all exist afterwards;
// else 0 with `why` (when given) naming the folder that failed and what was wrong.
int MakeSaveFolders(int slot, std::string* why = nullptr);
// 1 when the folders a save of the slot writes into stand as folders of the save folder's own,
// not links to folders elsewhere: "common" and, for a slot above 0, "images" and the slot's
// folder. Nothing is written through a link.
int SaveFoldersOwn(int slot);

// "<save folder>/%04d/<name>" into out (FilePathCapacity bytes); 0 when it does not fit.
int SlotFilePath(int slot, const char* name, char* out);

// 1 when the slot (1..9999) has its script, frames, bklg and val files, its thumbnail (not for
// PreviousChoiceSlot), and the common variable file exists in a common folder of the save's own
// (not behind a link), in a slot folder of the save's own, and the four files pass the checks
// of a load (ReadSlotFiles). The Load statement takes exactly the slots that count: a slot that
// could not be loaded does not count, and one that does not count is not loaded.
int SlotExists(int slot);

// At start: finishes or drops every save that was interrupted (a killed process), removes
// journals that no save wrote (whatever stands in their place), the temporary and staged files
// of unfinished writes in the save folder tree, and what a deletion cut short left (a slot
// folder holding the deletion record and no script). 1 when every slot is whole afterwards; a
// slot that could not be made whole is not loaded. 0, with nothing touched, when the save
// folder cannot be listed.
int RecoverSaveFolder();

// Turns the slot's script into the deletion record (from then on the slot does not count),
// removes its other files, every "*_%04d.qmf" picture of the images folder and its sub-folders
// and the slot's staged pictures, then the record. 1 when nothing of the slot is left (an
// images folder that is a link holds none of the save's own: what is behind it stays); 0 for a
// slot outside 1..9999, a slot folder that is a link (left as it stands), a script that could
// not be turned (the slot stays whole) or a file that could not be removed or a folder not
// listed (the record stays, and the next start goes on).
int DeleteSlot(int slot);

// Writes the slot (0: only the common variable file) on the calling script thread. 1 on
// success (also while saving is disabled, writing nothing); 0 when a folder, a record or a
// file could not be made or written whole, the previous slot then left untouched. The Save
// statement then tells the player: a message box in the game's words, and one line on stderr
// naming the folder and why ("Tessaloom: slot 1 was not saved: <folder> is a link").
int SaveSlot(int slot);

// The four files a restore reads, unpacked and checked.
enum SlotRecordIndex : int {
    SlotRecordScript = 0,
    SlotRecordFrames = 1,
    SlotRecordBacklog = 2,
    SlotRecordValues = 3,
    SlotRecordCount = 4,
};

// The checks a record passes before anything is stopped for a restore: its magic, the save
// marker, the length word equal to the content's length, and the counts its length must hold.
// 1 when the content of `size` bytes is a well-formed record of that kind.
int CheckSlotRecord(int index, const uint8_t* content, uint32_t size);

// The slot's four files loaded (containers unpacked) into files[] and checked. 1 when all four
// pass; else 0 with every file object released.
int ReadSlotFiles(int slot, FileObject files[SlotRecordCount]);

// Restores RequestedSlot on the UI thread. The slot's files are read and checked first: a slot
// that cannot be read is refused (0) with nothing stopped. Otherwise the scene and the scripts
// are stopped and the variables, backlog, scripts and scene restored; a failure there shows the
// recovery message, asks the program to quit and gives 0.
int RestoreSlot();

// 1 once a restore failed after the game was stopped: the recovery message was shown, the
// program asked to quit, and it ends with a failure status.
int RestoreEndedTheGame();

// The main loop in state StateLoadRequested: restores the requested slot under the loading
// picture. 1 when a load was carried out; 0 when RequestedSlot is outside 1..9999 or the slot
// was refused (the state then returns to the running game). The restored main script thread is
// resumed after every other step, the running state and RequestedSlot 0 included, so that a
// request it makes from its first statement on is carried out.
int LoadSlot();

// The last-text keeper: 0 empties it, any other value appends one character (a double-byte
// character as lead byte x 256 + trail byte). 1. Where the render thread may run, callers hold the
// scene lock (it takes the last text of revealed pages under it).
int AppendLastText(int character);

// The record builders and restorers a slot goes through, and a hook called for each file object
// of a save once it is open for writing (index: 0 script, 1 frames, 2 bklg, 3 val, 4 common
// val, 5 thum). A scene builder writes the slot's new cached pictures under their staged names
// and names them in its record by their own, as BuildStagedSceneSnapshot does: the commit puts
// in place those the record names. Null entries use the engine's own; SetSlotFunctions(nullptr)
// puts all back.
struct SlotFunctions {
    uint8_t* (*build_script)(uint32_t* size);
    uint8_t* (*build_scene)(int slot, uint32_t* size);
    int (*restore_script)(const uint8_t* buffer, uint32_t size);
    int (*restore_scene)(const uint8_t* buffer, uint32_t size);
    int (*relink)();
    void (*file_opened)(FileObject* file, int index);
};
void SetSlotFunctions(const SlotFunctions* functions);
// A hook called by a save or a deletion between every two changes it makes on disk (null: none).
void SetSaveStepHook(void (*hook)());

} // namespace q2
