#include "scripting/save_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/input_events.h"
#include "core/lifecycle.h"
#include "core/packed_container.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/fs.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_snapshot.h"
#include "scripting/script_snapshot.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"
#include "scripting/variable_files.h"
#include "text/backlog_record.h"
#include "typing/typing_game.h"

namespace q2 {

std::atomic<int32_t> RequestedSlot{0};

namespace {

constexpr const char* CommonValuesName = "val.qmf";
constexpr const char* ThumbnailName = "thum.qmf";
// The files a restore reads, in SlotRecordIndex order, with the magic of their content.
constexpr const char* RecordNames[SlotRecordCount] = {"script.qmf", "frames.qmf", "bklg.qmf",
                                                      "val.qmf"};
constexpr const char* RecordMagics[SlotRecordCount] = {"QMSS", "QMSF", "QMSB", "QMSL"};

// The save's file objects in the order they are written; the thumbnail goes last.
enum SaveFileIndex : int {
    SaveScript = 0,
    SaveFrames = 1,
    SaveBacklog = 2,
    SaveValues = 3,
    SaveCommon = 4,
    SaveThumbnail = 5,
    SaveFileCount = 6,
};

// Magic, save marker, length word.
constexpr uint32_t RecordHeaderWords = 12;
// One saved context at least: its file table of 2048 words and its seven-word record.
constexpr uint64_t MinimalScriptContextBytes = 2048 * 4 + 7 * 4;
constexpr uint32_t ScriptHeaderSize = 16;
constexpr uint32_t VariableRecordBytes = 1024;
constexpr uint32_t VariableHeaderSize = 16;

constexpr const char* LoadingPicture = "cg/sys/load/loading.png";
constexpr int32_t LoadingPictureX = 550;
constexpr int32_t LoadingPictureY = 440;
constexpr uint32_t LoadSettleMs = 1000;
constexpr uint32_t FadeFrameSleepMs = 16;

uint8_t* BuildSceneDefault(int slot, uint32_t* size) {
    return BuildSceneSnapshot(slot, size);
}

const SlotFunctions DefaultFunctions = {BuildScriptSnapshot,   BuildSceneDefault,
                                        RestoreScriptSnapshot, RestoreSceneSnapshot,
                                        RelinkAfterRestore,    nullptr};
SlotFunctions g_functions = DefaultFunctions;

// Files a Load statement read and checked, handed to the UI thread's restore.
std::mutex g_pending_mutex;
FileObject g_pending_files[SlotRecordCount];
int g_pending_slot = 0;

// Set when a failed restore ended the game.
std::atomic<int> g_restore_ended_game{0};

bool ValidSlot(int slot) {
    return slot >= FirstSlot && slot <= LastSlot;
}

// A sub-folder that is a folder of its own in its parent, not a link to one elsewhere: the walks
// that remove files never leave the save folder.
bool IsRealSubfolder(const plat::FolderEntry& entry) {
    const size_t slash = entry.native_path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string parent = plat::AbsoluteNativePath(entry.native_path.substr(0, slash));
    return !parent.empty() &&
           plat::AbsoluteNativePath(entry.native_path) ==
               (parent == "/" ? std::string() : parent) + entry.native_path.substr(slash);
}

// Every file matching the pattern in the folder and its sub-folders.
void CollectCachedPictures(const std::string& folder, const char* pattern,
                           std::vector<std::string>* out) {
    for (const plat::FolderEntry& entry : plat::ListFolder(folder)) {
        const std::string path = folder + "/" + entry.name;
        if (entry.is_folder) {
            if (entry.name[0] != '.' && IsRealSubfolder(entry))
                CollectCachedPictures(path, pattern, out);
        } else if (plat::MatchWildcard(pattern, entry.name)) {
            out->push_back(path);
        }
    }
}

std::string ImagesFolder() {
    return std::string(Settings.SavePath) + "/images";
}

// The slot's cached pictures: every "*_%04d.qmf" file of the images folder and its sub-folders.
std::vector<std::string> CachedPictures(int slot) {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "*_%04d.qmf", slot);
    std::vector<std::string> out;
    CollectCachedPictures(ImagesFolder(), pattern, &out);
    return out;
}

// A plain name of one of the slot's cached pictures, "<name>_%04d.qmf" with the slot's own
// number: no folder part, no "..", no control bytes, a name before the number. These are the only
// names a slot's journal may hold, and the scene writer makes no others.
bool IsSlotPictureName(const std::string& name, int slot) {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "*_%04d.qmf", slot);
    if (name.size() <= std::strlen(pattern) - 1 || !plat::MatchWildcard(pattern, name) ||
        name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

// The names of the slot's pictures that stand in the images folder itself, as a journal lists them.
std::vector<std::string> SlotPictureNames(int slot) {
    std::vector<std::string> out;
    for (const plat::FolderEntry& entry : plat::ListFolder(ImagesFolder()))
        if (!entry.is_folder && IsSlotPictureName(entry.name, slot))
            out.push_back(entry.name);
    return out;
}

int RemoveFiles(const std::vector<std::string>& paths) {
    int ok = 1;
    for (const std::string& path : paths)
        if (!plat::RemoveFile(path) && FileExists(path.c_str()))
            ok = 0;
    return ok;
}

// A save writes each file of the slot and the common file under a staged name beside it
// (".script.qmf.new") and keeps a journal in the save folder (".0003.journal") that says how far
// it got and which cached pictures the slot had before. The journal's rewrite from "writing" to
// "commit" is the moment the new save takes the place of the old one: before it, an interrupted
// save is dropped (staged files and new pictures removed); after it, the staged files are put
// in place and the old pictures removed, by the save itself or by the recovery at the next
// start or load. A slot whose committed journal cannot be finished is never loaded. A journal
// of any other form than a save writes (the save folder may come from elsewhere) commits
// nothing: it is removed with the slot's staged files, and the slot stays as it stands.
constexpr const char* StagedPrefix = ".";
constexpr const char* StagedSuffix = ".new";
constexpr const char* JournalWriting = "writing";
constexpr const char* JournalCommitted = "commit";

// The save's files in SaveFileIndex order: the slot's record files, the common file, the
// thumbnail (absent for the previous-choice slot).
struct SlotTargets {
    char paths[SaveFileCount][FilePathCapacity];
    int count = 0;
};

bool MakeSlotTargets(int slot, SlotTargets* out) {
    for (int i = 0; i < SlotRecordCount; ++i)
        if (!SlotFilePath(slot, RecordNames[i], out->paths[i]))
            return false;
    if (!CommonFilePath(CommonValuesName, out->paths[SaveCommon]))
        return false;
    out->count = SaveCommon + 1;
    if (slot != PreviousChoiceSlot) {
        if (!SlotFilePath(slot, ThumbnailName, out->paths[SaveThumbnail]))
            return false;
        out->count = SaveFileCount;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StagedPath(const std::string& target) {
    return FolderOf(target) + "/" + StagedPrefix + NameOf(target) + StagedSuffix;
}

std::string JournalName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, ".%04d.journal", slot);
    return name;
}

std::string JournalPath(int slot) {
    return std::string(Settings.SavePath) + "/" + JournalName(slot);
}

// A journal is the state word and one short name a line; anything longer is not a save's.
constexpr int64_t JournalLimit = 1 << 20;

// The journal: its state on the first line, then the names of the slot's cached pictures before
// the save, one a line, each line ended by LF. It is written whole under a temporary name, so a
// journal of any other form was never a save's.
bool WriteJournal(int slot, const char* state, const std::vector<std::string>& previous) {
    std::string text = std::string(state) + "\n";
    for (const std::string& name : previous) {
        if (!IsSlotPictureName(name, slot))
            return false;
        text += name + "\n";
    }
    return text.size() <= JournalLimit &&
           plat::WriteWholeFile(JournalPath(slot), text.data(), text.size()) == 1;
}

// What reading a journal found.
enum class JournalRead { Whole, Damaged, Unavailable };

// Only a regular file is read, and only as much as a journal can hold: a FIFO, a device or a
// folder in the journal's place is refused without blocking or reading on. Unavailable when the
// process lacked descriptors or memory to open it: the journal may be whole and is kept.
JournalRead ReadJournalText(int slot, std::string* text) {
    bool out_of_resources = false;
    plat::FileStream* stream = plat::OpenFileRead(JournalPath(slot), &out_of_resources);
    if (!stream)
        return out_of_resources ? JournalRead::Unavailable : JournalRead::Damaged;
    const int64_t size = plat::StreamSize(stream);
    bool ok = size > 0 && size <= JournalLimit;
    if (ok) {
        text->resize(static_cast<size_t>(size));
        ok = plat::ReadStream(stream, text->data(), 1, text->size()) == text->size();
    }
    plat::CloseStream(stream);
    return ok ? JournalRead::Whole : JournalRead::Damaged;
}

// Damaged when the journal holds anything but what a save writes: the state word, then plain
// names of the slot's own pictures.
JournalRead ReadJournal(int slot, std::string* state, std::vector<std::string>* previous) {
    std::string text;
    const JournalRead read = ReadJournalText(slot, &text);
    if (read != JournalRead::Whole)
        return read;
    if (text.back() != '\n')
        return JournalRead::Damaged;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (start == 0)
            *state = std::move(line);
        else if (IsSlotPictureName(line, slot))
            previous->push_back(std::move(line));
        else
            return JournalRead::Damaged;
        start = end + 1;
    }
    return *state == JournalWriting || *state == JournalCommitted ? JournalRead::Whole
                                                                  : JournalRead::Damaged;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Temporary files of unfinished writes in the folder whose target passes `wanted`.
void RemoveWriteTemporaries(const std::string& folder, bool (*wanted)(const std::string&, int),
                            int slot) {
    for (const plat::FolderEntry& entry : plat::ListFolder(folder)) {
        const std::string_view target = plat::WriteTemporaryTarget(entry.name);
        if (!entry.is_folder && !target.empty() && wanted(std::string(target), slot))
            plat::RemoveFile(folder + "/" + entry.name);
    }
}

bool IsJournalName(const std::string& name, int slot) {
    return name == JournalName(slot);
}

bool IsStagedName(const std::string& name, int) {
    return name.size() > std::strlen(StagedSuffix) && name.rfind(StagedPrefix, 0) == 0 &&
           name.compare(name.size() - std::strlen(StagedSuffix), std::string::npos, StagedSuffix) ==
               0;
}

// At start: the temporary files of unfinished writes in the folder and, with `staged`, the
// staged files of saves that have no journal any more.
void RemoveLeftovers(const std::string& folder, bool staged) {
    for (const plat::FolderEntry& entry : plat::ListFolder(folder))
        if (!entry.is_folder && (!plat::WriteTemporaryTarget(entry.name).empty() ||
                                 (staged && IsStagedName(entry.name, 0))))
            plat::RemoveFile(folder + "/" + entry.name);
}

// What a save of the slot may have left: staged files and their temporaries, the temporaries
// of the slot's pictures.
void RemoveStagedFiles(const SlotTargets& targets, int slot) {
    for (int i = 0; i < targets.count; ++i)
        plat::RemoveFile(StagedPath(targets.paths[i]));
    RemoveWriteTemporaries(FolderOf(targets.paths[SaveScript]), IsStagedName, slot);
    RemoveWriteTemporaries(FolderOf(targets.paths[SaveCommon]), IsStagedName, slot);
    RemoveWriteTemporaries(ImagesFolder(), IsSlotPictureName, slot);
    RemoveWriteTemporaries(Settings.SavePath, IsJournalName, slot);
}

void (*g_step_hook)() = nullptr;

// Between two changes a save or a deletion makes on disk.
void SaveStep() {
    if (g_step_hook)
        g_step_hook();
}

// Puts the staged files of a committed save in place and removes the pictures of the save
// before: those the journal names, and any other picture of the slot that the scene writer
// would not have made (in a sub-folder, or of another form), which the new save cannot own. The
// journal goes last. 0 when a staged file could not be put in place (the journal stays and the
// slot is not loaded until a later recovery finishes it).
int FinishCommittedSave(int slot, const SlotTargets& targets,
                        const std::vector<std::string>& previous) {
    bool ok = true;
    for (int i = 0; i < targets.count; ++i) {
        const std::string staged = StagedPath(targets.paths[i]);
        if (!FileExists(staged.c_str()))
            continue;
        if (!plat::ReplaceFile(staged, targets.paths[i]))
            ok = false;
        SaveStep();
    }
    if (!ok)
        return 0;
    const std::string images = ImagesFolder();
    for (const std::string& name : previous) {
        plat::RemoveFile(images + "/" + name);
        SaveStep();
    }
    for (const std::string& path : CachedPictures(slot))
        if (FolderOf(path) != images || !IsSlotPictureName(NameOf(path), slot))
            plat::RemoveFile(path);
    RemoveStagedFiles(targets, slot);
    return plat::RemoveFile(JournalPath(slot)) ? 1 : 0;
}

// Drops a save that did not reach its commit: its staged files, the pictures it made (every
// picture of the slot not among those before) and its journal.
void DropSave(int slot, const SlotTargets& targets, const std::vector<std::string>& previous) {
    RemoveStagedFiles(targets, slot);
    for (const std::string& name : SlotPictureNames(slot))
        if (!Contains(previous, name))
            plat::RemoveFile(ImagesFolder() + "/" + name);
    plat::RemoveFile(JournalPath(slot));
}

// Finishes or drops a save of the slot that a kill or a failure left unfinished; with the slot
// lock held. `listed`: the journal's name was seen in the save folder (it may be a link that
// leads nowhere). 1 when the slot is whole afterwards (also when nothing was left).
int RecoverSlot(int slot, bool listed = false) {
    SlotTargets targets;
    if (!MakeSlotTargets(slot, &targets))
        return 0;
    // A journal stands from a save's first change on disk to its last.
    if (!listed && !FileExists(JournalPath(slot).c_str()))
        return 1;
    std::string state;
    std::vector<std::string> previous;
    const JournalRead read = ReadJournal(slot, &state, &previous);
    // A journal that could not be opened for want of descriptors is settled another time.
    if (read == JournalRead::Unavailable)
        return 0;
    if (read == JournalRead::Damaged) {
        // No save wrote this journal, so it commits nothing, and the pictures it lists may be
        // anyone's: the slot stays as it stands and only the staged files go, with whatever
        // stands in the journal's place.
        RemoveStagedFiles(targets, slot);
        plat::RemoveTree(JournalPath(slot));
        return 1;
    }
    if (state == JournalCommitted)
        return FinishCommittedSave(slot, targets, previous);
    DropSave(slot, targets, previous);
    return 1;
}

// Saves, recoveries and deletions of slots take turns.
std::mutex g_slot_mutex;

// A slot with a journal is recovered before it is looked at. 0 when it cannot be: its save is
// unfinished, or going on right now on another thread.
int SettleSlot(int slot) {
    if (!FileExists(JournalPath(slot).c_str()))
        return 1;
    std::unique_lock<std::mutex> lock(g_slot_mutex, std::try_to_lock);
    return lock.owns_lock() && RecoverSlot(slot);
}

// The slot folder at start, with no journal of the slot standing: the temporaries and staged
// files of unfinished writes go and, when the folder holds no script, the slot's other files,
// which only a deletion that was cut short leaves (it removes the script first). 1 when the
// slot's files stay.
bool SettleSlotFolder(const std::string& folder) {
    const std::vector<plat::FolderEntry> entries = plat::ListFolder(folder);
    const bool script = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
        return !e.is_folder && plat::MatchWildcard(RecordNames[SlotRecordScript], e.name);
    });
    for (const plat::FolderEntry& entry : entries) {
        if (entry.is_folder)
            continue;
        bool slot_file = plat::MatchWildcard(ThumbnailName, entry.name);
        for (const char* name : RecordNames)
            slot_file = slot_file || plat::MatchWildcard(name, entry.name);
        if (!plat::WriteTemporaryTarget(entry.name).empty() || IsStagedName(entry.name, 0) ||
            (!script && slot_file))
            plat::RemoveFile(folder + "/" + entry.name);
    }
    return script;
}

