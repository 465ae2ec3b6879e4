#include "scripting/save_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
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
#include "platform/sjis.h"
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
    return BuildStagedSceneSnapshot(slot, size);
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

std::string ImagesFolder() {
    return std::string(Settings.SavePath) + "/" + std::string(ImagesFolderName);
}

std::string CommonFolder() {
    return std::string(Settings.SavePath) + "/common";
}

std::string SlotFolder(int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04d", slot);
    return std::string(Settings.SavePath) + name;
}

// What stands where a folder of the save belongs: a folder of the save folder's own, nothing,
// or something else (a link to a folder elsewhere, a file, or what cannot be told). Nothing is
// walked, written or removed through a link.
enum class Place { Own, Missing, Other };

Place PlaceOf(const std::string& path) {
    plat::FileInfo info;
    const int stands = plat::StatPathNoFollow(path, &info);
    return stands == 0 ? Place::Missing : stands == 1 && info.is_folder ? Place::Own : Place::Other;
}

bool IsOwnFolder(const std::string& path) {
    return PlaceOf(path) == Place::Own;
}

bool IsOwnSubfolder(const plat::FolderEntry& entry) {
    return entry.is_folder && !entry.is_link;
}

// Names are matched as the file layer finds them, without regard to ASCII case.
bool NameIs(const plat::FolderEntry& entry, const char* name) {
    return plat::MatchWildcard(name, entry.name);
}

// One of the slot's cached pictures in a listing (a regular file), its name compared byte for
// byte; with `staged`, one a save of the slot wrote and no commit has put in place yet.
bool IsPictureOf(const plat::FolderEntry& entry, int slot, bool staged) {
    const std::string_view name =
        staged ? StagedSaveTarget(entry.name) : std::string_view(entry.name);
    return entry.is_file && CachedPictureSlot(name) == slot;
}

// The slot's pictures in the folder and its own sub-folders (those whose names begin with "."
// aside), with its staged pictures when `staged`. False when a folder could not be listed whole:
// what it holds is then not known.
bool CollectPictures(const std::string& folder, int slot, bool staged,
                     std::vector<plat::FolderEntry>* out) {
    const plat::FolderListing listing = plat::ListFolderNoFollow(folder);
    bool complete = listing.complete;
    for (const plat::FolderEntry& entry : listing) {
        if (IsOwnSubfolder(entry)) {
            if (entry.name[0] != '.')
                complete = CollectPictures(folder + "/" + entry.name, slot, false, out) && complete;
        } else if (IsPictureOf(entry, slot, false) || (staged && IsPictureOf(entry, slot, true))) {
            out->push_back(entry);
        }
    }
    return complete;
}

// Every picture of the slot, staged ones included, in the images folder and its sub-folders.
// A link or a file in the images folder's place holds none of the save's own (what is behind a
// link is left as it stands). False when they are not known: a folder could not be listed, or
// what stands in the images folder's place cannot be told.
bool CachedPictures(int slot, std::vector<plat::FolderEntry>* out) {
    plat::FileInfo info;
    const int stands = plat::StatPathNoFollow(ImagesFolder(), &info);
    if (stands <= 0)
        return stands == 0;
    return !info.is_folder || CollectPictures(ImagesFolder(), slot, true, out);
}

// A plain name of one of the slot's cached pictures, "<name>_%04d.qmf" with the slot's own
// number, compared byte for byte: no folder part, no "..", no control bytes. A journal of the
// last version may list such names.
bool IsSlotPictureName(const std::string& name, int slot) {
    if (CachedPictureSlot(name) != slot || name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

// The pictures' names of the cache names a frames record holds: every text that begins with the
// prefix, so that clean-up keeps whatever a record may use; with `as_read`, only those a restore
// reads, the names of run-time parts (the run-time word 1 and the picture's format word just
// before the name) that name a plain file of the images folder.
std::vector<std::string> PictureNamesIn(const uint8_t* record, uint32_t size,
                                        bool as_read = false) {
    static constexpr std::string_view Prefix = CacheNamePrefix;
    static constexpr std::string_view RuntimeWord("\x01\0\0\0", 4);
    constexpr size_t FormatBytes = 2;
    std::vector<std::string> names;
    const std::string_view text(reinterpret_cast<const char*>(record), size);
    for (size_t at = text.find(Prefix); at != std::string_view::npos;
         at = text.find(Prefix, at + 1)) {
        const size_t start = at + Prefix.size();
        const size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            break;
        const size_t word = RuntimeWord.size() + FormatBytes;
        if (as_read && (at < word || text.substr(at - word, RuntimeWord.size()) != RuntimeWord ||
                        CachedPictureOfCacheName(text.substr(at, end - at)).empty()))
            continue;
        names.emplace_back(text.substr(start, end - start));
    }
    return names;
}

// Whether a picture's name is among the names a record uses: the restore finds a picture under
// any ASCII letter case of its name, so every spelling counts.
bool NamedIn(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& used) {
        return used.size() == name.size() &&
               std::equal(used.begin(), used.end(), name.begin(), [](char a, char b) {
                   auto lower = [](char c) {
                       return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                   };
                   return lower(a) == lower(b);
               });
    });
}

