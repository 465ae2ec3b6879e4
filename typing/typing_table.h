#pragma once
// The table from typed key sequences to kana, read from ./system/typing.ini at engine start,
// and the images the rounds draw typed keys with (the key glyphs and the caret bar).
#include <cstddef>
#include <cstdint>

namespace q2 {

struct Image;

inline constexpr int TypingTableCapacity = 2048;
// Keys and kana hold at most 15 characters each and a terminating zero.
inline constexpr int TypingEntryCodes = 16;

// One line of typing.ini: "keys,kana". Codes are character codes (a single byte's value, or a
// double-byte character's lead byte * 256 + trail byte), zero-terminated.
struct TypingTableEntry {
    int32_t KanaCount;
    int32_t KeyCount;
    int32_t Keys[TypingEntryCodes];
    int32_t Kana[TypingEntryCodes];
};

struct TypingTable {
    int32_t Count;
    TypingTableEntry Entries[TypingTableCapacity];
};

// The engine's table, filled once by LoadTypingTable.
TypingTable& EngineTypingTable();
// The caret bar image, loaded by LoadTypingTable and kept for the whole run (null before).
Image* TypingCaretBar();

// Reads the lines of a typing.ini text into the table (cleared first), stopping at the end of
// the text, a NUL byte, or 2048 entries. A line without kana is dropped; keys or kana beyond
// 15 characters are cut; a line opening with ",," has the comma as its key. The table is not
// sorted. Returns the entry count.
int ParseTypingTable(const char* text, size_t size, TypingTable* table);
// The exchange sort the matcher relies on: ascending by kana count, equal counts in the order
// this loop leaves them (which is not always the file order).
void SortTypingTable(TypingTable* table);

// Engine start: clears the round and the table, reads and sorts ./system/typing.ini, loads the
// caret bar and makes the key glyphs. 0 when the file, the image or a glyph cannot be had.
int LoadTypingTable();
// What the last failed LoadTypingTable could not have, for the start's report: the piece and
// the file it reads (File null for the key glyphs, which come from a font). Null after a success.
struct TypingTableFault {
    const char* What;
    const char* File;
};
TypingTableFault LastTypingTableFault();

} // namespace q2
