#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {
struct FileStream;
}

namespace q2 {

struct ArchiveEntry;
struct FileObject;

// Paths are Shift-JIS, "\" or "/" separated, any letter case; they must be shorter than this.
constexpr size_t FilePathCapacity = 260;

// The twelve operation slots. Every slot takes the record first; a released record points them
// at inert routines, so calling a slot after FileOpRelease fails cleanly instead of crashing.
using FileOpOpenFn = int (*)(FileObject*);
using FileOpLoadFn = int (*)(FileObject*);
using FileOpReadFn = size_t (*)(FileObject*, void* destination, size_t element_size, size_t count);
using FileOpWriteFn = size_t (*)(FileObject*, const void* source, size_t element_size,
                                 size_t count);
using FileOpSeekFn = int (*)(FileObject*, int64_t offset, int origin);
using FileOpTellFn = int64_t (*)(FileObject*);
using FileOpCloseFn = int (*)(FileObject*);
using FileOpCreateFn = int (*)(FileObject*);
using FileOpDeleteFn = int (*)(FileObject*);
using FileOpPackFn = int (*)(FileObject*);
using FileOpUnpackFn = int (*)(FileObject*);
using FileOpReleaseFn = int (*)(FileObject*);

// Seek origins of FileOpSeek.
constexpr int SeekFromStart = 0;
constexpr int SeekFromCurrent = 1;
constexpr int SeekFromEnd = 2;

// One open file: an entry of a mounted data archive when one matches the path, else a plain
// file. Lives on the caller's stack or inside a larger record, never allocated by itself.
//
// Reading a whole file:  OpenFileObject, FileOpLoad, use DataBuffer/DataSize, FileOpRelease.
// Streaming:             OpenFileObject, FileOpOpen (DataSize), FileOpSeek(0), FileOpRead...
// Writing a save file:   OpenFileObject, FileOpCreate, hand a heap block (AllocBlock) over as
//                        DataBuffer/DataSize, FileOpPack, FileOpWrite of DataSize bytes,
//                        FileOpClose (0 when the file is in place), FileOpRelease.
//
// Files opened by FileOpCreate are written under a temporary name in the same folder; the old
// file is replaced only when the stream is closed (FileOpClose, or FileOpRelease) after at least
// one write and no short write. AbandonFileWrite drops the new data and keeps the old file.
struct FileObject {
    // The path in the form the archives are searched by (lower case, "\" separators), which the
    // snapshots record and whose name keys the packing.
    char Path[FilePathCapacity];
    // The path as the caller gave it: a plain file is opened by this spelling, so that a folder
    // the system gave keeps its own and an existing exact spelling wins over another case.
    char GivenPath[FilePathCapacity];
    uint32_t DataSize;
    plat::FileStream* Stream;
    char* DataBuffer; // heap block (AllocBlock), owned by the record

    FileOpOpenFn FileOpOpen;
    FileOpLoadFn FileOpLoad;
    FileOpReadFn FileOpRead;
    FileOpWriteFn FileOpWrite;
    FileOpSeekFn FileOpSeek;
    FileOpTellFn FileOpTell;
    FileOpCloseFn FileOpClose;
    FileOpCreateFn FileOpCreate;
    FileOpDeleteFn FileOpDelete;
    FileOpPackFn FileOpPack;
    FileOpUnpackFn FileOpUnpack;
    FileOpReleaseFn FileOpRelease;

    const struct ArchiveEntry* ArchiveEntry;
    // A compressed entry read piecewise: its inflated bytes (heap block, owned by the record,
    // made on the first read, seek or tell) and the read position inside them.
    char* EntryData;
    uint32_t EntryPosition;
};

// Zero the record, copy the path and bind it: an archive entry when one matches, else the plain
// file of the path as given (Path is normalised in place either way). 0 for a null record or path,
// or a path of FilePathCapacity bytes or more (the record is then released); else 1.
int OpenFileObject(FileObject* file, const char* path);

// Free DataBuffer, close (and commit) an open stream, then reset the record; the slots are left
// pointing at inert routines. 0 for a null record, else 1.
int ReleaseFileObject(FileObject* file);
// Zeroes the record and points its data at bytes the caller keeps, for code that reads a whole
// file object (the picture decoders fed from memory). Nothing is opened or owned: the record is
// never released. 0 for a null record or more bytes than a record can count; else 1.
int ViewBytesAsFile(FileObject* file, const void* data, size_t size);

// QMSF pack/unpack of DataBuffer with the path's FileNameKey (slots 9 and 10).
int PackFileBuffer(FileObject* file);
int UnpackFileBuffer(FileObject* file);

// Close a stream opened by FileOpCreate without replacing the old file. 1 when a write stream
// was dropped, 0 when there was none.
int AbandonFileWrite(FileObject* file);

// The container key of a path: (start value - sum of the base name's bytes) * base name length.
uint32_t FileNameKey(const char* path);

// The first file (in name order) matching "folder\pattern", entering the first matching
// sub-folder not beginning with "." instead. 1 when found (file is open), 0 otherwise.
int FindFileInTree(const char* folder, const char* pattern, FileObject* file);

// 1 when a file or folder matches the path (wild cards * and ? in its last component).
int FileExists(const char* path);

// Load the path whole (QMSF unpacked) and copy its first 511 bytes, terminated, into out.
int ReadFileHead(const char* path, char out[512]);

} // namespace q2