// What reading a file of the save folder found. Unavailable when the open or the read failed
// for a reason that says nothing of the file (descriptors or memory used up, permission, a disk
// error): the file may be whole, and nothing is concluded from it.
enum class Found { Whole, Missing, Damaged, Unavailable };

Found FoundOfRefusal(plat::OpenRefusal why) {
    return why == plat::OpenRefusal::Missing    ? Found::Missing
           : why == plat::OpenRefusal::NotAFile ? Found::Damaged
                                                : Found::Unavailable;
}

// The file at `path` (a regular file, never read through a link) as a whole container of the
// file `keyed_as` (whose name keys the packing) that, for one of the slot's four records
// (`record`, else -1), passes that record's checks; `names` (when given) gets the cache names
// of a frames record.
Found ReadSaveFile(const std::string& path, const std::string& keyed_as, int record,
                   std::vector<std::string>* names = nullptr) {
    plat::OpenRefusal why = plat::OpenRefusal::None;
    plat::FileStream* stream = plat::OpenFileReadNoFollow(path, &why);
    if (!stream)
        return FoundOfRefusal(why);
    const int64_t size = plat::StreamSize(stream);
    Found found = size < 0                                  ? Found::Unavailable
                  : size == 0 || size > int64_t{UINT32_MAX} ? Found::Damaged
                                                            : Found::Whole;
    std::string bytes;
    if (found == Found::Whole) {
        bytes.resize(static_cast<size_t>(size));
        if (plat::ReadStream(stream, bytes.data(), 1, bytes.size()) != bytes.size())
            found = Found::Unavailable;
    }
    plat::CloseStream(stream);
    if (found != Found::Whole)
        return found;
    char* content = nullptr;
    uint32_t length = 0;
    if (!UnpackBuffer(&length, bytes.data(), static_cast<uint32_t>(bytes.size()),
                      FileNameKey(keyed_as.c_str()), &content))
        return Found::Damaged;
    const auto* data = reinterpret_cast<const uint8_t*>(content);
    const bool whole = record < 0 || CheckSlotRecord(record, data, length);
    if (whole && names)
        *names = PictureNamesIn(data, length);
    FreeBlock(content);
    return whole ? Found::Whole : Found::Damaged;
}

// The pictures the slot's committed frames file uses, when it is whole.
Found UsedPictureNames(int slot, std::vector<std::string>* names) {
    char path[FilePathCapacity];
    if (!SlotFilePath(slot, RecordNames[SlotRecordFrames], path))
        return Found::Damaged;
    return ReadSaveFile(path, path, SlotRecordFrames, names);
}

// A save writes each file of the slot and the common file under its staged name beside it
// (".script.qmf.new"), each new cached picture too (".<name>_0003.qmf.new"), and keeps a journal
// in the save folder (".0003.journal") that says how far it got. The journal's rewrite from
// "writing" to "commit" is the moment the new save takes the place of the old one: before it,
// an interrupted save is dropped (what it staged is removed, nothing else); after it, the staged
// files are put in place and the pictures of the save before removed, those the new frames file
// uses never, by the save itself or by the recovery at the next start or load. A slot whose
// committed journal cannot be finished is never loaded. A journal of any other form than a save
// writes, or a commit whose staged files are not whole (the save folder may come from
// elsewhere), commits nothing: it is removed with the slot's staged files, and the slot stays as
// it stands.
constexpr const char* JournalWriting = "writing";
constexpr const char* JournalCommitted = "commit";
// A slot folder holding this file is being deleted: a deletion turns the slot's script into it
// first and removes it last. Beside a script it means nothing.
constexpr const char* DeletionRecordName = ".deleting";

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

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JournalName(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, ".%04d.journal", slot);
    return name;
}

std::string JournalPath(int slot) {
    return std::string(Settings.SavePath) + "/" + JournalName(slot);
}

std::string DeletionRecordPath(int slot) {
    return SlotFolder(slot) + "/" + DeletionRecordName;
}

// A journal is the state word and, from the last version, short names a line; anything longer
// is not a save's.
constexpr int64_t JournalLimit = 1 << 20;

// The journal: its state, ended by LF. It is written whole under a temporary name, so a journal
// of any other form was never a save's.
bool WriteJournal(int slot, const char* state) {
    const std::string text = std::string(state) + "\n";
    return plat::WriteWholeFile(JournalPath(slot), text.data(), text.size()) == 1;
}

