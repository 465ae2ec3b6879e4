#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sjis.h"

// The path layer under the engine's file object. Engine paths are Shift-JIS text in which "\" and
// "/" both separate components (a 0x5C trail byte of a double-byte character does not) and every
// component matches an existing name without regard to ASCII case; they become UTF-8 only here.
// A path starting with a separator is absolute, any other is relative to the current folder.

namespace plat {

// The UTF-8 path in the file system for an engine path: each component that exists under another
// ASCII case takes the existing spelling (the first in name order when several fit), the others
// stay as given; an existing exact spelling always wins. A component with more of the path below
// it takes another spelling only from a folder (or a link to one) that the player may list and
// enter and, when the next name is not in it yet, write into: a file, a link to nothing, a FIFO
// or a folder shut to the player in its place leaves the exact spelling, made beside it. The
// part of the path that lies in the system folder (SetSystemFolder) is taken exactly as it
// stands, whatever exists beside it. Empty on failure (empty path, component not convertible).
std::string NativePath(std::string_view path);

// The folder whose path the system gave (the game's save folder, from XDG or the documents
// folder; the updater's install folder): a path inside it keeps the folder's own spelling
// exactly, so that a folder whose name differs only in case (another user's, or an empty one
// beside it) is never taken for it, and only the names below it are matched. One folder at a
// time; an empty or relative folder (one inside the game folder, whose names the game gives)
// sets none.
void SetSystemFolder(std::string_view folder);

// An open file. Streams opened for writing go to a temporary file beside the target and replace
// it only when closed after at least one write and no failed write.
struct FileStream;

// The absolute form of a native path with links resolved; empty when it does not exist.
std::string AbsoluteNativePath(const std::string& native_path);

FileStream* OpenFileRead(std::string_view path);
FileStream* OpenNativeFileRead(const std::string& native_path);
// Why an open for reading failed: nothing stands at the path; something other than a regular file
// stands there (a link, which is not followed, a folder, a FIFO, a device); or the failure says
// nothing of the file (descriptors or memory used up, permission, a disk error).
enum class OpenRefusal { None, Missing, NotAFile, Unknown };
// As OpenFileRead, but a link at the path itself is not followed; on a failure `*why` (when
// given) says which, so that a file which may be whole is not taken for a missing one.
FileStream* OpenFileReadNoFollow(std::string_view path, OpenRefusal* why);
// "wb+": the new content can be read back before the close.
FileStream* OpenFileWrite(std::string_view path);

size_t ReadStream(FileStream* stream, void* destination, size_t element_size, size_t count);
size_t WriteStream(FileStream* stream, const void* source, size_t element_size, size_t count);
// Origins 0 start, 1 current, 2 end. 0 on success, -1 on failure.
int SeekStream(FileStream* stream, int64_t offset, int origin);
int64_t TellStream(FileStream* stream);
// Size of the file behind the stream, -1 on failure; the position is unchanged.
int64_t StreamSize(FileStream* stream);
// Writes a write stream's buffered data through to the disk (flush and sync) without putting
// it in place. 0 on success; -1 for a null or reading stream or when the data could not be
// written (a later close then fails too).
int FlushStream(FileStream* stream);
// Close and free. A write stream is flushed, synced and renamed over its target here.
// 0 on success; -1 for a null stream or when the new file could not be put in place.
int CloseStream(FileStream* stream);
// The permission bits (read, write and execute; no others) that a write stream's new file takes
// when it is put in place, in place of those of the file it replaces.
void SetWriteMode(FileStream* stream, unsigned permissions);
// Close and free a write stream without touching its target (for reading streams: close).
void AbandonStream(FileStream* stream);

// The first write of the calling thread that failed since ClearWriteFailure (the open of its
// temporary file, a write, the flush, the sync or the rename over its target): the file it was
// for (its native path) and the system's code (EFBIG for a file that would pass the process's
// limit on file sizes, ENOSPC for a full disk...). An error of 0 for none.
struct WriteFailure {
    std::string path;
    int error = 0;
};
WriteFailure LastWriteFailure();
void ClearWriteFailure();
// The reason of a failed write in words for a message, to follow the file's name ("would be
// larger than the limit on the size of files allows", "could not be written: No space left on
// device").
std::string WriteFailureReason(int error);
// At the program's start: a write that would pass the limit on file sizes (ulimit -f) fails with
// EFBIG, as every other failed write does, instead of ending the program with SIGXFSZ.
void IgnoreFileSizeLimitSignal();

// Write a whole file safely (temporary file, fsync, rename). 1/0.
int WriteWholeFile(std::string_view path, const void* data, size_t size);
// Read a whole file into out. 1/0.
int ReadWholeFile(std::string_view path, std::string& out);

struct FileInfo {
    int64_t size = 0;
    bool is_folder = false;
    bool is_link = false; // only from StatPathNoFollow: the path itself is a symbolic link
    bool is_file = false; // a regular file
};
// 1 when the path exists (following links), filling info when given.
int StatPath(std::string_view path, FileInfo* info);
// What stands at the path, a link there not followed (is_link, and neither folder nor file).
// 1 when something stands there, 0 when nothing does, -1 when that cannot be told (the system
// gave another answer than "no such file").
int StatPathNoFollow(std::string_view path, FileInfo* info);
// A file's modification and access times, nanoseconds since the epoch. The file system keeps
// no creation time that could be set.
struct FileTimes {
    int64_t modified_ns = 0;
    int64_t accessed_ns = 0;
};
// 1 when the path exists (following links) and its times were read.
int GetFileTimes(std::string_view path, FileTimes* times);
// Sets both times of an existing file. 1/0.
int SetFileTimes(std::string_view path, const FileTimes& times);

// Remove a file (not a folder). 1/0.
int RemoveFile(std::string_view path);
// Removes whatever stands at the path: a file, a link (never what it points to) or a folder with
// everything in it, however deep, links inside it removed and never followed. 1 when nothing
// stands there afterwards.
//
// Tests make removals fail where permissions do not hold (root): the environment variable
// Q2_UNCHANGEABLE_FOLDERS, a ":"-separated list of folders, refuses the removal of every entry
// in those, as a folder without write permission does; the folder itself can still be renamed.
int RemoveTree(std::string_view path);
// Renames whatever stands at `from` (a link itself, never what it points to) to `to`, which must
// be free. 1/0.
int MoveAside(std::string_view from, std::string_view to);
// Renames a file over another in the same file system, replacing it in one step, and syncs the
// folders so that the change survives a power cut. 1/0; a folder at `to` is never replaced.
int ReplaceFile(std::string_view from, std::string_view to);
// For the name (no folder) of a temporary file that a write stream made beside its target, the
// target's name; empty for any other name.
std::string_view WriteTemporaryTarget(std::string_view name);
// Create the folder and every missing parent ("mkdir -p"). 1 when the folder exists afterwards;
// else 0 with `why` (when given) naming the level that failed and what was wrong ("/a/b is not
// a folder", "/a/b could not be made: Permission denied"). The folder's own name too takes
// another spelling only from a folder that can be listed, entered and written into.
int MakeFolders(std::string_view path, std::string* why = nullptr);
// As StatPathNoFollow, for a folder that MakeFolders makes: what stands in its own place.
int StatFolderNoFollow(std::string_view folder, FileInfo* info);

struct FolderEntry {
    std::string name;        // Shift-JIS
    std::string native_path; // UTF-8 path usable with OpenNativeFileRead
    bool is_folder = false;  // a folder, or a link to one
    bool is_link = false;    // the entry itself is a symbolic link
    bool is_file = false;    // a regular file itself, not a link to one
};
// A folder's entries. A listing that could not be made or read to its end is not complete, and
// then says nothing of the names it lacks: a failed listing is no empty folder.
struct FolderListing {
    bool complete = false;
    std::vector<FolderEntry> entries;
    std::vector<FolderEntry>::const_iterator begin() const { return entries.begin(); }
    std::vector<FolderEntry>::const_iterator end() const { return entries.end(); }
    bool empty() const { return entries.empty(); }
};
// Every entry of a folder except "." and "..", sorted by the bytes of the Shift-JIS name; names
// without a Shift-JIS spelling are left out (a listing is complete without them).
//
// Tests make listings fail where permissions do not hold (root): the environment variable
// Q2_UNLISTABLE_FOLDERS, a ":"-separated list of folders, fails every listing of those, and
// every look-up of a name in them under another letter case, as a folder that can be entered
// but not read does.
FolderListing ListFolder(std::string_view folder);
// As ListFolder, but a link standing in the folder's own place is not followed: the listing then
// fails.
FolderListing ListFolderNoFollow(std::string_view folder);
// Removes the regular file of a listing's entry by the name the listing found (no other letter
// case), never a link or a folder standing there. 1/0.
int RemoveListedFile(const FolderEntry& entry);

// Wild-card match of a Shift-JIS name: "*" any run, "?" one character, ASCII letters in any case;
// "*.*" matches every name.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// Why a folder cannot take the files a program writes into it, in words for a message: a link
// in its place (not followed unless `follow`; followed, one that leads nowhere), something else
// than a folder, nothing, or what the system says of opening it for reading its entries or of
// writing into it ("cannot be read: Permission denied"). Empty when none of that stands in the
// way. Its name is matched as MakeFolders matches it.
std::string FolderWriteProblem(std::string_view folder, bool follow);

// Byte length of the Shift-JIS character starting with this byte (2 for a lead byte).
inline size_t SjisCharBytes(unsigned char byte) {
    return IsSjisLeadByte(byte) ? 2 : 1;
}

// Split at "\" and "/" (stepping over double-byte characters), dropping empty components.
std::vector<std::string_view> SplitPath(std::string_view path);

} // namespace plat
