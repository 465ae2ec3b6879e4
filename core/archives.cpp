/*
 * Finds the archives in the current folder, reads their directories into linked lists and serves
 * single entries through the FileObject operations. MountArchives checks each header and directory
 * and appends what passes to ArchiveList; OpenArchiveEntry then looks a path up there, opens a
 * stream of its own on the archive and fills the object's operation pointers with the Entry
 * functions. Stored entries are read straight from that stream, while compressed ones are inflated
 * whole into EntryData. The opened objects point at entries owned by the list, so they must be
 * closed before UnmountArchives frees it.
 */
#include "core/archives.h"

#include "core/byte_order.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/scramble_table.h"
#include "platform/deflate_limits.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace q2 {

// Kept in mount order, which is also the search order: of two archives holding the same name, the
// earlier one wins within a search pass.
Archive* ArchiveList = nullptr;

namespace {

// Set before the folder is scanned, so even a scan that broke off is not repeated until
// UnmountArchives clears it.
bool MountDone = false;

// Bounded reading over the directory bytes.
struct DirectoryCursor {
    const unsigned char* data;
    size_t length;
    // pos never exceeds length, since Take alone moves it and only after its check.
    size_t pos = 0;

    bool Take(size_t n, const unsigned char** out) {
        // Comparing with the bytes left, instead of adding n to pos, cannot overflow. A refused
        // Take moves nothing.
        if (n > length - pos)
            return false;
        *out = data + pos;
        pos += n;
        return true;
    }
    bool U32(uint32_t* value) {
        const unsigned char* p;
        if (!Take(4, &p))
            return false;
        *value = ReadU32Le(p);
        return true;
    }
};

void free_entries(ArchiveEntry* entry) {
    while (entry) {
        // The link must be read before the entry that holds it is freed.
        ArchiveEntry* next = entry->Next;
        FreeBlock(entry->Name);
        FreeBlock(entry);
        entry = next;
    }
}

// Forget the entries read so far; the directory is refused.
int drop_entries(Archive* archive) {
    // FirstEntry is cleared because the caller still passes the refused archive to FreeArchive,
    // which would free the same entries again. The 0 is the failure result of parse_directory.
    free_entries(archive->FirstEntry);
    archive->FirstEntry = nullptr;
    return 0;
}

// The caller must supply at least 41 bytes, as the last field read starts at 37 and takes 4. The
// numbers lie at odd offsets and are therefore read through ReadU32Le. Only the signature and
// version are checked here; the count and length are still unproven when this returns 1.
int parse_header(const unsigned char* header, Archive* archive) {
    if (std::memcmp(header, "QMA", 3) != 0 || ReadU32Le(header + 3) != 1)
        return 0;
    std::memcpy(archive->Magic, "QMA", 4);
    archive->Version = 1;
    archive->KeyWord1 = ReadU32Le(header + 7);
    archive->KeyWord2 = ReadU32Le(header + 11);
    archive->Compressed = header[15];
    archive->Scrambled = header[16];
    archive->EntryCount = ReadU32Le(header + 17);
    archive->DirectoryLength = ReadU32Le(header + 37);
    return 1;
}

// The directory records, each inside the directory and each entry's data inside the file.
int parse_directory(const unsigned char* directory, Archive* archive) {
    archive->FirstEntry = nullptr;
    // Refuses an impossible count before anything is allocated. The fixed fields read below take 4
    // + 1 + 4 × 4 = 21 bytes for each record, even with an empty name.
    if (archive->EntryCount > archive->DirectoryLength / ArchiveRecordFixedSize)
        return 0;
    DirectoryCursor cursor{directory, archive->DirectoryLength};
    // Kept in 64 bits, so that the sum with a 32-bit offset and size below cannot wrap round and
    // slip under FileSize.
    const uint64_t dataStart = ArchiveHeaderSize + uint64_t{archive->DirectoryLength};
    ArchiveEntry* last = nullptr;
    for (uint32_t k = 0; k < archive->EntryCount; ++k) {
        uint32_t nameLength = 0;
        const unsigned char* stored = nullptr;
        const unsigned char* kind = nullptr;
        uint32_t id = 0;
        uint32_t offset = 0;
        uint32_t storedSize = 0;
        uint32_t inflatedSize = 0;
        // The order of the conditions is the order of the fields in the record, so they cannot be
        // rearranged. The name length is checked before it is used to take the name. The single
        // byte and the id are read only to move past them.
        if (!cursor.U32(&nameLength) || nameLength >= ArchiveNameCapacity ||
            !cursor.Take(nameLength, &stored) || !cursor.Take(1, &kind) || !cursor.U32(&id) ||
            !cursor.U32(&offset) || !cursor.U32(&storedSize) || !cursor.U32(&inflatedSize) ||
            dataStart + offset + storedSize > archive->FileSize) {
            return drop_entries(archive);
        }
        auto* entry = static_cast<ArchiveEntry*>(AllocBlock(sizeof(ArchiveEntry)));
        // The length is below ArchiveNameCapacity here. Neither the byte after the name nor the
        // last entry's Next is written in this loop, so both depend on AllocBlock giving zeroed
        // memory.
        char* name = static_cast<char*>(AllocBlock(nameLength + 1));
        if (!entry || !name) {
            FreeBlock(entry);
            FreeBlock(name);
            return drop_entries(archive);
        }
        // The offset subtracted from each byte depends on both key words, the record's index k and
        // the character's index j, so a name can only be decoded with its place in the directory
        // known.
        for (uint32_t j = 0; j < nameLength; ++j)
            name[j] = static_cast<char>(
                stored[j] - ArchiveNameOffset(archive->KeyWord1, archive->KeyWord2, k, j));
        entry->Name = name;
        entry->NameLength = nameLength;
        entry->Scrambled = archive->Scrambled ? 1 : 0;
        entry->Compressed = archive->Compressed ? 1 : 0;
        entry->Offset = offset;
        entry->StoredSize = storedSize;
        entry->InflatedSize = inflatedSize;
        entry->DataStart = dataStart;
        // Taken over the decoded name with the same start value as ArchiveNameHash, as lookups
        // compare the two. EntryKey below is derived from it, so this has to come first.
        entry->NameHash = NameSumKey(ArchiveNameHashStart, name, nameLength);
        // The scrambled run grows with the name but stops at the entry's end: with 5 stored bytes
        // and a name of 9, the count is 5.
        entry->LeadingCount = static_cast<uint32_t>(
            std::min<uint64_t>(storedSize, uint64_t{nameLength} + ArchiveScrambleLength));
        entry->EntryKey =
            ArchiveEntryKey(entry->NameHash, archive->KeyWord1, archive->KeyWord2, inflatedSize);
        entry->Previous = last;
        if (last)
            last->Next = entry;
        else
            archive->FirstEntry = entry;
        last = entry;
    }
    // The records fill the directory exactly; anything else means a wrong count or length.
    return cursor.pos == cursor.length ? 1 : drop_entries(archive);
}

// Walking a pointer to the link itself lets the empty list and the filled one share the final
// store.
void append_archive(Archive* archive) {
    Archive** tail = &ArchiveList;
    Archive* previous = nullptr;
    while (*tail) {
        previous = *tail;
        tail = &(*tail)->Next;
    }
    archive->Previous = previous;
    archive->Next = nullptr;
    *tail = archive;
}

// Where the remainder after the leading run of ".", "/" and "\" starts.
size_t lookup_start(const char* path) {
    // For "..\bg\a.png" this gives 3, the index of "bg". A path of nothing but such characters
    // gives the index of its terminator.
    size_t i = 0;
    while (path[i] == '.' || path[i] == '\\' || path[i] == '/')
        ++i;
    return i;
}

// Index of the first "\" that is a character of its own, or npos.
size_t first_separator(const char* text) {
    for (size_t i = 0; text[i];) {
        if (text[i] == '\\')
            return i;
        // A Shift-JIS second byte can equal "\", as in 0x95 0x5C, so two-byte characters are
        // stepped over whole. The test of the next byte keeps a lone lead byte at the end from
        // carrying i past the terminator.
        size_t step = plat::SjisCharBytes(static_cast<unsigned char>(text[i]));
        i += (step == 2 && text[i + 1]) ? 2 : 1;
    }
    return std::string::npos;
}

const ArchiveEntry* entry_of(FileObject* file) {
    return file ? file->ArchiveEntry : nullptr;
}

int archive_refuse(FileObject*) {
    return 0;
}

} // namespace