// Only a regular file is read, never through a link, and only as much as a journal can hold: a
// link, a FIFO, a device or a folder in the journal's place is refused without blocking or
// reading on. Unavailable when the open or the read failed for a reason that says nothing of
// the file (descriptors or memory used up, permission, a disk error): the journal may be whole
// and is kept.
Found ReadJournalText(int slot, std::string* text) {
    plat::OpenRefusal why = plat::OpenRefusal::None;
    plat::FileStream* stream = plat::OpenFileReadNoFollow(JournalPath(slot), &why);
    if (!stream)
        return FoundOfRefusal(why);
    const int64_t size = plat::StreamSize(stream);
    Found read = size < 0                           ? Found::Unavailable
                 : size == 0 || size > JournalLimit ? Found::Damaged
                                                    : Found::Whole;
    if (read == Found::Whole) {
        text->resize(static_cast<size_t>(size));
        if (plat::ReadStream(stream, text->data(), 1, text->size()) != text->size())
            read = Found::Unavailable;
    }
    plat::CloseStream(stream);
    return read;
}

// Damaged when the journal holds anything but what a save writes: the state word, then (from
// the last version) plain names of the slot's own pictures, which are not needed any more.
Found ReadJournal(int slot, std::string* state) {
    std::string text;
    const Found read = ReadJournalText(slot, &text);
    if (read != Found::Whole)
        return read;
    if (text.back() != '\n')
        return Found::Damaged;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (start == 0)
            *state = std::move(line);
        else if (!IsSlotPictureName(line, slot))
            return Found::Damaged;
        start = end + 1;
    }
    return *state == JournalWriting || *state == JournalCommitted ? Found::Whole : Found::Damaged;
}

// Whether the staged files of a committed journal can be put in place: every one that stands is
// whole, and so is every staged picture that the save's frames file names. A commit beside
// garbage under those names was not a save's.
Found CheckStagedFiles(const SlotTargets& targets, int slot) {
    bool unavailable = false;
    auto take = [&](Found found) {
        unavailable = unavailable || found == Found::Unavailable;
        return found != Found::Damaged;
    };
    std::vector<std::string> names;
    for (int i = 0; i < targets.count; ++i) {
        const Found found =
            ReadSaveFile(StagedSavePath(targets.paths[i]), targets.paths[i],
                         i < SlotRecordCount ? i : -1, i == SaveFrames ? &names : nullptr);
        if (!take(found))
            return Found::Damaged;
        // Put in place already: the pictures are those of the frames file in place.
        if (i == SaveFrames && found == Found::Missing &&
            UsedPictureNames(slot, &names) == Found::Unavailable)
            unavailable = true;
    }
    const std::string images = ImagesFolder();
    for (const std::string& name : names)
        if (IsSlotPictureName(name, slot) &&
            !take(ReadSaveFile(StagedSavePath(images + "/" + name), images + "/" + name, -1)))
            return Found::Damaged;
    return unavailable ? Found::Unavailable : Found::Whole;
}

// A name in a folder of the save as a save left it: a staged name (".script.qmf.new"), a
// journal's, or either as the temporary file of an unfinished write ("..script.qmf.new.tmp-…").
std::string_view UnwrappedName(std::string_view name) {
    const std::string_view target = plat::WriteTemporaryTarget(name);
    return target.empty() ? name : target;
}

// The regular files of a folder of the save whose names, unwrapped, pass `wanted`, removed;
// nothing when the folder is a link (the save folder itself is where the settings put it).
template <typename Wanted> void RemoveLeftFiles(const std::string& folder, const Wanted& wanted) {
    const plat::FolderListing listing =
        folder == Settings.SavePath ? plat::ListFolder(folder) : plat::ListFolderNoFollow(folder);
    for (const plat::FolderEntry& entry : listing)
        if (entry.is_file && wanted(UnwrappedName(entry.name), entry.name))
            plat::RemoveListedFile(entry);
}

// What a save of the slot may have left beside the files it meant to replace: its staged files
// and their temporary files in the slot folder, the common folder and the images folder (the
// staged pictures), the temporary file of its journal.
void RemoveStagedFiles(const SlotTargets& targets, int slot) {
    std::vector<std::string> slot_files;
    for (int i = 0; i < targets.count; ++i)
        if (i != SaveCommon)
            slot_files.push_back(NameOf(targets.paths[i]));
    auto staged_from = [](const std::vector<std::string>& names) {
        return [names](std::string_view left, std::string_view) {
            const std::string_view target = StagedSaveTarget(left);
            return !target.empty() &&
                   std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                       return plat::MatchWildcard(name, target);
                   });
        };
    };
    RemoveLeftFiles(SlotFolder(slot), staged_from(slot_files));
    RemoveLeftFiles(CommonFolder(), staged_from({NameOf(targets.paths[SaveCommon])}));
    RemoveLeftFiles(ImagesFolder(), [slot](std::string_view left, std::string_view) {
        return CachedPictureSlot(StagedSaveTarget(left)) == slot;
    });
    RemoveLeftFiles(Settings.SavePath, [slot](std::string_view left, std::string_view name) {
        return left != name && left == JournalName(slot);
    });
}

