/*
 * Remembers how far each script block has been read, in a linked list of heap entries guarded by
 * one mutex. Updates and file merges both look a pair up before appending it, so a pair has one
 * entry, whose offset only rises while it stays in the list. Saving merges the file on disk into
 * the list, then writes the whole list back; loading empties the list and fills it from the file.
 * Both leave list and file alone while saving is disabled.
 */
#include "scripting/read_progress.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/engine.h"
#include "core/heap.h"
#include "core/text_helpers.h"
#include "platform/sync.h"
#include "scripting/variable_files.h"

namespace q2 {

namespace {

constexpr const char* BookmarkFileName = "bkmk.qmf";

// Recursive because BuildReadProgressFile calls ReadProgressCount with the lock already held; a
// plain mutex would deadlock there.
plat::RecursiveMutex& list_mutex() {
    static plat::RecursiveMutex mutex;
    return mutex;
}

ReadProgressEntry* g_first = nullptr;

ReadProgressEntry* find_entry(const char* fileName, const char* blockName) {
    for (ReadProgressEntry* e = g_first; e; e = e->NextEntry)
        if (StringsEqual(e->FileName, fileName) && StringsEqual(e->BlockName, blockName))
            return e;
    return nullptr;
}

// Adding at the end keeps the file's order across a load and a save. The entry's NextEntry must
// already be null, as nothing here sets it. The caller holds the mutex.
void append_entry(ReadProgressEntry* entry) {
    ReadProgressEntry** link = &g_first;
    while (*link)
        link = &(*link)->NextEntry;
    *link = entry;
}

bool terminated_within(const char* p, size_t size) {
    return std::memchr(p, 0, size) != nullptr;
}

} // namespace

int UpdateReadProgress(const char* filePath, const char* blockName, uint32_t offset) {
    char fileName[ReadProgressFileNameSize] = {};
    // A name of 255 characters still fits with its terminator; 256 is refused, which keeps the
    // strcpy below in bounds.
    if (!blockName || strnlen(blockName, ReadProgressBlockNameSize) >= ReadProgressBlockNameSize)
        return 0;
    // Only a path that has text but gives no fitting name is an error; a null or empty path falls
    // through to the empty-name case, which reports success.
    if (!FileNameOfPath(filePath, ReadProgressFileNameSize, fileName) && filePath && *filePath)
        return 0;
    // An entry with an empty name could never be found again; appending one at every visit
    // would only grow the table and the bkmk file.
    if (!fileName[0] || !blockName[0])
        return 1;
    plat::MutexGuard guard(list_mutex());
    if (ReadProgressEntry* e = find_entry(fileName, blockName)) {
        if (offset > e->FurthestOffset)
            e->FurthestOffset = offset;
        return 1;
    }
    auto* entry = static_cast<ReadProgressEntry*>(AllocBlock(sizeof(ReadProgressEntry)));
    if (!entry)
        return 0;
    entry->FurthestOffset = offset;
    std::memcpy(entry->FileName, fileName, sizeof(fileName));
    std::strcpy(entry->BlockName, blockName);
    append_entry(entry);
    return 1;
}

uint32_t LookupReadProgress(const char* filePath, const char* blockName) {
    char fileName[ReadProgressFileNameSize] = {};
    if (!FileNameOfPath(filePath, ReadProgressFileNameSize, fileName))
        return 0;
    plat::MutexGuard guard(list_mutex());
    ReadProgressEntry* e = find_entry(fileName, blockName);
    return e ? e->FurthestOffset : 0;
}

int ReadProgressCount() {
    plat::MutexGuard guard(list_mutex());
    int n = 0;
    for (ReadProgressEntry* e = g_first; e; e = e->NextEntry)
        ++n;
    return n;
}

char* BuildReadProgressFile(uint32_t* length) {
    // Held over both the count and the copying, so the list cannot outgrow the buffer in between.
    plat::MutexGuard guard(list_mutex());
    uint32_t count = static_cast<uint32_t>(ReadProgressCount());
    // A record is 4 + 260 + 256 + 4 = 524 bytes, so two entries make 1052 bytes.
    uint32_t size = 4 + count * ReadProgressRecordSize;
    char* buffer = static_cast<char*>(AllocBlock(size));
    if (!buffer)
        return nullptr;
    WriteU32Le(buffer, count);
    char* p = buffer + 4;
    for (ReadProgressEntry* e = g_first; e; e = e->NextEntry, p += ReadProgressRecordSize) {
        WriteU32Le(p, e->FurthestOffset);
        std::memcpy(p + 4, e->FileName, ReadProgressFileNameSize);
        std::memcpy(p + 4 + ReadProgressFileNameSize, e->BlockName, ReadProgressBlockNameSize);
        // The link word only says whether another entry follows.
        WriteU32Le(p + ReadProgressRecordSize - 4, e->NextEntry ? 1u : 0u);
    }
    *length = size;
    return buffer;
}

namespace {

// Takes the entries of a bkmk content into the table: a known pair keeps the larger offset, a
// new one is appended. With skipUnnamed, entries whose names can never match are left out.
int merge_content(const char* content, uint32_t length, bool skipUnnamed) {
    if (!content || length < 4)
        return 0;
    // 64-bit, so the size check cannot wrap: in 32 bits a count of 8196503 would seem to need only
    // 280 bytes.
    uint64_t count = ReadU32Le(content);
    if (4 + count * ReadProgressRecordSize > length)
        return 0;
    const char* p = content + 4;
    // Every record is checked before the first is taken in, so a bad one at the end leaves the
    // list unchanged.
    for (uint64_t i = 0; i < count; ++i) {
        const char* r = p + i * ReadProgressRecordSize;
        if (!terminated_within(r + 4, ReadProgressFileNameSize) ||
            !terminated_within(r + 4 + ReadProgressFileNameSize, ReadProgressBlockNameSize))
            return 0;
    }
    plat::MutexGuard guard(list_mutex());
    for (uint64_t i = 0; i < count; ++i, p += ReadProgressRecordSize) {
        const char* fileName = p + 4;
        const char* blockName = p + 4 + ReadProgressFileNameSize;
        uint32_t offset = ReadU32Le(p);
        if (skipUnnamed && (!fileName[0] || !blockName[0]))
            continue;
        if (ReadProgressEntry* e = find_entry(fileName, blockName)) {
            if (offset > e->FurthestOffset)
                e->FurthestOffset = offset;
            continue;
        }
        auto* entry = static_cast<ReadProgressEntry*>(AllocBlock(sizeof(ReadProgressEntry)));
        // Records taken in before a failed allocation stay in the list.
        if (!entry)
            return 0;
        entry->FurthestOffset = offset;
        std::memcpy(entry->FileName, fileName, ReadProgressFileNameSize);
        std::memcpy(entry->BlockName, blockName, ReadProgressBlockNameSize);
        append_entry(entry);
    }
    return 1;
}

} // namespace

int RestoreReadProgress(const char* content, uint32_t length) {
    return merge_content(content, length, false);
}

void FreeReadProgress() {
    plat::MutexGuard guard(list_mutex());
    ReadProgressEntry* e = g_first;
    while (e) {
        ReadProgressEntry* next = e->NextEntry;
        FreeBlock(e);
        e = next;
    }
    g_first = nullptr;
}

int SaveReadProgress() {
    if (!Core.SaveEnabled.load())
        return 1;
    // What another run wrote meanwhile is kept: the file's offsets are never lowered.
    FileObject previous;
    if (LoadCommonFile(BookmarkFileName, &previous)) {
        // The result is ignored: a damaged file adds nothing, and the save goes on with the list
        // as it is.
        merge_content(previous.DataBuffer, previous.DataSize, true);
        previous.FileOpRelease(&previous);
    }
    uint32_t length = 0;
    char* content = BuildReadProgressFile(&length);
    if (!content)
        return 0;
    return WriteCommonFile(BookmarkFileName, content, length);
}

int LoadReadProgress() {
    if (!Core.SaveEnabled.load())
        return 1;
    // Restoring merges and keeps the larger offset, so the list must be emptied first for the
    // file's values to replace it.
    FreeReadProgress();
    FileObject file;
    if (!LoadCommonFile(BookmarkFileName, &file))
        return 0;
    int ok = RestoreReadProgress(file.DataBuffer, file.DataSize);
    file.FileOpRelease(&file);
    return ok;
}

} // namespace q2
