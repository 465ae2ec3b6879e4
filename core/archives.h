#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file_object.h"

// Data archives: files of the current folder that start with the QMA header (version 1). Their
// directories are read once at start-up; a FileObject whose path names an entry is bound to it.

namespace q2 {

inline constexpr size_t ArchiveHeaderSize = 41;
// Bytes of a directory record besides its name: length, kind, id, offset, stored, inflated.
inline constexpr size_t ArchiveRecordFixedSize = 4 + 1 + 4 + 4 + 4 + 4;
// Entry names must be shorter than this.
inline constexpr uint32_t ArchiveNameCapacity = 260;
// The entry data bytes past the name length that may be scrambled.
inline constexpr uint32_t ArchiveScrambleLength = 4096;

struct ArchiveEntry {
    char* Name; // plain name (heap copy): lower case, "\" separated
    uint32_t NameLength;
    uint8_t Scrambled;
    uint8_t Compressed;
    uint32_t LeadingCount; // scrambled bytes at the start of the stored data
    uint32_t EntryKey;
    uint32_t Offset; // from the data area
    uint32_t StoredSize;
    uint32_t InflatedSize;
    uint64_t DataStart; // 41 + directory length
    uint32_t NameHash;
    ArchiveEntry* Previous;
    ArchiveEntry* Next;
};

struct Archive {
    char Magic[4];
    uint32_t Version;
    uint32_t KeyWord1;
    uint32_t KeyWord2;
    uint8_t Compressed;
    uint8_t Scrambled;
    uint32_t EntryCount;
    uint32_t DirectoryLength;
    uint64_t FileSize;
    char FileName[FilePathCapacity]; // Shift-JIS, as the file system spells it
    char LongPath[4096];             // the file system's own (UTF-8) absolute path
    ArchiveEntry* FirstEntry;
    Archive* Previous;
    Archive* Next;
};

// Every mounted archive, in folder-listing (name) order; non-null once mounting found one.
extern Archive* ArchiveList;

// Mount every QMA version 1 file of the current folder. 1 done, 0 when it already ran or the
// heap is exhausted. Files that are not archives, or whose directory is short or inconsistent,
// are skipped.
int MountArchives();
// Forget every archive (shutdown and tests). Records bound to entries must be released first.
void UnmountArchives();

// Read the directory of an open archive file into archive; 0 when any record is short or does
// not fit the directory, or an entry's data lies outside the file.
int ReadArchiveDirectory(plat::FileStream* stream, Archive* archive);

// Parse a whole archive held in memory (header and directory) into a new Archive that is not
// put in the list; null when it is not an archive or is inconsistent. Free with FreeArchive.
Archive* ParseArchiveImage(const void* data, size_t length);
void FreeArchive(Archive* archive);

const ArchiveEntry* FindArchiveEntry(const Archive* archive, uint32_t nameHash, const char* name);
uint32_t ArchiveNameHash(const char* name);

// Normalise file->Path in place and bind the record to the matching entry. 1 when bound.
int OpenArchiveEntry(FileObject* file);
// The in-place normalisation alone: "/" to "\", single-byte capitals to lower case.
void NormaliseArchivePath(char* path);

// FileOp slots 0-6 of an entry-bound record. Reads, seeks and tells of a compressed entry work
// on its inflated bytes (inflated whole on first use; -1 or 0 when its stream is corrupt).
int EntryGetSize(FileObject* file);
int EntryLoadWhole(FileObject* file);
size_t EntryRead(FileObject* file, void* destination, size_t elementSize, size_t count);
size_t EntryWrite(FileObject* file, const void* source, size_t elementSize, size_t count);
int EntrySeek(FileObject* file, int64_t offset, int origin);
int64_t EntryTell(FileObject* file);
int EntryClose(FileObject* file);

} // namespace q2