void (*g_step_hook)() = nullptr;

// Between two changes a save or a deletion makes on disk.
void SaveStep() {
    if (g_step_hook)
        g_step_hook();
}

// Clears a place the program keeps for a record of its own (the journal, the deletion record)
// of whatever stands there (a link goes, never what it points to; a folder goes however deep it
// is) or, when that cannot be done, sets it aside under a free name, so that the slot can be
// saved and deleted again. 1 when the place is free afterwards.
int ClearRecordPlace(const std::string& place) {
    if (plat::RemoveTree(place))
        return 1;
    for (int n = 1; n <= 100; ++n)
        if (plat::MoveAside(place, place + ".aside-" + std::to_string(n)))
            return 1;
    return 0;
}

int ClearJournalPlace(int slot) {
    return ClearRecordPlace(JournalPath(slot));
}

// A journal that commits nothing: the slot's staged files go with whatever stands in the
// journal's place, and the slot stays as it stands.
int DiscardJournal(const SlotTargets& targets, int slot) {
    RemoveStagedFiles(targets, slot);
    return ClearJournalPlace(slot);
}

// Puts the staged files of a committed save in place and the staged pictures that its frames
// file names under their own names, then removes the pictures of the save before: every picture
// of the slot that the committed frames file does not use (`used`, or read from that file when
// null). When that file cannot be read whole no picture is moved or removed. The journal goes
// last. 0 when a file could not be put in place, the frames file could not be read for want of
// resources, or a folder of the save is a link or something else: the journal stays and the slot
// is not loaded until a later recovery finishes it.
int FinishCommittedSave(int slot, const SlotTargets& targets,
                        const std::vector<std::string>* used) {
    const std::string images = ImagesFolder();
    if (PlaceOf(SlotFolder(slot)) == Place::Other || PlaceOf(CommonFolder()) == Place::Other ||
        PlaceOf(images) == Place::Other)
        return 0;
    bool ok = true;
    for (int i = 0; i < targets.count; ++i) {
        const std::string staged = StagedSavePath(targets.paths[i]);
        plat::FileInfo info;
        const int stands = plat::StatPathNoFollow(staged, &info);
        if (stands == 0)
            continue;
        if (stands < 0 || !info.is_file || !plat::ReplaceFile(staged, targets.paths[i]))
            ok = false;
        SaveStep();
    }
    if (!ok)
        return 0;
    std::vector<std::string> read;
    const Found frames = used ? Found::Whole : UsedPictureNames(slot, &read);
    if (frames == Found::Unavailable)
        return 0;
    if (!used)
        used = &read;
    if (frames == Found::Whole) {
        // A new picture's name was free when the save began: one that is taken now was not
        // this save's to replace.
        for (const std::string& name : *used) {
            const std::string staged = StagedSavePath(images + "/" + name);
            plat::FileInfo info;
            if (IsSlotPictureName(name, slot) && plat::StatPathNoFollow(staged, &info) == 1 &&
                info.is_file) {
                plat::MoveAside(staged, images + "/" + name);
                SaveStep();
            }
        }
        std::vector<plat::FolderEntry> pictures;
        if (PlaceOf(images) == Place::Own)
            CollectPictures(images, slot, false, &pictures);
        for (const plat::FolderEntry& picture : pictures)
            if (!NamedIn(*used, picture.name)) {
                plat::RemoveListedFile(picture);
                SaveStep();
            }
    }
    RemoveStagedFiles(targets, slot);
    return plat::RemoveFile(JournalPath(slot)) ? 1 : 0;
}

// Drops a save that did not reach its commit: what it staged, its pictures included, and its
// journal. Nothing under a name a committed slot uses is touched.
void DropSave(int slot, const SlotTargets& targets) {
    RemoveStagedFiles(targets, slot);
    plat::RemoveFile(JournalPath(slot));
}

// Finishes or drops a save of the slot that a kill or a failure left unfinished; with the slot
// lock held. `listed`: the journal's name was seen in the save folder. 1 when the slot is whole
// afterwards (also when nothing was left).
int RecoverSlot(int slot, bool listed = false) {
    SlotTargets targets;
    if (!MakeSlotTargets(slot, &targets))
        return 0;
    // A journal stands from a save's first change on disk to its last.
    if (!listed) {
        const int stands = plat::StatPathNoFollow(JournalPath(slot), nullptr);
        if (stands <= 0)
            return stands == 0 ? 1 : 0;
    }
    std::string state;
    Found read = ReadJournal(slot, &state);
    if (read == Found::Whole && state == JournalCommitted)
        read = CheckStagedFiles(targets, slot);
    switch (read) {
    case Found::Missing:
        return 1;
    case Found::Unavailable:
        // Settled another time, once the journal and the staged files can be read.
        return 0;
    case Found::Damaged:
        // No save wrote this journal (or its staged files are not whole), so it commits nothing,
        // and the pictures it lists may be anyone's.
        return DiscardJournal(targets, slot);
    case Found::Whole:
        break;
    }
    if (state == JournalCommitted)
        return FinishCommittedSave(slot, targets, nullptr);
    DropSave(slot, targets);
    return 1;
}

