/*
 * Lets callers use an archive entry and a plain disk file alike, through the operation slots of
 * one record. OpenFileObject clears the record, stores the path twice and binds the slots, using
 * the plain routines here when no archive entry matches. The plain routines share the record's
 * fields: streaming works on Stream, while loading whole and packing replace DataBuffer and
 * DataSize together. Binding comes before the slot calls, and ReleaseFileObject comes last,
 * freeing what the record holds and leaving inert slots behind.
 */
#include "core/file_object.h"

#include "core/archives.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/scramble_table.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace q2 {

namespace {

int inert_open(FileObject*) {
    return 0;
}
size_t inert_read(FileObject*, void*, size_t, size_t) {
    return 0;
}
size_t inert_write(FileObject*, const void*, size_t, size_t) {
    return 0;
}
// Seek, tell and close fail with -1, because 0 is success or a valid position for them.
int inert_seek(FileObject*, int64_t, int) {
    return -1;
}
int64_t inert_tell(FileObject*) {
    return -1;
}

// The routines a record without a binding answers with.
void install_inert_slots(FileObject* file) {
    file->FileOpOpen = inert_open;
    file->FileOpLoad = inert_open;
    file->FileOpRead = inert_read;
    file->FileOpWrite = inert_write;
    file->FileOpSeek = inert_seek;
    file->FileOpTell = inert_tell;
    file->FileOpClose = [](FileObject*) { return -1; };
    file->FileOpCreate = inert_open;
    file->FileOpDelete = inert_open;
    file->FileOpPack = inert_open;
    file->FileOpUnpack = inert_open;
    // Release stays real: on a cleared record it finds nothing to free, so releasing twice does no
    // harm.
    file->FileOpRelease = ReleaseFileObject;
}

// Frees nothing: a buffer or stream still in the record is lost, so ReleaseFileObject lets them go
// before it calls this.
void reset_record(FileObject* file) {
    std::memset(static_cast<void*>(file), 0, sizeof *file);
    install_inert_slots(file);
}

int PlainClose(FileObject* file) {
    if (!file || !file->Stream)
        return -1;
    int result = plat::CloseStream(file->Stream);
    // Cleared even when the close fails, so a second close returns -1 instead of using a dead
    // stream.
    file->Stream = nullptr;
    return result == 0 ? 0 : -1;
}

int PlainOpenRead(FileObject* file) {
    if (!file)
        return 0;
    if (file->Stream)
        file->FileOpClose(file);
    file->Stream = plat::OpenFileRead(file->GivenPath);
    int64_t size = file->Stream ? plat::StreamSize(file->Stream) : -1;
    // A failed open arrives here as -1. The release also wipes the paths, so after a failure the
    // record must be bound again before another try. An empty file passes.
    if (size < 0 || size > UINT32_MAX) {
        ReleaseFileObject(file);
        return 0;
    }
    file->DataSize = static_cast<uint32_t>(size);
    plat::SeekStream(file->Stream, 0, SeekFromStart);
    return 1;
}

// The path's components as the file layer matches them: "." ones dropped, ASCII letters in
// one case.
std::vector<std::string> matched_components(const char* path) {
    std::vector<std::string> components;
    for (std::string_view part : plat::SplitPath(path)) {
        if (part == ".")
            continue;
        // The part is only a view into the path, so a terminated copy is made for the in-place
        // normalising.
        std::string name(part);
        NormaliseArchivePath(name.data());
        components.push_back(std::move(name));
    }
    return components;
}

// True when the path already names a place inside the save folder (a relative save folder's
// paths begin with it): the save folder joined to it would name a folder inside itself.
bool inside_save_folder(const char* path) {
    const std::vector<std::string> save = matched_components(Settings.SavePath);
    const std::vector<std::string> rest = matched_components(path);
    // Whole components are compared, so "save" matches "save\a.dat" but not "savedata\a.dat". An
    // empty save list has to be ruled out, since it would equal the start of every path.
    return !save.empty() && rest.size() >= save.size() &&
           std::equal(save.begin(), save.end(), rest.begin());
}

// The first path that opens: the path as given, then without the game folder in front, then
// that rest inside the save folder when it is relative (an absolute rest names its own place)
// and not inside the save folder already.
plat::FileStream* open_for_load(const char* path) {
    if (plat::FileStream* stream = plat::OpenFileRead(path))
        return stream;
    size_t prefix = std::strlen(Settings.CurrentPath);
    size_t length = std::strlen(path);
    // The game folder is cut off by its length: 8 characters of "C:\game\bg\a.dat" leave
    // "bg\a.dat". An empty game folder leaves the path itself, which was just tried, so only the
    // save folder attempt remains.
    const char* rest = prefix <= length ? path + prefix : nullptr;
    if (rest && prefix > 0)
        if (plat::FileStream* stream = plat::OpenFileRead(rest))
            return stream;
    if (rest && rest[0] != '\\' && rest[0] != '/' && Settings.SavePath[0] &&
        !inside_save_folder(rest)) {
        std::string inSave = std::string(Settings.SavePath) + "/" + rest;
        return plat::OpenFileRead(inSave);
    }
    return nullptr;
}

// Reads through a local stream and leaves the record's Stream alone. Until the read is complete
// the old DataBuffer stays in place, and unlike PlainOpenRead a failure keeps the record bound.
int PlainLoadWhole(FileObject* file) {
    if (!file)
        return 0;
    plat::FileStream* stream = open_for_load(file->GivenPath);
    if (!stream)
        return 0;
    int64_t size = plat::StreamSize(stream);
    // An empty file counts as a failure here, though PlainOpenRead accepts one.
    if (size <= 0 || size > UINT32_MAX - 64) {
        plat::CloseStream(stream);
        return 0;
    }
    auto* block = static_cast<char*>(AllocBlock(static_cast<size_t>(size)));
    if (!block) {
        plat::CloseStream(stream);
        return 0;
    }
    size_t read = plat::ReadStream(stream, block, 1, static_cast<size_t>(size));
    plat::CloseStream(stream);
    if (read != static_cast<size_t>(size)) {
        FreeBlock(block);
        return 0;
    }
    FreeBlock(file->DataBuffer);
    file->DataBuffer = block;
    file->DataSize = static_cast<uint32_t>(size);
    // Unpacking replaces both DataBuffer and DataSize, so the local block and size must not be
    // used after it.
    if (IsPackedContainer(block, file->DataSize) && !UnpackFileBuffer(file)) {
        // A container that does not unpack is refused rather than handed on as raw bytes.
        FreeBlock(file->DataBuffer);
        file->DataBuffer = nullptr;
        file->DataSize = 0;
        return 0;
    }
    return 1;
}

size_t PlainRead(FileObject* file, void* destination, size_t elementSize, size_t count) {
    return file ? plat::ReadStream(file->Stream, destination, elementSize, count) : 0;
}

size_t PlainWrite(FileObject* file, const void* source, size_t elementSize, size_t count) {
    return file ? plat::WriteStream(file->Stream, source, elementSize, count) : 0;
}

int PlainSeek(FileObject* file, int64_t offset, int origin) {
    return file ? plat::SeekStream(file->Stream, offset, origin) : -1;
}

int64_t PlainTell(FileObject* file) {
    return file ? plat::TellStream(file->Stream) : -1;
}

int PlainOpenWrite(FileObject* file) {
    if (!file)
        return 0;
    if (file->Stream)
        file->FileOpClose(file);
    file->Stream = plat::OpenFileWrite(file->GivenPath);
    if (!file->Stream) {
        // As with a failed read open, the record ends up unbound.
        ReleaseFileObject(file);
        return 0;
    }
    return 1;
}

int PlainDelete(FileObject* file) {
    if (!file)
        return 0;
    // The stream is closed first, so a pending write is put in place before the file is removed,
    // not after.
    if (file->Stream)
        file->FileOpClose(file);
    return plat::RemoveFile(file->GivenPath);
}

// Pack, unpack and release are left out because OpenFileObject sets them for both kinds of
// binding.
void install_plain_slots(FileObject* file) {
    file->FileOpOpen = PlainOpenRead;
    file->FileOpLoad = PlainLoadWhole;
    file->FileOpRead = PlainRead;
    file->FileOpWrite = PlainWrite;
    file->FileOpSeek = PlainSeek;
    file->FileOpTell = PlainTell;
    file->FileOpClose = PlainClose;
    file->FileOpCreate = PlainOpenWrite;
    file->FileOpDelete = PlainDelete;
}

bool has_wildcard(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

} // namespace

uint32_t FileNameKey(const char* path) {
    char name[FilePathCapacity];
    if (!path || !FileNameOfPath(path, sizeof name, name))
        return 0;
    return NameSumKey(FileNameKeyStart, name, static_cast<uint32_t>(std::strlen(name)));
}

// Success means only that the record is bound: a plain file that does not exist still gives 1 and
// fails later, in FileOpOpen or FileOpLoad.
int OpenFileObject(FileObject* file, const char* path) {
    if (!file || !path)
        return 0;
    reset_record(file);
    size_t length = std::strlen(path);
    // The terminator needs a byte too, so 259 bytes is the longest path that fits.
    if (length >= FilePathCapacity)
        return 0;
    std::memcpy(file->Path, path, length + 1);
    std::memcpy(file->GivenPath, path, length + 1);
    if (!OpenArchiveEntry(file))
        install_plain_slots(file);
    file->FileOpPack = PackFileBuffer;
    file->FileOpUnpack = UnpackFileBuffer;
    file->FileOpRelease = ReleaseFileObject;
    return 1;
}

int ViewBytesAsFile(FileObject* file, const void* data, size_t size) {
    if (!file)
        return 0;
    // The slots stay null here rather than inert, so no FileOp may be called through such a
    // record.
    std::memset(static_cast<void*>(file), 0, sizeof *file);
    if (size > UINT32_MAX)
        return 0;
    // Only read through: the decoders never write into DataBuffer.
    file->DataBuffer = static_cast<char*>(const_cast<void*>(data));
    file->DataSize = static_cast<uint32_t>(size);
    return 1;
}

int ReleaseFileObject(FileObject* file) {
    if (!file)
        return 0;
    // A block the caller handed over is freed as well; code that wants to keep the bytes must take
    // the pointer and null DataBuffer first.
    FreeBlock(file->DataBuffer);
    FreeBlock(file->EntryData);
    if (file->Stream)
        plat::CloseStream(file->Stream);
    reset_record(file);
    return 1;
}

// Has to run before FileOpClose or a release, either of which would commit the new data.
// Afterwards the record is still bound and still needs its release.
int AbandonFileWrite(FileObject* file) {
    if (!file || !file->Stream || file->ArchiveEntry)
        return 0;
    plat::AbandonStream(file->Stream);
    file->Stream = nullptr;
    return 1;
}

namespace {

// Pack or unpack DataBuffer with the path's key; the old block goes only on success.
int replace_buffer(FileObject* file, bool pack) {
    if (!file || !file->DataBuffer)
        return 0;
    char* result = nullptr;
    uint32_t length = 0;
    // The key comes from the base name alone, so "bg\a.dat" and "a.dat" share one, while a rename
    // usually changes it.
    const uint32_t key = FileNameKey(file->Path);
    if (!(pack ? PackBuffer(file->DataBuffer, file->DataSize, key, &result, &length)
               : UnpackBuffer(&length, file->DataBuffer, file->DataSize, key, &result)))
        return 0;
    FreeBlock(file->DataBuffer);
    file->DataBuffer = result;
    file->DataSize = length;
    return 1;
}

} // namespace

int PackFileBuffer(FileObject* file) {
    return replace_buffer(file, true);
}

int UnpackFileBuffer(FileObject* file) {
    return replace_buffer(file, false);
}

// The pattern is tested against folder names too, and the first usable match decides: with "*", a
// folder "a" listed before "b.dat" is entered and "b.dat" is not tried, even if the folder yields
// nothing.
int FindFileInTree(const char* folder, const char* pattern, FileObject* file) {
    if (!file)
        return 0;
    reset_record(file);
    if (!folder || !pattern)
        return 0;
    bool matched = false;
    for (const plat::FolderEntry& entry : plat::ListFolder(folder)) {
        if (!plat::MatchWildcard(pattern, entry.name))
            continue;
        matched = true;
        std::string path = std::string(folder) + "\\" + entry.name;
        if (entry.is_folder) {
            // Also keeps "." and ".." from being entered, which would recurse without end.
            if (entry.name[0] == '.')
                continue;
            if (path.size() >= FilePathCapacity)
                return 0;
            return FindFileInTree(path.c_str(), pattern, file);
        }
        if (path.size() >= FilePathCapacity)
            return 0;
        return OpenFileObject(file, path.c_str());
    }
    return matched ? 1 : 0;
}

// Looks at the disk only, not at the mounted archives.
int FileExists(const char* path) {
    if (!path || !path[0])
        return 0;
    std::vector<std::string_view> parts = plat::SplitPath(path);
    if (parts.empty())
        return plat::StatPath(path, nullptr);
    std::string_view last = parts.back();
    if (!has_wildcard(std::string(last).c_str()))
        return plat::StatPath(path, nullptr);
    // The last part points into path, so the distance is the folder's length with its separator: 5
    // for "save\*.dat", giving "save\".
    std::string folder(path, static_cast<size_t>(last.data() - path));
    if (folder.empty())
        folder = ".";
    for (const plat::FolderEntry& entry : plat::ListFolder(folder))
        if (plat::MatchWildcard(last, entry.name))
            return 1;
    return 0;
}

int ReadFileHead(const char* path, char out[512]) {
    FileObject file;
    if (!out || !OpenFileObject(&file, path))
        return 0;
    if (!file.FileOpLoad(&file)) {
        file.FileOpRelease(&file);
        return 0;
    }
    std::memset(out, 0, 512);
    // At most 511 bytes are copied over the zeroed 512, so the last byte stays as terminator.
    std::memcpy(out, file.DataBuffer, file.DataSize < 511 ? file.DataSize : 511);
    file.FileOpRelease(&file);
    return 1;
}

} // namespace q2