// The slot number of a slot folder's name (four digits), 0 for any other name.
int SlotOfFolderName(const std::string& name) {
    if (name.size() != 4 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoi(name.c_str());
}

// The slot number of a cached picture's name ("*_%04d.qmf"), 0 for any other name.
int PictureSlot(const std::string& name) {
    constexpr size_t Suffix = 9; // "_%04d.qmf"
    if (name.size() <= Suffix || name[name.size() - Suffix] != '_' ||
        !plat::MatchWildcard("*.qmf", name))
        return 0;
    int slot = 0;
    for (size_t i = name.size() - Suffix + 1; i < name.size() - 4; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        slot = slot * 10 + (name[i] - '0');
    }
    return slot;
}

// The length a built record states in its header; 0 when the buffer cannot hold a header.
uint32_t StatedLength(const uint8_t* buffer, uint32_t size) {
    return buffer && size >= RecordHeaderWords ? ReadU32Le(buffer + 8) : 0;
}

struct SaveFile {
    FileObject file;
    bool used = false;
    bool open = false;
};

void AbandonSave(SaveFile* files) {
    for (int i = 0; i < SaveFileCount; ++i) {
        if (files[i].open)
            AbandonFileWrite(&files[i].file);
        if (files[i].used)
            files[i].file.FileOpRelease(&files[i].file);
        files[i].open = files[i].used = false;
    }
}

// Hands content (a heap block, taken over in every case) to the save file of the target path
// and opens it for writing at the staged path. The content's size must be what the record
// states. The file object keeps the target's path, whose name keys the packing.
bool PrepareSaveFile(SaveFile* save, int index, const char* target, const char* staged,
                     uint8_t* content, uint32_t size, bool headed) {
    if (!content || size == 0 || (headed && StatedLength(content, size) != size) ||
        !OpenFileObject(&save->file, staged)) {
        FreeBlock(content);
        return false;
    }
    save->used = true;
    if (!save->file.FileOpCreate(&save->file)) {
        FreeBlock(content);
        return false;
    }
    const size_t length = strnlen(target, sizeof save->file.Path - 1);
    std::memcpy(save->file.Path, target, length);
    save->file.Path[length] = 0;
    save->open = true;
    save->file.DataBuffer = reinterpret_cast<char*>(content);
    save->file.DataSize = size;
    if (g_functions.file_opened)
        g_functions.file_opened(&save->file, index);
    return true;
}

bool WriteSaveFile(SaveFile* save) {
    FileObject& f = save->file;
    return f.FileOpPack(&f) && f.DataBuffer &&
           f.FileOpWrite(&f, f.DataBuffer, 1, f.DataSize) == f.DataSize && f.Stream &&
           plat::FlushStream(f.Stream) == 0;
}

// Builds every record and writes each whole under its staged name. 0 when a record could not
// be built or a file not written whole; what was written then stays for the caller to drop.
int WriteSlotFiles(int slot, const SlotTargets& targets) {
    SaveFile files[SaveFileCount];
    char paths[SaveFileCount][FilePathCapacity];
    for (int i = 0; i < targets.count; ++i) {
        const std::string staged = StagedPath(targets.paths[i]);
        if (staged.size() >= FilePathCapacity)
            return 0;
        std::memcpy(paths[i], staged.c_str(), staged.size() + 1);
    }

    uint32_t size = 0;
    bool ok = true;
    auto prepare = [&](int index, uint8_t* content, uint32_t length, bool headed) {
        ok = ok ? PrepareSaveFile(&files[index], index, targets.paths[index], paths[index], content,
                                  length, headed)
                : (FreeBlock(content), false);
        if (ok)
            SaveStep();
    };
    uint8_t* buffer = g_functions.build_script(&size);
    prepare(SaveScript, buffer, size, true);
    if (ok) {
        buffer = g_functions.build_scene(slot, &size);
        prepare(SaveFrames, buffer, size, true);
    }
    if (ok) {
        buffer = BuildBacklogSaveRecord(&size);
        prepare(SaveBacklog, buffer, size, true);
    }
    if (ok) {
        buffer = reinterpret_cast<uint8_t*>(BuildLocalVariablesFile(&size));
        prepare(SaveValues, buffer, size, true);
    }
    if (ok) {
        buffer = reinterpret_cast<uint8_t*>(BuildGlobalVariablesFile(&size));
        prepare(SaveCommon, buffer, size, true);
    }
    if (ok && slot != PreviousChoiceSlot) {
        Image* thumbnail = CreateScreenThumbnail();
        uint8_t* data = nullptr;
        size_t length = 0;
        const bool built =
            thumbnail && BuildImageFileData(thumbnail, &data, &length) && length <= UINT32_MAX;
        DestroyImage(&thumbnail);
        if (!built) {
            FreeBlock(data);
            ok = false;
        } else {
            prepare(SaveThumbnail, data, static_cast<uint32_t>(length), false);
        }
    }
    for (int i = 0; ok && i < SaveFileCount; ++i) {
        if (!files[i].used)
            continue;
        ok = WriteSaveFile(&files[i]);
        if (ok)
            SaveStep();
    }
    if (!ok) {
        AbandonSave(files);
        return 0;
    }
    for (int i = 0; i < SaveFileCount; ++i) {
        if (!files[i].used)
            continue;
        if (files[i].file.FileOpClose(&files[i].file) != 0)
            ok = false;
        files[i].open = false;
        files[i].file.FileOpRelease(&files[i].file);
        files[i].used = false;
        SaveStep();
    }
    return ok ? 1 : 0;
}

void ReleaseFiles(FileObject* files, int count) {
    for (int i = 0; i < count; ++i)
        ReleaseFileObject(&files[i]);
}

// Moves the files a Load statement read for the slot into files; 0 when none are waiting.
int TakePendingFiles(int slot, FileObject* files) {
    std::lock_guard<std::mutex> guard(g_pending_mutex);
    if (g_pending_slot != slot || slot == 0)
        return 0;
    std::memcpy(static_cast<void*>(files), g_pending_files, sizeof g_pending_files);
    std::memset(static_cast<void*>(g_pending_files), 0, sizeof g_pending_files);
    g_pending_slot = 0;
    return 1;
}

void StorePendingFiles(int slot, FileObject* files) {
    std::lock_guard<std::mutex> guard(g_pending_mutex);
    if (g_pending_slot)
        ReleaseFiles(g_pending_files, SlotRecordCount);
    std::memcpy(static_cast<void*>(g_pending_files), files, sizeof g_pending_files);
    g_pending_slot = slot;
}

// The loading picture's fade: one presented frame per opacity step.
void FadeLoadingPicture(Sprite* sprite, int from, int to, int step) {
    ScreenRecord& screen = Screen();
    for (int opacity = from; step > 0 ? opacity <= to : opacity >= to; opacity += step) {
        if (Core.QuitFlag.load())
            return;
        bool drawn = false;
        if (screen.slots.ScreenClearSlot)
            screen.slots.ScreenClearSlot();
        if (sprite) {
            sprite->Opacity = static_cast<uint8_t>(opacity);
            AddDirtySprite(sprite);
            drawn = DrawSpriteByOpacity(sprite, nullptr, nullptr, nullptr) != 0;
        }
        if (drawn && screen.slots.ScreenPresentSlot) {
            screen.drawn = 1;
            screen.slots.ScreenPresentSlot();
            screen.drawn = 0;
        }
        ClearDirtyRect(screen.dirty);
        PaceFrame();
        EngineWait(WaitQuit, plat::kNoHandle, FadeFrameSleepMs);
    }
}

Sprite* MakeLoadingSprite(ByteClipRect* clip) {
    Sprite* sprite = CreateSpriteFromFile(LoadingPicture);
    if (!sprite)
        return nullptr;
    *clip = ByteClipRect{0, 0, 4 * ScreenWidth, ScreenHeight};
    sprite->X = LoadingPictureX;
    sprite->Y = LoadingPictureY;
    sprite->Clip32 = clip;
    sprite->Opacity = 0;
    if (sprite->Transform)
        ProjectSprite(sprite->Transform, nullptr, SpanTableRows, LoadingPictureX, LoadingPictureY);
    return sprite;
}

// The cursor change is a message to the game window: one pumped message shows it.
void ShowCursorNow(uint32_t id) {
    SetCursorId(id);
    if (WindowState.GameWindow)
        MessagePumpStep();
}

void FinishLoad(Sprite* sprite) {
    if (sprite)
        DestroySprite(&sprite);
    SetEngineState(StateRunning);
    SetWindowMode(WindowModeGame);
    // A typing round made again by the restore keeps its own procedure.
    ReinstallTypingProcedure();
    RequestedSlot = 0;
}

} // namespace