uint32_t ArchiveNameHash(const char* name) {
    if (!name)
        return 0;
    return NameSumKey(ArchiveNameHashStart, name, static_cast<uint32_t>(std::strlen(name)));
}

// Works in place: "BG/A.PNG" becomes "bg\a.png". A capital after a byte above 0x80 is kept,
// because it may be the second half of a Shift-JIS character, as in 0x83 0x41. "/" needs no such
// care, as it is below the range of second bytes.
void NormaliseArchivePath(char* path) {
    if (!path)
        return;
    unsigned char previous = 0;
    for (size_t i = 0; path[i]; ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        if (c == '/')
            path[i] = '\\';
        else if (c >= 'A' && c <= 'Z' && (i == 0 || previous <= 0x80))
            path[i] = static_cast<char>(c - 'A' + 'a');
        previous = c;
    }
}

int ReadArchiveDirectory(plat::FileStream* stream, Archive* archive) {
    if (!stream || !archive)
        return 0;
    archive->FirstEntry = nullptr;
    // An archive without entries is valid, and its directory is not looked at.
    if (archive->EntryCount == 0)
        return 1;
    // The directory must fit in the file before its length is used for an allocation. The first
    // test keeps the subtraction in the second from wrapping.
    if (archive->FileSize < ArchiveHeaderSize ||
        archive->DirectoryLength > archive->FileSize - ArchiveHeaderSize)
        return 0;
    auto* directory =
        static_cast<unsigned char*>(AllocBlock(std::max<size_t>(archive->DirectoryLength, 1)));
    if (!directory)
        return 0;
    // Each step runs only if the one before it succeeded, and a short read counts as failure.
    // parse_directory copies what it needs, so the buffer can be freed either way.
    int ok = plat::SeekStream(stream, ArchiveHeaderSize, SeekFromStart) == 0 &&
             plat::ReadStream(stream, directory, 1, archive->DirectoryLength) ==
                 archive->DirectoryLength &&
             parse_directory(directory, archive);
    FreeBlock(directory);
    return ok;
}