// Saves, recoveries and deletions of slots take turns.
std::mutex g_slot_mutex;

// A slot with a journal is recovered before it is looked at. 0 when it cannot be: its save is
// unfinished, going on right now on another thread, or it cannot be told whether a journal
// stands.
int SettleSlot(int slot) {
    const int stands = plat::StatPathNoFollow(JournalPath(slot), nullptr);
    if (stands <= 0)
        return stands == 0 ? 1 : 0;
    std::unique_lock<std::mutex> lock(g_slot_mutex, std::try_to_lock);
    return lock.owns_lock() && RecoverSlot(slot);
}

// Removes what a deletion of the slot removes after the script: a save's staged files and
// journal, the other files of the slot, its pictures (staged ones too) and, last, the deletion
// record. Each removal is a step. 1 when nothing of the slot is left.
int RemoveDeletedSlot(int slot, const SlotTargets& targets) {
    int ok = 1;
    // A save the recovery could not settle goes with the slot.
    if (plat::StatPathNoFollow(JournalPath(slot), nullptr) == 1) {
        RemoveStagedFiles(targets, slot);
        ok = ClearJournalPlace(slot);
        SaveStep();
    }
    const bool folder = IsOwnFolder(SlotFolder(slot));
    auto remove = [&](const char* path) {
        plat::FileInfo info;
        const int stands = plat::StatPathNoFollow(path, &info);
        if (stands != 0 && !(stands == 1 && info.is_file && plat::RemoveFile(path)))
            ok = 0;
        SaveStep();
    };
    if (folder) {
        if (slot != PreviousChoiceSlot)
            remove(targets.paths[SaveThumbnail]);
        for (int i = SaveFrames; i < SlotRecordCount; ++i)
            remove(targets.paths[i]);
    }
    std::vector<plat::FolderEntry> pictures;
    if (!CachedPictures(slot, &pictures))
        ok = 0;
    for (const plat::FolderEntry& picture : pictures) {
        if (!plat::RemoveListedFile(picture))
            ok = 0;
        SaveStep();
    }
    // The record stays while anything of the slot may be left, so that the next start goes on.
    if (ok && folder) {
        ok = plat::RemoveFile(DeletionRecordPath(slot)) ||
             plat::StatPathNoFollow(DeletionRecordPath(slot), nullptr) == 0;
        SaveStep();
    }
    return ok;
}

// The slot folder at start, listed whole, with no journal of the slot standing: the temporary
// and staged files of unfinished writes go and, when it holds the deletion record, the slot's
// other files and pictures with it, which only a deletion that was cut short leaves (it turns
// the script into the record first). Beside a script the record means nothing and goes alone.
// Nothing else is removed: a slot folder without its script may be one restored in parts.
void SettleSlotFolder(int slot, const plat::FolderListing& listing) {
    bool script = false;
    bool record = false;
    for (const plat::FolderEntry& entry : listing) {
        script = script || NameIs(entry, RecordNames[SlotRecordScript]);
        record = record || (entry.is_file && NameIs(entry, DeletionRecordName));
        if (entry.is_file && (!plat::WriteTemporaryTarget(entry.name).empty() ||
                              !StagedSaveTarget(entry.name).empty()))
            plat::RemoveListedFile(entry);
    }
    SlotTargets targets;
    if (!record || !MakeSlotTargets(slot, &targets))
        return;
    if (script)
        plat::RemoveFile(DeletionRecordPath(slot));
    else
        RemoveDeletedSlot(slot, targets);
}

