#pragma once
// The read-progress table: per script file name and block, the furthest offset from the block's
// body start reached in any play. Kept in the save folder's common "bkmk" file.

#include <cstdint>

namespace q2 {

constexpr int ReadProgressFileNameSize = 260;
constexpr int ReadProgressBlockNameSize = 256;
// One entry in the bkmk file: offset, file name, block name, link word.
constexpr uint32_t ReadProgressRecordSize =
    4 + ReadProgressFileNameSize + ReadProgressBlockNameSize + 4;

struct ReadProgressEntry {
    uint32_t FurthestOffset;
    char FileName[ReadProgressFileNameSize];
    char BlockName[ReadProgressBlockNameSize];
    ReadProgressEntry* NextEntry;
};

// Raises the entry of (file name of path, block name) to the offset, or appends one.
// 0 when an entry cannot be made (also for names that do not fit their fields).
int UpdateReadProgress(const char* filePath, const char* blockName, uint32_t offset);
// The entry's furthest offset, 0 when there is none.
uint32_t LookupReadProgress(const char* filePath, const char* blockName);
// Writes the bkmk file (1 also while saving is disabled). Entries already in the file are merged
// into the table first, so no offset of the file is ever lowered.
int SaveReadProgress();
// Replaces the table with the bkmk file's entries; 0 when the file cannot be read or is damaged
// (the table is then empty). 1 while saving is disabled or for a file without entries.
int LoadReadProgress();
void FreeReadProgress();

// The bkmk file's content (before packing) in a heap block; *length receives its size.
char* BuildReadProgressFile(uint32_t* length);
// Takes the entries of a bkmk content into the table (known pairs keep the larger offset): 1,
// or 0 for short or inconsistent data (nothing is added).
int RestoreReadProgress(const char* content, uint32_t length);
// Number of entries in the table.
int ReadProgressCount();

} // namespace q2