// Does for bytes in memory what MountArchives does for a file, with the image's length as the file
// size that entries are checked against. The result is not put on ArchiveList, and the caller
// frees it with FreeArchive.
Archive* ParseArchiveImage(const void* data, size_t length) {
    if (!data || length < ArchiveHeaderSize)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto* archive = static_cast<Archive*>(AllocBlock(sizeof(Archive)));
    if (!archive)
        return nullptr;
    archive->FileSize = length;
    bool ok =
        parse_header(bytes, archive) &&
        (archive->EntryCount == 0 || (archive->DirectoryLength <= length - ArchiveHeaderSize &&
                                      parse_directory(bytes + ArchiveHeaderSize, archive)));
    if (!ok) {
        FreeArchive(archive);
        return nullptr;
    }
    return archive;
}

// Does not unlink the archive, so one that is on ArchiveList has to be taken off by the caller, as
// UnmountArchives does.
void FreeArchive(Archive* archive) {
    if (!archive)
        return;
    free_entries(archive->FirstEntry);
    FreeBlock(archive);
}

// Returns 1 after a full scan, even if no archive was found, and 0 for a repeated call or a failed
// allocation. In the latter case the archives mounted so far stay on the list.
int MountArchives() {
    if (MountDone)
        return 0;
    MountDone = true;
    for (const plat::FolderEntry& file : plat::ListFolder(".")) {
        if (file.is_folder)
            continue;
        plat::FileStream* stream = plat::OpenNativeFileRead(file.native_path);
        if (!stream)
            continue;
        unsigned char header[ArchiveHeaderSize];
        // The absolute path is kept because OpenArchiveEntry opens the file again later, when the
        // current folder may be another.
        std::string longPath = plat::AbsoluteNativePath(file.native_path);
        auto* archive = static_cast<Archive*>(AllocBlock(sizeof(Archive)));
        if (!archive) {
            plat::CloseStream(stream);
            return 0;
        }
        // A negative size, the sign of a failure, becomes 0, and an archive with entries is then
        // refused by the directory check.
        archive->FileSize = static_cast<uint64_t>(std::max<int64_t>(plat::StreamSize(stream), 0));
        // The header is read and parsed first because ReadArchiveDirectory needs its count and
        // length. The names must be shorter than their fields to leave room for the terminator
        // copied below.
        bool usable = plat::ReadStream(stream, header, 1, sizeof header) == sizeof header &&
                      parse_header(header, archive) && !longPath.empty() &&
                      longPath.size() < sizeof archive->LongPath &&
                      file.name.size() < sizeof archive->FileName &&
                      ReadArchiveDirectory(stream, archive);
        plat::CloseStream(stream);
        if (!usable) {
            FreeArchive(archive);
            continue;
        }
        std::memcpy(archive->LongPath, longPath.c_str(), longPath.size() + 1);
        std::memcpy(archive->FileName, file.name.c_str(), file.name.size() + 1);
        append_archive(archive);
    }
    return 1;
}