// The slot number of a slot folder's name (four digits), 0 for any other name.
int SlotOfFolderName(const std::string& name) {
    if (name.size() != 4 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoi(name.c_str());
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

// Builds every record and writes each whole under its staged name; `used` gets the names of
// the pictures the new frames record uses. 0 when a record could not be built or a file not
// written whole; what was written then stays for the caller to drop.
int WriteSlotFiles(int slot, const SlotTargets& targets, std::vector<std::string>* used) {
    SaveFile files[SaveFileCount];
    char paths[SaveFileCount][FilePathCapacity];
    for (int i = 0; i < targets.count; ++i) {
        const std::string staged = StagedSavePath(targets.paths[i]);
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
        if (buffer)
            *used = PictureNamesIn(buffer, size);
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
        // The first step also presents what nothing was drawn on (opacity 0): the screen cleared
        // before the fade, so that the picture fades in on black, not over the last screen.
        if ((drawn || opacity == from) && screen.slots.ScreenPresentSlot) {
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

// The game runs again only once everything of the load is done: a Load, Save, Exit or system
// screen that a script asks for the moment the state changes then meets the running game, and
// no step of the load undoes it afterwards.
void FinishLoad(Sprite* sprite) {
    if (sprite)
        DestroySprite(&sprite);
    SetWindowMode(WindowModeGame);
    // A typing round made again by the restore keeps its own procedure.
    ReinstallTypingProcedure();
    RequestedSlot = 0;
    SetEngineState(StateRunning);
}

// Why a save was not written, for the player: the folder and what stands in the way. No reason
// for a slot number that no save takes.
struct SaveFault {
    std::string folder;
    std::string reason;
};

// The first folder a save of the slot writes into that cannot take its files (the save folder
// itself may be a link the player made; the folders in it may not), in `fault`; false for none.
bool FindFolderFault(int slot, SaveFault* fault) {
    struct Folder {
        std::string path;
        bool follow;
    };
    std::vector<Folder> folders = {{Settings.SavePath, true}, {CommonFolder(), false}};
    if (slot > 0) {
        folders.push_back({ImagesFolder(), false});
        folders.push_back({SlotFolder(slot), false});
    }
    for (const Folder& folder : folders) {
        std::string problem = plat::FolderWriteProblem(folder.path, folder.follow);
        if (!problem.empty()) {
            fault->folder = folder.path;
            fault->reason = std::move(problem);
            return true;
        }
    }
    return false;
}

// Why a save failed: a folder that cannot take its files (FindFolderFault), else a file that the
// system refused to write (too large for the limit on file sizes, a full disk), named by the
// name it was to take rather than the staged one it was written under, else the save folder
// with `otherwise`.
void FindSaveFault(int slot, const char* otherwise, SaveFault* fault) {
    if (FindFolderFault(slot, fault))
        return;
    const plat::WriteFailure failed = plat::LastWriteFailure();
    if (failed.error != 0) {
        const size_t slash = failed.path.rfind('/');
        const std::string name = failed.path.substr(slash + 1);
        const std::string_view target = StagedSaveTarget(name);
        fault->folder.clear();
        fault->reason = failed.path.substr(0, slash + 1) +
                        (target.empty() ? name : std::string(target)) + " " +
                        plat::WriteFailureReason(failed.error);
        return;
    }
    fault->folder = Settings.SavePath;
    fault->reason = otherwise;
}

// SaveSlot, saying in `fault` why a save failed.
int SaveSlotOrSayWhy(int slot, SaveFault* fault) {
    if (slot < 0 || slot > LastSlot)
        return 0;
    plat::ClearWriteFailure();
    if (!Core.SaveEnabled.load())
        return 1;
    if (!Settings.SavePath[0]) {
        fault->reason = "there is no save folder";
        return 0;
    }
    if (slot == 0) {
        if (SaveCommonValues())
            return 1;
        FindSaveFault(slot, "its common file could not be written", fault);
        return 0;
    }
    SlotTargets targets;
    if (!MakeSlotTargets(slot, &targets)) {
        fault->folder = Settings.SavePath;
        fault->reason = "is too long a path for the slot's files";
        return 0;
    }
    std::string why;
    if (!MakeSaveFolders(slot, &why)) {
        // What stands in a folder's place says the most; a folder that is missing is no reason
        // of its own, why it could not be made is.
        if (!FindFolderFault(slot, fault) ||
            plat::StatFolderNoFollow(fault->folder, nullptr) == 0) {
            fault->folder.clear();
            fault->reason = why;
        }
        return 0;
    }
    if (!SaveFoldersOwn(slot)) {
        FindSaveFault(slot, "could not be made", fault);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    if (!RecoverSlot(slot)) {
        FindSaveFault(slot, "holds an unfinished save of the slot that could not be settled",
                      fault);
        return 0;
    }
    // A folder where a file of the save must go could not be replaced after the commit.
    for (int i = 0; i < targets.count; ++i) {
        plat::FileInfo info;
        if (plat::StatPath(targets.paths[i], &info) && info.is_folder) {
            fault->folder = targets.paths[i];
            fault->reason = "is a folder where the save's file belongs";
            return 0;
        }
    }
    // The previous save's files and pictures stay until the new one is in place; the scene
    // writer stages its new pictures under names apart from every existing file.
    if (!WriteJournal(slot, JournalWriting)) {
        FindSaveFault(slot, "could not take the save's journal", fault);
        return 0;
    }
    SaveStep();
    std::vector<std::string> used;
    if (!WriteSlotFiles(slot, targets, &used) || !WriteJournal(slot, JournalCommitted)) {
        DropSave(slot, targets);
        FindSaveFault(slot, "could not take the save's files", fault);
        return 0;
    }
    SaveStep();
    if (FinishCommittedSave(slot, targets, &used))
        return 1;
    FindSaveFault(slot, "could not take the save's files in place of the old ones", fault);
    return 0;
}

// One line on stderr naming the folder and the reason, and a box in the game's words.
void TellSaveFailed(int slot, const SaveFault& fault) {
    char title[512];
    LoadResourceString(title, sizeof title, StringProductTitle);
    std::string folder = plat::NativePath(fault.folder);
    if (folder.empty())
        folder = plat::SjisToUtf8(fault.folder);
    std::string line = plat::SjisToUtf8(title) + ": slot " + std::to_string(slot) +
                       " was not saved: " + (folder.empty() ? "" : folder + " ") + fault.reason +
                       "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    plat::ShowMessageBox(WindowState.GameWindow, WindowState.Title,
                         ResourceStringText(StringSaveFailed), plat::kMbOk | plat::kMbIconError);
}

// Whether the file can be read: it stands as a regular file (links followed) and opens.
bool CanBeRead(const char* path) {
    plat::FileStream* stream = plat::OpenFileRead(path);
    if (!stream)
        return false;
    plat::CloseStream(stream);
    return true;
}

// Whether every cached picture that the slot's frames record gives its nodes reads as the
// restore reads it: a whole container holding a whole picture. A picture that cannot be had
// would end the game at the load, so its slot does not count; nothing of it is removed.
bool PicturesCanBeRead(const FileObject& frames) {
    const auto* record = reinterpret_cast<const uint8_t*>(frames.DataBuffer);
    for (const std::string& name : PictureNamesIn(record, frames.DataSize, true)) {
        const std::string path =
            std::string(Settings.SavePath) + "/" + std::string(CacheNamePrefix) + name;
        Image* picture = ReadImageFile(path.c_str());
        if (!picture)
            return false;
        DestroyImage(&picture);
    }
    return true;
}

// The slot's four files, read and checked as ReadSlotFiles does, when the slot counts: every
// other file it names can be read too, its thumbnail (not for the previous-choice slot), the
// cached pictures its scene needs (whole, as the restore reads them), and the common variable
// file in a common folder of the save's own (a slot whose common file is behind a link, or
// cannot be seen, is no slot of this save folder). ExistSave and Load both ask this, so that a
// slot counts for one exactly when it counts for the other: nothing offers a load that is
// refused, and nothing loads a slot that is not offered. 1/0, as ReadSlotFiles.
int ReadCountingSlot(int slot, FileObject files[SlotRecordCount]) {
    // Read first: reading settles the slot (a save killed after its commit is finished, what no
    // save left is cleared), so the files looked at next are the slot's as they now stand.
    if (!ReadSlotFiles(slot, files))
        return 0;
    char path[FilePathCapacity];
    const bool counts = SaveFoldersOwn(0) && CommonFilePath(CommonValuesName, path) &&
                        CanBeRead(path) &&
                        (slot == PreviousChoiceSlot ||
                         (SlotFilePath(slot, ThumbnailName, path) && CanBeRead(path))) &&
                        PicturesCanBeRead(files[SlotRecordFrames]);
    if (!counts)
        ReleaseFiles(files, SlotRecordCount);
    return counts ? 1 : 0;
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

int MakeSaveFolders(int slot, std::string* why) {
    const std::string root = Settings.SavePath;
    // The folder the system gave keeps its spelling, never a folder beside it (or beside one on
    // its path) whose name differs only in case; the product names below it are the game's,
    // found in whatever case they were first made, an exact spelling winning.
    plat::SetSystemFolder(SaveFolderGivenBySystem());
    if (root.empty()) {
        if (why)
            *why = "there is no save folder";
        return 0;
    }
    if (!plat::MakeFolders(root, why) || !plat::MakeFolders(CommonFolder(), why) ||
        !plat::MakeFolders(ImagesFolder(), why))
        return 0;
    return slot <= 0 || plat::MakeFolders(SlotFolder(slot), why) ? 1 : 0;
}

int SaveFoldersOwn(int slot) {
    if (!Settings.SavePath[0] || !IsOwnFolder(CommonFolder()))
        return 0;
    return slot <= 0 || (IsOwnFolder(ImagesFolder()) && IsOwnFolder(SlotFolder(slot))) ? 1 : 0;
}

int SlotFilePath(int slot, const char* name, char* out) {
    const int n =
        std::snprintf(out, FilePathCapacity, "%s/%s", SlotFolder(slot).c_str(), name ? name : "");
    if (n < 0 || n >= static_cast<int>(FilePathCapacity)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int SlotExists(int slot) {
    // With saving off no load is taken, so no slot is offered for one.
    if (!Core.SaveEnabled.load())
        return 0;
    FileObject files[SlotRecordCount];
    if (!ReadCountingSlot(slot, files))
        return 0;
    ReleaseFiles(files, SlotRecordCount);
    return 1;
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
    // A link or anything else standing in the slot folder's place is left as it stands.
    plat::FileInfo info;
    const int folder = plat::StatPathNoFollow(SlotFolder(slot), &info);
    if (folder < 0 || (folder == 1 && !info.is_folder))
        return 0;
    // The script becomes the deletion record in one step: from then on the slot no longer
    // counts and is never loaded, and the next start finishes what a kill leaves of it. A script
    // that stays keeps the whole slot.
    plat::FileInfo script;
    const int stands = folder == 1 ? plat::StatPathNoFollow(targets.paths[SaveScript], &script) : 0;
    if (stands < 0 || (stands == 1 && !script.is_file))
        return 0;
    // Anything but a record in the record's place (a folder, a link) is none of a deletion's and
    // would refuse the record for good: it goes, or is set aside, as in the journal's place.
    plat::FileInfo record;
    const int placed = folder == 1 ? plat::StatPathNoFollow(DeletionRecordPath(slot), &record) : 0;
    if (placed < 0 ||
        (placed == 1 && !record.is_file && !ClearRecordPlace(DeletionRecordPath(slot))))
        return 0;
    if (stands == 1) {
        if (!plat::ReplaceFile(targets.paths[SaveScript], DeletionRecordPath(slot)))
            return 0;
        SaveStep();
    }
    return RemoveDeletedSlot(slot, targets);
}

int SaveSlot(int slot) {
    SaveFault fault;
    return SaveSlotOrSayWhy(slot, &fault);
}

void SetSaveStepHook(void (*hook)()) {
    g_step_hook = hook;
}

int RecoverSaveFolder() {
    const std::string root = Settings.SavePath;
    if (root.empty())
        return 0;
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    // A save folder that cannot be listed says nothing of what is left over in it.
    const plat::FolderListing listing = plat::ListFolder(root);
    if (!listing.complete)
        return 0;
    // Journals sort before the slot folders. A slot whose journal stays unfinished keeps every
    // file it has, as does the common folder its staged file then.
    int ok = 1;
    std::vector<char> journal(LastSlot + 1, 0);
    for (const plat::FolderEntry& entry : listing) {
        int slot = 0;
        // Whatever stands under a journal's name is looked at: a folder or a link there is
        // damage, settled as such.
        if (std::sscanf(entry.name.c_str(), ".%4d", &slot) == 1 && ValidSlot(slot) &&
            entry.name == JournalName(slot)) {
            if (!RecoverSlot(slot, true))
                ok = 0;
            journal[slot] = plat::StatPathNoFollow(JournalPath(slot), nullptr) != 0 ? 1 : 0;
        }
        slot = SlotOfFolderName(entry.name);
        if (ValidSlot(slot) && !journal[slot] && IsOwnSubfolder(entry)) {
            const plat::FolderListing folder = plat::ListFolderNoFollow(root + "/" + entry.name);
            if (folder.complete)
                SettleSlotFolder(slot, folder);
        }
        if (entry.is_file && !plat::WriteTemporaryTarget(entry.name).empty())
            plat::RemoveListedFile(entry);
    }
    // Temporary files of unfinished writes go; staged files only where no journal stands for
    // the save that wrote them. No picture goes for want of anything else: only a record the
    // program wrote (a journal, a deletion record) says that one belongs to no save.
    const bool journals = std::find(journal.begin(), journal.end(), 1) != journal.end();
    RemoveLeftFiles(CommonFolder(), [journals](std::string_view left, std::string_view name) {
        return left != name || (!journals && !StagedSaveTarget(name).empty());
    });
    RemoveLeftFiles(ImagesFolder(), [&journal](std::string_view left, std::string_view name) {
        const int slot = CachedPictureSlot(StagedSaveTarget(left));
        return left != name || (ValidSlot(slot) && !journal[slot]);
    });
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
    if (!ValidSlot(slot) || !Settings.SavePath[0] || !SettleSlot(slot) ||
        !IsOwnFolder(SlotFolder(slot)))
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
    if (!TakePendingFiles(slot, files) && !ReadCountingSlot(slot, files))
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
    plat::ShowMessageBox(WindowState.GameWindow, WindowState.Title,
                         ResourceStringText(StringRestoreFailed), plat::kMbOk | plat::kMbIconError);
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
    ResetMenuVariables();
    DeleteSlot(PreviousChoiceSlot);
    FinishLoad(sprite);
    // The restored script goes on last, so that it meets the finished load from its first
    // statement on.
    ResumeEngineThread(MainScriptContext.Thread, nullptr);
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
    SaveFault fault;
    if (SaveSlotOrSayWhy(slot, &fault))
        SetCursorId(plat::CursorArrow);
    else if (!fault.reason.empty())
        TellSaveFailed(slot, fault);
    return EndStatement(&f);
}

const char* LoadStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const int slot = LeadingInteger(TakeLastArgument(&f, ArgumentPlain));
    FileObject files[SlotRecordCount];
    // A slot that cannot be read is refused here, while the script still runs.
    if (Core.SaveEnabled.load() && ValidSlot(slot) && ReadCountingSlot(slot, files)) {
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