void SetSlotFunctions(const SlotFunctions* functions) {
    g_functions = DefaultFunctions;
    if (!functions)
        return;
    if (functions->build_script)
        g_functions.build_script = functions->build_script;
    if (functions->build_scene)
        g_functions.build_scene = functions->build_scene;
    if (functions->restore_script)
        g_functions.restore_script = functions->restore_script;
    if (functions->restore_scene)
        g_functions.restore_scene = functions->restore_scene;
    if (functions->relink)
        g_functions.relink = functions->relink;
    g_functions.file_opened = functions->file_opened;
}

int MakeSaveFolders(int slot) {
    const std::string root = Settings.SavePath;
    if (root.empty())
        return 0;
    if (!plat::MakeFolders(root) || !plat::MakeFolders(root + "/common") ||
        !plat::MakeFolders(root + "/images"))
        return 0;
    if (slot > 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", slot);
        if (!plat::MakeFolders(root + "/" + name))
            return 0;
    }
    return 1;
}

int SlotFilePath(int slot, const char* name, char* out) {
    const int n = std::snprintf(out, FilePathCapacity, "%s/%04d/%s", Settings.SavePath, slot, name);
    if (n < 0 || n >= static_cast<int>(FilePathCapacity)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int SlotExists(int slot) {
    if (!ValidSlot(slot) || !Settings.SavePath[0] || !SettleSlot(slot))
        return 0;
    char path[FilePathCapacity];
    for (const char* name : RecordNames)
        if (!SlotFilePath(slot, name, path) || !FileExists(path))
            return 0;
    if (slot != PreviousChoiceSlot &&
        (!SlotFilePath(slot, ThumbnailName, path) || !FileExists(path)))
        return 0;
    return CommonFilePath(CommonValuesName, path) && FileExists(path) ? 1 : 0;
}

int DeleteSlot(int slot) {
    if (!ValidSlot(slot) || !Settings.SavePath[0])
        return 0;
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    // What an unfinished save left is settled first, so that none of it outlives the slot.
    RecoverSlot(slot);
    SlotTargets targets;
    if (!MakeSlotTargets(slot, &targets))
        return 0;
    // The script goes first: without it the slot no longer counts and is never loaded, and the
    // next start removes whatever a kill leaves of it. A script that stays keeps the whole slot.
    if (!RemoveFiles({targets.paths[SaveScript]}))
        return 0;
    SaveStep();
    // A committed save that could not be finished goes with the slot, its staged script first.
    if (FileExists(JournalPath(slot).c_str())) {
        RemoveStagedFiles(targets, slot);
        plat::RemoveTree(JournalPath(slot));
        SaveStep();
    }
    int ok = 1;
    auto remove = [&](const std::string& path) {
        ok = RemoveFiles({path}) && ok;
        SaveStep();
    };
    if (slot != PreviousChoiceSlot)
        remove(targets.paths[SaveThumbnail]);
    for (int i = SaveFrames; i < SlotRecordCount; ++i)
        remove(targets.paths[i]);
    for (const std::string& path : CachedPictures(slot))
        remove(path);
    return ok;
}

int SaveSlot(int slot) {
    if (slot < 0 || slot > LastSlot)
        return 0;
    if (!Core.SaveEnabled.load())
        return 1;
    if (slot == 0)
        return SaveCommonValues();
    SlotTargets targets;
    if (!MakeSaveFolders(slot) || !MakeSlotTargets(slot, &targets))
        return 0;
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    if (!RecoverSlot(slot))
        return 0;
    // A folder where a file of the save must go could not be replaced after the commit.
    for (int i = 0; i < targets.count; ++i) {
        plat::FileInfo info;
        if (plat::StatPath(targets.paths[i], &info) && info.is_folder)
            return 0;
    }
    // The previous save's cached pictures stay until the new one is in place; the scene writer
    // names new pictures apart from every existing file.
    const std::vector<std::string> previous = SlotPictureNames(slot);
    if (!WriteJournal(slot, JournalWriting, previous))
        return 0;
    SaveStep();
    if (!WriteSlotFiles(slot, targets) || !WriteJournal(slot, JournalCommitted, previous)) {
        DropSave(slot, targets, previous);
        return 0;
    }
    SaveStep();
    return FinishCommittedSave(slot, targets, previous);
}

void SetSaveStepHook(void (*hook)()) {
    g_step_hook = hook;
}

int RecoverSaveFolder() {
    const std::string root = Settings.SavePath;
    if (root.empty())
        return 0;
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    // Journals sort before the slot folders. A slot whose journal stays unfinished keeps every
    // file it has, as does the common folder its staged file then.
    int ok = 1;
    std::vector<char> journal(LastSlot + 1, 0);
    std::vector<char> kept(LastSlot + 1, 0);
    for (const plat::FolderEntry& entry : plat::ListFolder(root)) {
        int slot = 0;
        const char* name = entry.name.c_str();
        // Whatever stands under a journal's name is looked at: a folder or a link there is
        // damage, settled as such.
        if (std::sscanf(name, ".%4d", &slot) == 1 && ValidSlot(slot) &&
            IsJournalName(entry.name, slot)) {
            if (!RecoverSlot(slot, true))
                ok = 0;
            journal[slot] = kept[slot] = FileExists(JournalPath(slot).c_str()) ? 1 : 0;
        }
        slot = SlotOfFolderName(entry.name);
        if (entry.is_folder && ValidSlot(slot) && !journal[slot] &&
            SettleSlotFolder(root + "/" + entry.name))
            kept[slot] = 1;
    }
    RemoveLeftovers(root, false);
    RemoveLeftovers(root + "/common", ok == 1);
    RemoveLeftovers(ImagesFolder(), false);
    // Pictures of a slot that has neither a script nor a journal belong to no save any more.
    std::vector<std::string> pictures;
    CollectCachedPictures(ImagesFolder(), "*_????.qmf", &pictures);
    for (const std::string& path : pictures) {
        const int slot = PictureSlot(NameOf(path));
        if (ValidSlot(slot) && !kept[slot])
            plat::RemoveFile(path);
    }
    return ok;
}

int CheckSlotRecord(int index, const uint8_t* content, uint32_t size) {
    if (index < 0 || index >= SlotRecordCount || !content || size < RecordHeaderWords ||
        std::memcmp(content, RecordMagics[index], 4) != 0 ||
        ReadU32Le(content + 4) != SaveFileMarker || ReadU32Le(content + 8) != size)
        return 0;
    switch (index) {
    case SlotRecordScript: {
        if (size < ScriptHeaderSize)
            return 0;
        const uint64_t contexts = ReadU32Le(content + 12);
        return contexts >= 1 && contexts * MinimalScriptContextBytes <= size - ScriptHeaderSize;
    }
    case SlotRecordFrames: {
        if (size < SceneSnapshotHeaderSize)
            return 0;
        const uint64_t nodes = ReadU32Le(content + 12);
        return nodes * NodeSnapshotSize + SceneSnapshotHeaderSize == size;
    }
    case SlotRecordBacklog:
        return size >= BacklogRecordHeaderSize && (size - BacklogRecordHeaderSize) % 2 == 0;
    case SlotRecordValues: {
        if (size < VariableHeaderSize)
            return 0;
        const uint64_t records = ReadU32Le(content + 12);
        return records * VariableRecordBytes + VariableHeaderSize == size;
    }
    default:
        return 0;
    }
}

int ReadSlotFiles(int slot, FileObject files[SlotRecordCount]) {
    std::memset(static_cast<void*>(files), 0, sizeof(FileObject) * SlotRecordCount);
    if (!ValidSlot(slot) || !Settings.SavePath[0] || !SettleSlot(slot))
        return 0;
    for (int i = 0; i < SlotRecordCount; ++i) {
        char path[FilePathCapacity];
        FileObject& f = files[i];
        if (!SlotFilePath(slot, RecordNames[i], path) || !OpenFileObject(&f, path) ||
            !f.FileOpLoad(&f) ||
            !CheckSlotRecord(i, reinterpret_cast<const uint8_t*>(f.DataBuffer), f.DataSize)) {
            ReleaseFiles(files, SlotRecordCount);
            return 0;
        }
    }
    return 1;
}

int RestoreSlot() {
    const int slot = RequestedSlot.load();
    FileObject files[SlotRecordCount];
    if (!TakePendingFiles(slot, files) && !ReadSlotFiles(slot, files))
        return 0;
    SetEngineState(StateLoading);
    StopScene();
    StopAllScripts();
    int ok = StartScene();
    auto data = [&](int index) {
        return reinterpret_cast<const uint8_t*>(files[index].DataBuffer);
    };
    ok = ok && RestoreLocalVariables(files[SlotRecordValues].DataBuffer,
                                     files[SlotRecordValues].DataSize);
    ok = ok && RestoreBacklog(data(SlotRecordBacklog), files[SlotRecordBacklog].DataSize);
    ok = ok && g_functions.restore_script(data(SlotRecordScript), files[SlotRecordScript].DataSize);
    ok = ok && g_functions.restore_scene(data(SlotRecordFrames), files[SlotRecordFrames].DataSize);
    ReleaseFiles(files, SlotRecordCount);
    if (ok)
        return 1;
    plat::ShowMessageBox(nullptr, WindowState.Title, ResourceStringText(StringRestoreFailed),
                         plat::kMbOk | plat::kMbIconError);
    g_restore_ended_game = 1;
    RequestQuit();
    return 0;
}

int RestoreEndedTheGame() {
    return g_restore_ended_game.load();
}

int LoadSlot() {
    const int slot = RequestedSlot.load();
    if (!ValidSlot(slot))
        return 0;
    // The picture only dresses the wait: a game without it still loads.
    ByteClipRect clip{};
    Sprite* sprite = MakeLoadingSprite(&clip);
    ScreenRecord& screen = Screen();
    if (screen.slots.ScreenClearSlot)
        screen.slots.ScreenClearSlot();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    ShowCursorNow(plat::CursorWait);
    FadeLoadingPicture(sprite, 0, 248, 8);
    const int restored = RestoreSlot();
    ShowCursorNow(plat::CursorArrow);
    FadeLoadingPicture(sprite, 255, 3, -4);
    if (Core.QuitFlag.load()) {
        if (sprite)
            DestroySprite(&sprite);
        RequestedSlot = 0;
        return restored;
    }
    EngineWait(WaitQuit, plat::kNoHandle, LoadSettleMs);
    if (!restored) {
        FinishLoad(sprite);
        return 0;
    }
    g_functions.relink();
    ResetNodeClocks();
    ResumeEngineThread(MainScriptContext.Thread, nullptr);
    ResetMenuVariables();
    DeleteSlot(PreviousChoiceSlot);
    FinishLoad(sprite);
    return 1;
}

const char* SaveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const int slot = LeadingInteger(TakeLastArgument(&f, ArgumentPlain));
    SetCursorId(plat::CursorWait);
    // A game restored from this slot goes on after the statement.
    block->ResumePos = EndStatement(&f);
    block->Cursor = block->ResumePos;
    if (SaveSlot(slot))
        SetCursorId(plat::CursorArrow);
    return EndStatement(&f);
}

const char* LoadStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const int slot = LeadingInteger(TakeLastArgument(&f, ArgumentPlain));
    FileObject files[SlotRecordCount];
    // A slot that cannot be read is refused here, while the script still runs.
    if (Core.SaveEnabled.load() && ValidSlot(slot) && ReadSlotFiles(slot, files)) {
        StorePendingFiles(slot, files);
        RequestedSlot = slot;
        SetEngineState(StateLoadRequested);
        int x = 0;
        int y = 0;
        GetGameCursorPos(WindowState.GameWindow, &x, &y);
        SetGameCursorPos(WindowState.GameWindow, x, y);
    }
    return EndStatement(&f);
}

const char* DeleteSaveFileStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const int slot = LeadingInteger(TakeLastArgument(&f, ArgumentPlain));
    SetCursorId(plat::CursorWait);
    if (DeleteSlot(slot))
        SetCursorId(plat::CursorArrow);
    return EndStatement(&f);
}

} // namespace q2