void UnmountArchives() {
    while (ArchiveList) {
        Archive* next = ArchiveList->Next;
        FreeArchive(ArchiveList);
        ArchiveList = next;
    }
    MountDone = false;
}

// nameHash must be ArchiveNameHash of the same name. It sorts out most entries cheaply, while the
// length and bytes decide, so two names with equal hashes are not confused. Of duplicate names the
// first in the directory is returned.
const ArchiveEntry* FindArchiveEntry(const Archive* archive, uint32_t nameHash, const char* name) {
    if (!archive || !name)
        return nullptr;
    size_t length = std::strlen(name);
    for (const ArchiveEntry* entry = archive->FirstEntry; entry; entry = entry->Next)
        if (entry->NameHash == nameHash && entry->NameLength == length &&
            std::memcmp(entry->Name, name, length) == 0)
            return entry;
    return nullptr;
}

int OpenArchiveEntry(FileObject* file) {
    if (!file)
        return 0;
    // The path is changed in place, and stays changed even when no entry is found.
    NormaliseArchivePath(file->Path);
    if (!ArchiveList)
        return 0;
    const char* rest = file->Path + lookup_start(file->Path);
    size_t split = first_separator(rest);
    // The first folder is taken as a hint of the archive's name: "bg\a\b.png" gives the candidate
    // "bg" and the name "a\b.png". Without a separator the candidate is empty and the whole rest
    // is the name.
    std::string candidate = split == std::string::npos ? std::string() : std::string(rest, split);
    const char* name = split == std::string::npos ? rest : rest + split + 1;
    uint32_t hash = ArchiveNameHash(name);

    const Archive* owner = nullptr;
    const ArchiveEntry* found = nullptr;
    // Only a prefix is compared, so "bg" fits both "bg.dat" and "bg2.dat", and an empty candidate
    // fits every archive.
    for (const Archive* a = ArchiveList; a && !found; a = a->Next)
        if (std::strncmp(a->FileName, candidate.c_str(), candidate.size()) == 0 &&
            (found = FindArchiveEntry(a, hash, name)))
            owner = a;
    // If no fitting archive holds the name, all are searched for it, still without the first
    // folder.
    for (const Archive* a = ArchiveList; a && !found; a = a->Next)
        if ((found = FindArchiveEntry(a, hash, name)))
            owner = a;
    if (!found)
        return 0;

    // Each opened file has its own stream, so the reading positions of two entries in one archive
    // do not disturb each other.
    plat::FileStream* stream = plat::OpenNativeFileRead(owner->LongPath);
    if (!stream)
        return 0;
    file->Stream = stream;
    file->ArchiveEntry = found;
    file->FileOpOpen = EntryGetSize;
    file->FileOpLoad = EntryLoadWhole;
    file->FileOpRead = EntryRead;
    file->FileOpWrite = EntryWrite;
    file->FileOpSeek = EntrySeek;
    file->FileOpTell = EntryTell;
    file->FileOpClose = EntryClose;
    file->FileOpCreate = archive_refuse;
    file->FileOpDelete = archive_refuse;
    return 1;
}

int EntryGetSize(FileObject* file) {
    const ArchiveEntry* entry = entry_of(file);
    if (!entry)
        return 0;
    // The size is the one a reader sees: 1000 for an entry stored in 400 bytes that inflates to
    // 1000.
    file->DataSize = entry->Compressed ? entry->InflatedSize : entry->StoredSize;
    return 1;
}

namespace {

// The entry's bytes as the game sees them: the stored bytes unscrambled and, for a compressed
// entry, inflated to exactly the inflated size (a stream that gives fewer or more bytes fails).
// The block is AllocBlock'ed, one byte longer than the size.
bool read_entry_bytes(FileObject* file, const ArchiveEntry* entry, char** data, uint32_t* size) {
    auto* stored = static_cast<unsigned char*>(AllocBlock(size_t{entry->StoredSize} + 1));
    if (!stored)
        return false;
    if (plat::SeekStream(file->Stream, static_cast<int64_t>(entry->DataStart + entry->Offset),
                         SeekFromStart) != 0 ||
        plat::ReadStream(file->Stream, stored, 1, entry->StoredSize) != entry->StoredSize) {
        FreeBlock(stored);
        return false;
    }
    // The scrambling lies over the stored bytes, so it must be undone before they are inflated.
    // Only the first LeadingCount bytes are affected.
    if (entry->Scrambled) {
        const auto e = static_cast<uint8_t>(entry->EntryKey & 0xFF);
        for (uint32_t i = 0; i < entry->LeadingCount; ++i)
            stored[i] = UnscrambleEntryByte(stored[i], e, i);
    }
    // The stored block itself is handed over here, so it must not be freed on this path.
    if (!entry->Compressed) {
        *data = reinterpret_cast<char*>(stored);
        *size = entry->StoredSize;
        return true;
    }
    char* inflated = nullptr;
    size_t produced = 0;
    // Refuses, before allocating, an inflated size that this many stored bytes could not produce.
    // inflated then stays null and the check below fails.
    if (uint64_t{entry->InflatedSize} <= uint64_t{entry->StoredSize} * plat::MaxInflateRatio)
        inflated = static_cast<char*>(AllocBlock(size_t{entry->InflatedSize} + 1));
    bool ok = inflated &&
              InflateBuffer(inflated, stored, entry->StoredSize, entry->InflatedSize, &produced) &&
              produced == entry->InflatedSize;
    FreeBlock(stored);
    if (!ok) {
        FreeBlock(inflated);
        return false;
    }
    *data = inflated;
    *size = entry->InflatedSize;
    return true;
}

// A compressed entry cannot be read from the archive piece by piece: the first read, seek or
// tell inflates it whole into EntryData, and the reads and seeks then move over those bytes.
bool ensure_entry_data(FileObject* file, const ArchiveEntry* entry) {
    if (file->EntryData)
        return true;
    uint32_t size = 0;
    if (!read_entry_bytes(file, entry, &file->EntryData, &size))
        return false;
    file->EntryPosition = 0;
    return true;
}

} // namespace

// Reads the entry afresh instead of using EntryData. The old DataBuffer is freed only once the new
// bytes are there, so a failure leaves it as it was. For a stored entry this also moves the stream
// that EntryRead uses to the entry's end.
int EntryLoadWhole(FileObject* file) {
    const ArchiveEntry* entry = entry_of(file);
    if (!entry || !file->Stream)
        return 0;
    char* data = nullptr;
    uint32_t size = 0;
    if (!read_entry_bytes(file, entry, &data, &size))
        return 0;
    FreeBlock(file->DataBuffer);
    file->DataBuffer = data;
    file->DataSize = size;
    return 1;
}

size_t EntryRead(FileObject* file, void* destination, size_t elementSize, size_t count) {
    const ArchiveEntry* entry = entry_of(file);
    if (!entry || !file->Stream || !destination || elementSize == 0)
        return 0;
    if (entry->Compressed) {
        // A seek may have gone past the end, so the position is checked before the unsigned
        // subtraction below.
        if (!ensure_entry_data(file, entry) || file->EntryPosition >= entry->InflatedSize)
            return 0;
        // Only whole elements are given: with 10 bytes in all, position 4 and elements of 4, one
        // is copied and the last 2 bytes stay unread.
        size_t fitting = (entry->InflatedSize - file->EntryPosition) / elementSize;
        size_t taken = std::min(count, fitting);
        std::memcpy(destination, file->EntryData + file->EntryPosition, taken * elementSize);
        file->EntryPosition += static_cast<uint32_t>(taken * elementSize);
        return taken;
    }
    // The position is relative to the entry. While the stream still stands before the entry's
    // data, as at the start of the archive, it is negative and nothing is read until EntrySeek has
    // moved there.
    int64_t position = EntryTell(file);
    if (position < 0 || position >= int64_t{entry->StoredSize})
        return 0;
    // Never past the entry's end, into the next entry's data.
    size_t fitting = (entry->StoredSize - static_cast<size_t>(position)) / elementSize;
    size_t read =
        plat::ReadStream(file->Stream, destination, elementSize, std::min(count, fitting));
    if (entry->Scrambled && position < int64_t{entry->LeadingCount}) {
        const auto e = static_cast<uint8_t>(entry->EntryKey & 0xFF);
        auto* bytes = static_cast<unsigned char*>(destination);
        // The key runs with the position in the entry, not in the buffer. With a LeadingCount of
        // 16 and 8 bytes read from position 12, the first 4 are decoded as indices 12 to 15 and
        // the rest are left as they are.
        size_t inLead = std::min<size_t>(read * elementSize,
                                         entry->LeadingCount - static_cast<size_t>(position));
        for (size_t i = 0; i < inLead; ++i)
            bytes[i] = UnscrambleEntryByte(bytes[i], e, static_cast<uint32_t>(position + i));
    }
    return read;
}

size_t EntryWrite(FileObject*, const void*, size_t, size_t) {
    return 0;
}

int EntrySeek(FileObject* file, int64_t offset, int origin) {
    const ArchiveEntry* entry = entry_of(file);
    if (!entry || !file->Stream)
        return -1;
    // Keeps the additions below far from signed overflow, whatever offset the caller gives.
    constexpr int64_t limit = int64_t{1} << 62;
    if (offset > limit || offset < -limit)
        return -1;
    if (entry->Compressed) {
        if (!ensure_entry_data(file, entry))
            return -1;
        // -1 marks an unknown origin. It is tested apart from the target, since -1 plus an offset
        // of 5 would otherwise pass as position 4.
        int64_t base = origin == SeekFromStart     ? 0
                       : origin == SeekFromCurrent ? int64_t{file->EntryPosition}
                       : origin == SeekFromEnd     ? int64_t{entry->InflatedSize}
                                                   : -1;
        int64_t target = base + offset;
        if (base < 0 || target < 0 || target > int64_t{UINT32_MAX})
            return -1;
        file->EntryPosition = static_cast<uint32_t>(target);
        return 0;
    }
    // Offsets are turned into positions in the archive file: with the entry at 1000 and 200 bytes
    // stored, -10 from the end gives 1190. The current position is already one of these and needs
    // no start added.
    const auto start = static_cast<int64_t>(entry->DataStart + entry->Offset);
    int64_t target;
    switch (origin) {
    case SeekFromStart:
        target = start + offset;
        break;
    case SeekFromCurrent: {
        int64_t current = plat::TellStream(file->Stream);
        if (current < 0)
            return -1;
        target = current + offset;
        break;
    }
    case SeekFromEnd:
        target = start + int64_t{entry->StoredSize} + offset;
        break;
    default:
        return -1;
    }
    // Before the entry lies another entry's data.
    if (target < start)
        return -1;
    // A target past the entry's end is allowed, and EntryRead then returns 0 there.
    return plat::SeekStream(file->Stream, target, SeekFromStart);
}

// For a compressed entry the first call may inflate it all, so even asking for the position can
// fail with -1.
int64_t EntryTell(FileObject* file) {
    const ArchiveEntry* entry = entry_of(file);
    if (!entry || !file->Stream)
        return -1;
    if (entry->Compressed)
        return ensure_entry_data(file, entry) ? int64_t{file->EntryPosition} : -1;
    int64_t position = plat::TellStream(file->Stream);
    if (position < 0)
        return -1;
    return position - static_cast<int64_t>(entry->DataStart + entry->Offset);
}

int EntryClose(FileObject* file) {
    if (!file || (!file->Stream && !file->ArchiveEntry))
        return -1;
    if (file->Stream)
        plat::CloseStream(file->Stream);
    // EntryData belongs to the open entry and goes with it, while DataBuffer is left alone and the
    // entry record stays with its archive. With the fields cleared, a second close returns -1.
    FreeBlock(file->EntryData);
    file->EntryData = nullptr;
    file->EntryPosition = 0;
    file->Stream = nullptr;
    file->ArchiveEntry = nullptr;
    return 0;
}

} // namespace q2
